#include "CatalogueReader.h"

#include "app/SettingKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/plist/PropertyList.h"
#include "platform/system/Release.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QHash>
#include <QPointer>

namespace {

const QString catalogueName = QStringLiteral("ListAlbum");
const QString bundledCatalogue = QStringLiteral(":/ListAlbum.plist");

QString &catalogueOverride()
{
    static QString path;
    return path;
}

// What the file system says of a catalogue file, to tell a replaced file from the one read.
struct Stamp
{
    bool exists = false;
    QDateTime modified;
    qint64 size = -1;
};

// What a read of one catalogue file gave. The file does not change while the player runs, but the stamp of a
// file on disk is compared anyway so that a replaced file is read again, as a fresh read would.
struct CatalogueRead
{
    Stamp stamp;
    QVariantMap books;
    // The same books in the order the screens list them.
    CatalogueBooks inOrder;
    QString error;       // why the whole catalogue gave nothing
    QStringList dropped; // records left out or cut down, with the reason
};

// A catalogue larger than this is read on a worker thread for the screens that can show it as it comes; a
// smaller one is read sooner than a screen is drawn.
constexpr qint64 backgroundReadBytes = 1 << 20;
// The outline of a catalogue holds its books' own fields; their tracks come with the whole read.
constexpr int outlineLevels = 2;

QHash<QString, CatalogueRead> &catalogueCache()
{
    static QHash<QString, CatalogueRead> cache;
    return cache;
}

Stamp stampOf(const QString &path)
{
    const QFileInfo info(path);
    Stamp stamp;
    stamp.exists = info.exists();
    if (stamp.exists) {
        stamp.modified = info.lastModified();
        stamp.size = info.size();
    }
    return stamp;
}

bool isSameFile(const Stamp &a, const Stamp &b)
{
    return a.exists == b.exists && a.modified == b.modified && a.size == b.size;
}

// A screen waiting for a catalogue read on a worker thread.
struct CatalogueSubscriber
{
    QPointer<QObject> context;
    std::function<void(const CatalogueBooks &)> outline;
    std::function<void(const CatalogueBooks &)> whole;
};

struct PendingRead
{
    Stamp stamp;
    PropertyListReader *reader = nullptr;
    std::optional<CatalogueRead> outline;
    QList<CatalogueSubscriber> subscribers;
};

QHash<QString, PendingRead> &pendingReads()
{
    static QHash<QString, PendingRead> reads;
    return reads;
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
    const QVariantMap tracks = elements->toMap();
    for (auto track = tracks.cbegin(); track != tracks.cend(); ++track) {
        if (track.value().typeId() != QMetaType::QVariantMap)
            return QStringLiteral("track %1 is not a dictionary").arg(track.key());
    }
    return {};
}

// Where a root key stands in the list: "audiobook12" is the thirteenth book; -1 for a key of no such form.
qsizetype bookIndex(const QString &key)
{
    static const QString prefix = QStringLiteral("audiobook");
    if (!key.startsWith(prefix) || key.size() == prefix.size() || key.size() > prefix.size() + 9)
        return -1;
    const QStringView digits = QStringView(key).mid(prefix.size());
    // "audiobook07" is not the eighth book: it is read back as "audiobook" followed by the number.
    if (digits.size() > 1 && digits.front() == QLatin1Char('0'))
        return -1;
    qsizetype index = 0;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return -1;
        index = index * 10 + (c.unicode() - '0');
    }
    return index;
}

// The books of a parsed catalogue. The number of books is the number of root entries, so a record that cannot
// be used keeps its place as an empty value: it reads as the gap it stands for, and the books after it stay
// in the list.
CatalogueRead booksOf(const std::optional<QVariant> &root, const QString &error)
{
    CatalogueRead read;
    if (!root) {
        read.error = error;
        return read;
    }
    if (root->typeId() != QMetaType::QVariantMap) {
        read.error = QStringLiteral("the root is not a dictionary");
        return read;
    }
    read.books = root->toMap();
    QList<AudiobookInfo> &inOrder = read.inOrder.books;
    inOrder.resize(read.books.size());
    for (auto it = read.books.begin(); it != read.books.end(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap) {
            QVariantMap book = it.value().toMap();
            const auto elements = book.constFind(QStringLiteral("elements"));
            if (elements != book.cend() && elements->typeId() != QMetaType::QVariantMap) {
                // The book's own fields still name it: it is listed, with no tracks.
                read.dropped.append(
                    QStringLiteral("%1: its elements are not a dictionary, shown with no tracks").arg(it.key()));
                book.insert(QStringLiteral("elements"), QVariantMap());
                it.value() = book;
            }
        }
        const QString problem = recordProblem(it.value());
        if (!problem.isEmpty()) {
            read.dropped.append(QStringLiteral("%1: %2, left out").arg(it.key(), problem));
            it.value() = QVariant();
            continue;
        }
        const qsizetype index = bookIndex(it.key());
        if (index >= 0 && index < inOrder.size())
            inOrder[index] = it.value().toMap();
    }
    QStringList &names = read.inOrder.foldedNames;
    names.reserve(inOrder.size());
    for (const AudiobookInfo &book : std::as_const(inOrder)) {
        const auto name = book.constFind(QStringLiteral("name"));
        names.append(name != book.constEnd() ? name->toString().toCaseFolded() : QString());
    }
    return read;
}

CatalogueRead parseCatalogue(const QString &path)
{
    QString error;
    const std::optional<QVariant> root = PropertyList::readFile(path, &error);
    return booksOf(root, error);
}

// Every use of a catalogue reports as a fresh read would.
void reportProblems(const QString &path, const CatalogueRead &read)
{
    if (!read.error.isEmpty())
        qWarning().noquote() << QStringLiteral("Catalogue %1 cannot be read: %2").arg(path, read.error);
    for (const QString &dropped : read.dropped)
        qWarning().noquote() << QStringLiteral("Catalogue %1: record %2").arg(path, dropped);
}

void postTo(QObject *context, std::function<void(const CatalogueBooks &)> deliver,
            const CatalogueBooks &books)
{
    if (!context || !deliver)
        return;
    QMetaObject::invokeMethod(
        context, [deliver = std::move(deliver), books] { deliver(books); }, Qt::QueuedConnection);
}

// The worker's read has ended (or was waited for): it becomes the cached read, and the screens waiting for it
// get it.
CatalogueRead &settlePending(const QString &path)
{
    PendingRead pending = pendingReads().take(path);
    const PropertyListReader::Result result = pending.reader->waitForResult();
    pending.reader->deleteLater();
    CatalogueRead read =
        result.value ? result.value->value<CatalogueRead>() : booksOf(std::nullopt, result.error);
    read.stamp = pending.stamp;
    CatalogueRead &cached = *catalogueCache().insert(path, std::move(read));
    for (const CatalogueSubscriber &subscriber : std::as_const(pending.subscribers)) {
        reportProblems(path, cached);
        postTo(subscriber.context, subscriber.whole, cached.inOrder);
    }
    // Freeing the outline's many small records would hold up the interface thread.
    if (pending.outline)
        releaseInBackground(std::move(*pending.outline));
    return cached;
}

PendingRead &startPending(const QString &path, const Stamp &stamp)
{
    PendingRead &pending = pendingReads()[path];
    // Screens waiting for a file that has since been replaced get the new one.
    QList<CatalogueSubscriber> subscribers = std::move(pending.subscribers);
    if (pending.reader)
        pending.reader->deleteLater();
    pending = PendingRead{};
    pending.stamp = stamp;
    pending.subscribers = std::move(subscribers);
    // The record checks and the list order are worked out on the reader's thread too.
    auto *reader = new PropertyListReader(path, outlineLevels, [](const QVariant &root) {
        return QVariant::fromValue(booksOf(root, QString()));
    });
    pending.reader = reader;
    QObject::connect(reader, &PropertyListReader::outlineReady, reader, [path, reader](const QVariant &root) {
        const auto it = pendingReads().find(path);
        if (it == pendingReads().end() || it->reader != reader)
            return;
        it->outline = root.value<CatalogueRead>();
        for (const CatalogueSubscriber &subscriber : std::as_const(it->subscribers))
            postTo(subscriber.context, subscriber.outline, it->outline->inOrder);
    });
    QObject::connect(reader, &PropertyListReader::finished, reader, [path, reader] {
        const auto it = pendingReads().find(path);
        if (it != pendingReads().end() && it->reader == reader)
            settlePending(path);
    });
    return pending;
}

bool readsInBackground(const QString &path, const Stamp &stamp)
{
    if (!stamp.exists || stamp.size <= backgroundReadBytes)
        return false;
    const auto cached = catalogueCache().constFind(path);
    return cached == catalogueCache().cend() || !isSameFile(cached->stamp, stamp);
}

const CatalogueRead &catalogueAt(const QString &path)
{
    const Stamp stamp = stampOf(path);
    auto &cache = catalogueCache();
    auto it = cache.find(path);
    if (it == cache.end() || !isSameFile(it->stamp, stamp)) {
        const auto pending = pendingReads().find(path);
        if (pending != pendingReads().end() && isSameFile(pending->stamp, stamp)) {
            // Read on a worker thread already: waiting for it is sooner than reading again.
            CatalogueRead &read = settlePending(path);
            reportProblems(path, read);
            return read;
        }
        CatalogueRead read = stamp.exists ? parseCatalogue(path) : CatalogueRead{};
        if (!stamp.exists)
            read.error = QStringLiteral("no such file");
        read.stamp = stamp;
        it = cache.insert(path, std::move(read));
    }
    reportProblems(path, *it);
    return *it;
}

} // namespace

QVariantMap CatalogueReader::readPlistGetAudioBook(const QString &name)
{
    return catalogueAt(pathForName(name)).books;
}

CatalogueBooks CatalogueReader::readPlistGetAudioBookInOrder(const QString &name)
{
    return catalogueAt(pathForName(name)).inOrder;
}

void CatalogueReader::readPlistGetAudioBookInBackground(const QString &name, QObject *context,
                                               std::function<void(const CatalogueBooks &)> outline,
                                               std::function<void(const CatalogueBooks &)> whole)
{
    const QString path = pathForName(name);
    const Stamp stamp = stampOf(path);
    if (!readsInBackground(path, stamp)) {
        whole(catalogueAt(path).inOrder);
        return;
    }
    const auto found = pendingReads().find(path);
    PendingRead &pending = found != pendingReads().end() && isSameFile(found->stamp, stamp)
                               ? *found
                               : startPending(path, stamp);
    pending.subscribers.append({context, outline, whole});
    if (pending.outline)
        postTo(context, std::move(outline), pending.outline->inOrder);
}

void CatalogueReader::prefetchCatalogue()
{
    const QString path = pathForName(catalogueName);
    const Stamp stamp = stampOf(path);
    if (!readsInBackground(path, stamp))
        return;
    const auto it = pendingReads().constFind(path);
    if (it == pendingReads().cend() || !isSameFile(it->stamp, stamp))
        startPending(path, stamp);
}

std::optional<AudiobookInfo> CatalogueReader::readPlistGetAudioBookBykey(const QString &name, const QString &key)
{
    const QVariantMap &books = catalogueAt(pathForName(name)).books;
    const auto it = books.constFind(key);
    if (it == books.cend() || it->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    return it->toMap();
}

void CatalogueReader::setCatalogueFile(const QString &path)
{
    catalogueOverride() = path;
}

QString CatalogueReader::catalogueFile()
{
    return pathForName(catalogueName);
}

QString CatalogueReader::bundledCatalogueFile()
{
    return bundledCatalogue;
}

void CatalogueReader::chooseCatalogue(const QString &given, bool reset)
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


QString CatalogueReader::chosenCatalogueFolder()
{
    return catalogueOverride().isEmpty() ? QString() : QFileInfo(catalogueOverride()).absolutePath();
}
