#include "CatalogueReader.h"
#include "CatalogueScan.h"

#include "platform/plist/PropertyList.h"
#include "platform/system/Release.h"

#include "platform/plist/PropertyListScanner.h"
#include "platform/system/ThreadHandOver.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QPointer>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <vector>

namespace {

using namespace CatalogueRecords;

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
    // The books in the order the screens list them.
    CatalogueBooks inOrder;
    // The whole root, made when it is first asked for: the screens that list the catalogue do without it.
    std::optional<QVariantMap> books;
    QString error;       // why the whole catalogue gave nothing
    QStringList dropped; // records left out or cut down, with the reason
};

// A catalogue larger than this is read on a worker thread for the screens that can show it as it comes; a
// smaller one is read sooner than a screen is drawn.
constexpr qint64 backgroundReadBytes = 1 << 20;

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

// What the worker and the interface thread share of one read.
struct ReadShared
{
    std::atomic_bool cancelled{false};
};

struct PendingRead
{
    Stamp stamp;
    QFutureWatcher<CatalogueRead> *watcher = nullptr;
    std::shared_ptr<ReadShared> shared;
    std::optional<CatalogueBooks> outline;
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

// A book whose "elements" is not a dictionary is still named by its own fields: it is listed with no tracks.
bool dropElementsThatAreNoDictionary(QVariantMap &book)
{
    const auto elements = book.constFind(QStringLiteral("elements"));
    if (elements == book.cend() || elements->typeId() == QMetaType::QVariantMap)
        return false;
    book.insert(QStringLiteral("elements"), QVariantMap());
    return true;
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

// A whole root with the records that cannot be used as empty values. The number of books is the number of
// root entries, so such a record keeps its place: it reads as the gap it stands for, and the books after it
// stay in the list.
QVariantMap usableRecords(QVariantMap root, QStringList *dropped)
{
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.value().typeId() == QMetaType::QVariantMap) {
            QVariantMap book = it.value().toMap();
            if (dropElementsThatAreNoDictionary(book)) {
                if (dropped)
                    dropped->append(
                        QStringLiteral("%1: its elements are not a dictionary, shown with no tracks").arg(it.key()));
                it.value() = book;
            }
        }
        const QString problem = recordProblem(it.value());
        if (problem.isEmpty())
            continue;
        if (dropped)
            dropped->append(QStringLiteral("%1: %2").arg(it.key(), problem));
        it.value() = QVariant();
    }
    return root;
}

// The books of a catalogue parsed whole (XML in an encoding the scan does not take, or a caller that wants
// every record whole), every record with its tracks.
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
    read.books = usableRecords(root->toMap(), &read.dropped);
    QList<AudiobookInfo> &inOrder = read.inOrder.books;
    inOrder.resize(read.books->size());
    for (auto it = read.books->cbegin(); it != read.books->cend(); ++it) {
        const qsizetype index = bookIndex(it.key());
        if (index >= 0 && index < inOrder.size())
            inOrder[index] = it.value().toMap();
    }
    foldNames(read.inOrder);
    return read;
}

// Reads a catalogue: an XML or a binary one by scanning it, any other whole.
CatalogueRead parseCatalogue(const QString &path, const Stamp &stamp, const std::function<bool()> &cancelled = nullptr,
                             std::function<void(const CatalogueBooks &)> early = nullptr)
{
    ScannedCatalogue scanned;
    if (scanCatalogue(path, stamp.modified, stamp.size, scanned, cancelled, std::move(early)) !=
        PropertyListScanner::Outcome::NotScannable) {
        CatalogueRead read;
        read.inOrder = std::move(scanned.inOrder);
        read.error = std::move(scanned.error);
        read.dropped = std::move(scanned.dropped);
        return read;
    }
    QString error;
    const std::optional<QVariant> root = PropertyList::readFile(path, &error);
    return booksOf(root, error);
}

// The whole root of a read, made the first time it is asked for.
const QVariantMap &wholeRoot(const QString &path, CatalogueRead &read)
{
    if (!read.books) {
        const std::optional<QVariant> root =
            read.error.isEmpty() ? PropertyList::readFile(path) : std::optional<QVariant>();
        read.books = usableRecords(root.value_or(QVariant()).toMap(), nullptr);
    }
    return *read.books;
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

// The worker's read has ended (or is waited for): it becomes the cached read, and the screens waiting for it
// get it.
CatalogueRead &settlePending(const QString &path)
{
    PendingRead pending = pendingReads().take(path);
    pending.watcher->disconnect();
    pending.watcher->waitForFinished();
    ThreadHandOver::acquire(pending.shared.get());
    CatalogueRead read = pending.watcher->future().resultAt(1);
    pending.watcher->deleteLater();
    read.stamp = pending.stamp;
    CatalogueRead &cached = *catalogueCache().insert(path, std::move(read));
    for (const CatalogueSubscriber &subscriber : std::as_const(pending.subscribers)) {
        reportProblems(path, cached);
        // A screen gets the books' own fields before it gets them whole, even when the catalogue was too short
        // for an early part.
        if (!pending.outline)
            postTo(subscriber.context, subscriber.outline, cached.inOrder);
        postTo(subscriber.context, subscriber.whole, cached.inOrder);
    }
    return cached;
}

void cancelPending(PendingRead &pending)
{
    if (!pending.watcher)
        return;
    pending.shared->cancelled = true;
    pending.watcher->disconnect();
    pending.watcher->deleteLater();
    pending.watcher = nullptr;
}

PendingRead &startPending(const QString &path, const Stamp &stamp)
{
    PendingRead &pending = pendingReads()[path];
    // Screens waiting for a file that has since been replaced get the new one.
    QList<CatalogueSubscriber> subscribers = std::move(pending.subscribers);
    cancelPending(pending);
    pending = PendingRead{};
    pending.stamp = stamp;
    pending.subscribers = std::move(subscribers);
    pending.shared = std::make_shared<ReadShared>();
    pending.watcher = new QFutureWatcher<CatalogueRead>;
    auto *watcher = pending.watcher;
    std::shared_ptr<ReadShared> shared = pending.shared;
    // Result 0 is the early part (when the catalogue has one), result 1 the whole read. What the worker
    // builds reaches this thread through the future's lock inside Qt, which the thread sanitizer cannot see;
    // the shared state's address names the hand-over.
    QObject::connect(watcher, &QFutureWatcher<CatalogueRead>::resultReadyAt, watcher, [path, watcher](int index) {
        const auto it = pendingReads().find(path);
        if (index != 0 || it == pendingReads().end() || it->watcher != watcher)
            return;
        ThreadHandOver::acquire(it->shared.get());
        it->outline = watcher->future().resultAt(0).inOrder;
        for (const CatalogueSubscriber &subscriber : std::as_const(it->subscribers))
            postTo(subscriber.context, subscriber.outline, *it->outline);
    });
    QObject::connect(watcher, &QFutureWatcher<CatalogueRead>::finished, watcher, [path, watcher] {
        const auto it = pendingReads().find(path);
        if (it != pendingReads().end() && it->watcher == watcher)
            settlePending(path);
    });
    auto promise = std::make_shared<QPromise<CatalogueRead>>();
    watcher->setFuture(promise->future());
    promise->start();
    auto early = [promise, shared](const CatalogueBooks &books) {
        CatalogueRead part;
        part.inOrder = books;
        ThreadHandOver::release(shared.get());
        promise->addResult(std::move(part), 0);
    };
    // The pool's queue hands the task over under a lock inside Qt too; the task's own captures are read only
    // after that hand-over, so its key is a fixed one.
    static char taskHandOver;
    QRunnable *task = QRunnable::create([promise, path, stamp, shared, early = std::move(early)] {
        ThreadHandOver::acquire(&taskHandOver);
        CatalogueRead read = parseCatalogue(path, stamp, [shared] { return bool(shared->cancelled); }, early);
        ThreadHandOver::release(shared.get());
        promise->addResult(std::move(read), 1);
        promise->finish();
    });
    ThreadHandOver::release(&taskHandOver);
    QThreadPool::globalInstance()->start(task);
    return pending;
}

bool readsInBackground(const QString &path, const Stamp &stamp)
{
    if (!stamp.exists || stamp.size <= backgroundReadBytes)
        return false;
    const auto cached = catalogueCache().constFind(path);
    return cached == catalogueCache().cend() || !isSameFile(cached->stamp, stamp);
}

// The read of a catalogue, cached while the file stays the same. whole: the caller wants every record whole,
// so a catalogue not read yet is read whole at once rather than scanned first.
CatalogueRead &catalogueAt(const QString &path, bool whole = false)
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
        CatalogueRead read;
        if (stamp.exists && whole) {
            QString error;
            const std::optional<QVariant> root = PropertyList::readFile(path, &error);
            read = booksOf(root, error);
        } else if (stamp.exists) {
            read = parseCatalogue(path, stamp);
        }
        if (!stamp.exists)
            read.error = QStringLiteral("no such file");
        read.stamp = stamp;
        it = cache.insert(path, std::move(read));
    }
    reportProblems(path, *it);
    return *it;
}

} // namespace

AudiobookInfo CatalogueBooks::wholeBook(qsizetype index) const
{
    const AudiobookInfo outline = books.value(index);
    if (!source || index < 0 || index >= qsizetype(source->ranges.size()) ||
        source->ranges[size_t(index)].second <= source->ranges[size_t(index)].first)
        return outline;
    const QFileInfo file(source->path);
    if (file.lastModified() != source->modified || file.size() != source->size)
        return outline;
    const auto [begin, end] = source->ranges[size_t(index)];
    const std::optional<QVariant> whole = valueAt(*source, begin, end);
    if (!whole || whole->typeId() != QMetaType::QVariantMap)
        return outline;
    QVariantMap book = whole->toMap();
    dropElementsThatAreNoDictionary(book);
    return book;
}

QVariantMap CatalogueReader::readPlistGetAudioBook(const QString &name)
{
    const QString path = pathForName(name);
    return wholeRoot(path, catalogueAt(path, true));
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
        postTo(context, std::move(outline), *pending.outline);
}

void CatalogueReader::prefetchCatalogue()
{
    const QString path = pathForName(catalogueName);
    const Stamp stamp = stampOf(path);
    // A short catalogue too, though a screen reads it at once: the read it then waits for is done already.
    if (!stamp.exists)
        return;
    if (const auto cached = catalogueCache().constFind(path);
        cached != catalogueCache().cend() && isSameFile(cached->stamp, stamp))
        return;
    const auto it = pendingReads().constFind(path);
    if (it == pendingReads().cend() || !isSameFile(it->stamp, stamp))
        startPending(path, stamp);
}

std::optional<AudiobookInfo> CatalogueReader::readPlistGetAudioBookBykey(const QString &name, const QString &key)
{
    const QString path = pathForName(name);
    const CatalogueRead &read = catalogueAt(path);
    const qsizetype index = bookIndex(key);
    const CatalogueSource *source = read.inOrder.source.get();
    if (source && index >= 0 && index < qsizetype(source->ranges.size())) {
        // A gap, or a record that cannot be used, has no place in the file.
        const auto [begin, end] = source->ranges[size_t(index)];
        if (end <= begin)
            return std::nullopt;
        return read.inOrder.wholeBook(index);
    }
    const QVariantMap &books = wholeRoot(path, catalogueCache()[path]);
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

QString CatalogueReader::chosenCatalogueFolder()
{
    return catalogueOverride().isEmpty() ? QString() : QFileInfo(catalogueOverride()).absolutePath();
}
