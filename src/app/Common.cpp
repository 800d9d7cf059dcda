/*
 * Works out where downloads lie on disk and looks after the files there. Track paths are built
 * from the download root, a folder name and a file name taken from the track's URL, so the naming
 * function decides where every track is written and later found. Covers are kept beside the tracks
 * under fixed names. Nothing is held between calls: the root is asked for, and made if need be,
 * each time a path is built. Catalogue reads pass straight on to CatalogueReader.
 */
#include "Common.h"

#include "catalogue/CatalogueChoice.h"
#include "catalogue/CatalogueReader.h"
#include "platform/system/FileAttributes.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

QString Common::getDocumentsDirectory()
{
    const QString folder = CatalogueChoice::downloadRoot();
    QDir().mkpath(folder);
    const QString tagPath = folder + QStringLiteral("/CACHEDIR.TAG");
    // The tag's presence stands for the whole set-up, so later calls skip it. If the tag cannot be
    // written, the next call tries again.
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
    // All three values go into one arg() call, so a "%20" in a name is not taken for a
    // placeholder.
    return QStringLiteral("%1/%2/%3").arg(getDocumentsDirectory(), folder, fileNameOfURL(url));
}

QString Common::playablePathOfTrack(const QString &folder, const QString &url)
{
    const QString path = localPathOfTrack(folder, url);
    if (QFileInfo::exists(path))
        return path;
    const QString legacy = QStringLiteral("%1/%2/%3").arg(legacyDownloadRoot(), folder, fileNameOfURL(url));
    // With neither file there, the answer is the current path, not an empty one.
    return QFileInfo::exists(legacy) ? legacy : path;
}

void Common::removeFile(const QString &path)
{
    qInfo().noquote() << "removeFile" << path;
    // An empty path would name the working folder.
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    // A link to a folder is removed as a link; its target keeps its contents.
    if (info.isDir() && !info.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

bool Common::addSkipBackupAttributeToItemAtURL(const QUrl &url)
{
    QString path;
    // A URL without a scheme counts as a plain path; any other scheme leaves the path empty and
    // gives false.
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
    return CatalogueReader::readPlistGetAudioBook(name);
}

std::optional<AudiobookInfo> Common::readPlistGetAudioBookBykey(const QString &name, const QString &key)
{
    return CatalogueReader::readPlistGetAudioBookBykey(name, key);
}

QString Common::coverCopyPath(const QString &pathInFolder, bool large)
{
    return QFileInfo(pathInFolder).absolutePath() +
           (large ? QStringLiteral("/harkwell-cover-large") : QStringLiteral("/harkwell-cover"));
}

void Common::keepCoverCopies(const AudiobookInfo &book)
{
    const QString folder = book.value(QStringLiteral("folderdown")).toString();
    // Only the folder part counts: coverCopyPath() drops the last piece, so "cover" is a filler
    // and no such file is made.
    const QString inFolder = QStringLiteral("%1/%2/cover").arg(getDocumentsDirectory(), folder);
    for (const bool large : {false, true}) {
        const QString name =
            book.value(large ? QStringLiteral("cover_large") : QStringLiteral("cover")).toString();
        // Only a bare file name is looked up; one with a "/" or a leading dot is passed over.
        if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.startsWith(QLatin1Char('.')))
            continue;
        QString source;
        if (const QString beside = CatalogueReader::chosenCatalogueFolder(); !beside.isEmpty())
            source = QDir(beside).filePath(name);
        for (const QString &candidate :
             {source, QStringLiteral(":/images/") + name, QStringLiteral(":/images/%1.png").arg(name)}) {
            if (candidate.isEmpty() || !QFileInfo(candidate).isFile())
                continue;
            const QString copy = coverCopyPath(inFolder, large);
            // QFile::copy() does not overwrite, so the older copy goes first, and only once a
            // replacement is found.
            QFile::remove(copy);
            if (!QFile::copy(candidate, copy))
                qWarning().noquote() << QStringLiteral("The cover %1 cannot be kept in %2").arg(name, copy);
            // A copy of a resource is read-only like the resource; the next download must replace it.
            QFile::setPermissions(copy,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
            break;
        }
    }
}
