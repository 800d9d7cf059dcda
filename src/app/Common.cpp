#include "Common.h"

#include "SettingKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/Images.h"
#include "platform/plist/PropertyList.h"
#include "platform/system/FileAttributes.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {

const QString catalogueName = QStringLiteral("ListAlbum");
const QString bundledCatalogue = QStringLiteral(":/ListAlbum.plist");

QString &catalogueOverride()
{
    static QString path;
    return path;
}

// What a read of one catalogue file gave. The file does not change while the player runs, but the stamp of a
// file on disk is compared anyway so that a replaced file is read again, as a fresh read would.
struct CatalogueRead
{
    QDateTime modified;
    qint64 size = -1;
    QVariantMap books;
    QString error;       // why the whole catalogue gave nothing
    QStringList dropped; // records left out, with the reason
};

QHash<QString, CatalogueRead> &catalogueCache()
{
    static QHash<QString, CatalogueRead> cache;
    return cache;
}

QString pathForName(const QString &name)
{
    if (name == catalogueName && !catalogueOverride().isEmpty())
        return catalogueOverride();
    return QStringLiteral(":/%1.plist").arg(name);
}

// Why a book record cannot be used, or an empty text when it can.
QString recordProblem(const QVariant &record)
{
    if (record.typeId() != QMetaType::QVariantMap)
        return QStringLiteral("not a dictionary");
    const QVariantMap book = record.toMap();
    const auto elements = book.constFind(QStringLiteral("elements"));
    if (elements == book.cend())
        return {};
    if (elements->typeId() != QMetaType::QVariantMap)
        return QStringLiteral("its elements are not a dictionary");
    const QVariantMap tracks = elements->toMap();
    for (auto track = tracks.cbegin(); track != tracks.cend(); ++track) {
        if (track.value().typeId() != QMetaType::QVariantMap)
            return QStringLiteral("track %1 is not a dictionary").arg(track.key());
    }
    return {};
}

CatalogueRead parseCatalogue(const QString &path)
{
    CatalogueRead read;
    QString error;
    const std::optional<QVariant> root = PropertyList::readFile(path, &error);
    if (!root) {
        read.error = error;
        return read;
    }
    if (root->typeId() != QMetaType::QVariantMap) {
        read.error = QStringLiteral("the root is not a dictionary");
        return read;
    }
    read.books = root->toMap();
    // The number of books is the number of root entries, so a record that cannot be used keeps its place
    // as an empty value: it reads as the gap it stands for, and the books after it stay in the list.
    for (auto it = read.books.begin(); it != read.books.end(); ++it) {
        const QString problem = recordProblem(it.value());
        if (problem.isEmpty())
            continue;
        read.dropped.append(QStringLiteral("%1: %2").arg(it.key(), problem));
        it.value() = QVariant();
    }
    return read;
}

const CatalogueRead &catalogueAt(const QString &path)
{
    const QFileInfo info(path);
    const bool exists = info.exists();
    const QDateTime modified = exists ? info.lastModified() : QDateTime();
    const qint64 size = exists ? info.size() : -1;
    auto &cache = catalogueCache();
    auto it = cache.find(path);
    if (it == cache.end() || it->modified != modified || it->size != size) {
        CatalogueRead read = exists ? parseCatalogue(path) : CatalogueRead{};
        if (!exists)
            read.error = QStringLiteral("no such file");
        read.modified = modified;
        read.size = size;
        it = cache.insert(path, std::move(read));
    }
    // Every call reports as a fresh read would.
    if (!it->error.isEmpty())
        qWarning().noquote() << QStringLiteral("Catalogue %1 cannot be read: %2").arg(path, it->error);
    for (const QString &dropped : it->dropped)
        qWarning().noquote() << QStringLiteral("Catalogue %1: record %2, left out").arg(path, dropped);
    return *it;
}

} // namespace

QString Common::getDocumentsDirectory()
{
    const QString folder =
        QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/downloads");
    QDir().mkpath(folder);
    const QString tagPath = folder + QStringLiteral("/CACHEDIR.TAG");
    if (!QFileInfo::exists(tagPath)) {
        QFile tag(tagPath);
        if (tag.open(QIODevice::WriteOnly)) {
            tag.write("Signature: 8a477f597d28d172789f06886806bc55\n"
                      "# This file is a cache directory tag created by Harkwell.\n"
                      "# For information about cache directory tags see https://bford.info/cachedir/\n");
        }
        // Backup tools that read the attribute rather than the tag skip the whole root too.
        FileAttributes::setExcludedFromBackup(folder);
    }
    return folder;
}

QString Common::legacyDownloadRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
}

QString Common::fileNameOfURL(const QString &url)
{
    // A plain URL keeps the name earlier downloads were saved and recorded under.
    const qsizetype end = url.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (end < 0)
        return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
    const QString path = url.left(end);
    return QUrl::fromPercentEncoding(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1).toUtf8());
}

QString Common::localPathOfTrack(const QString &folder, const QString &url)
{
    return QStringLiteral("%1/%2/%3").arg(getDocumentsDirectory(), folder, fileNameOfURL(url));
}

QString Common::playablePathOfTrack(const QString &folder, const QString &url)
{
    const QString path = localPathOfTrack(folder, url);
    if (QFileInfo::exists(path))
        return path;
    const QString legacy = QStringLiteral("%1/%2/%3").arg(legacyDownloadRoot(), folder, fileNameOfURL(url));
    return QFileInfo::exists(legacy) ? legacy : path;
}

void Common::removeFile(const QString &path)
{
    qInfo().noquote() << "removeFile" << path;
    // An empty path would name the working folder.
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

bool Common::addSkipBackupAttributeToItemAtURL(const QUrl &url)
{
    QString path;
    if (url.isLocalFile())
        path = url.toLocalFile();
    else if (url.scheme().isEmpty())
        path = url.path();
    if (path.isEmpty())
        return false;
    return FileAttributes::setExcludedFromBackup(path);
}

QVariantMap Common::readPlistGetAudioBook(const QString &name)
{
    return catalogueAt(pathForName(name)).books;
}

std::optional<AudiobookInfo> Common::readPlistGetAudioBookBykey(const QString &name, const QString &key)
{
    const QVariantMap &books = catalogueAt(pathForName(name)).books;
    const auto it = books.constFind(key);
    if (it == books.cend() || it->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return it->toMap();
}

void Common::setCatalogueFile(const QString &path)
{
    catalogueOverride() = path;
}

QString Common::catalogueFile()
{
    return pathForName(catalogueName);
}

void Common::chooseCatalogue(const QString &given, bool reset)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    const QString key = QString::fromLatin1(SettingKeys::catalogueFile);
    if (reset)
        defaults.removeObjectForKey(key);
    if (!given.isEmpty())
        defaults.setObject(QFileInfo(given).absoluteFilePath(), key);
    defaults.synchronize();
    setCatalogueFile(defaults.stringForKey(key));
}

QPixmap Common::coverImageNamed(const QString &name)
{
    if (!catalogueOverride().isEmpty()) {
        const QPixmap beside = Images::namedInFolder(QFileInfo(catalogueOverride()).absolutePath(), name);
        if (!beside.isNull())
            return beside;
    }
    return Images::named(name);
}
