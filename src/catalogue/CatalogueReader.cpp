#include "CatalogueReader.h"

#include "app/SettingKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/plist/PropertyList.h"
#include "platform/system/Release.h"

#include "platform/plist/PropertyListScanner.h"
#include "platform/system/ThreadHandOver.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QMap>
#include <QPointer>
#include <QPromise>
#include <QRunnable>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <vector>

// Where the books of a scanned catalogue lie in its file, by list index (an empty range for a gap), so that a
// book's tracks are read when the book is wanted.
struct CatalogueSource
{
    QString path;
    // The file as it was when scanned: a file replaced since holds other books at those places.
    QDateTime modified;
    qint64 size = -1;
    std::vector<std::pair<qint64, qint64>> ranges;
};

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
    // The books in the order the screens list them.
    CatalogueBooks inOrder;
    // The whole root, made when it is first asked for: the screens that list the catalogue do without it.
    std::optional<QVariantMap> books;
    QString error;       // why the whole catalogue gave nothing
    QStringList dropped; // records left out, with the reason
};

// A catalogue larger than this is read on a worker thread for the screens that can show it as it comes; a
// smaller one is read sooner than a screen is drawn.
constexpr qint64 backgroundReadBytes = 1 << 20;
// While a large catalogue is read, its first books go to the screen once this many have been read, so that
// the list shows before the end of the file has been reached.
constexpr qsizetype earlyOutlineBooks = 2000;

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

void foldNames(CatalogueBooks &books)
{
    QStringList &names = books.foldedNames;
    names.clear();
    names.reserve(books.books.size());
    for (const AudiobookInfo &book : std::as_const(books.books)) {
        const auto name = book.constFind(QStringLiteral("name"));
        names.append(name != book.constEnd() ? name->toString().toCaseFolded() : QString());
    }
}

// A whole root with the records that cannot be used as empty values. The number of books is the number of
// root entries, so such a record keeps its place: it reads as the gap it stands for, and the books after it
// stay in the list.
QVariantMap usableRecords(QVariantMap root, QStringList *dropped)
{
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QString problem = recordProblem(it.value());
        if (problem.isEmpty())
            continue;
        if (dropped)
            dropped->append(QStringLiteral("%1: %2").arg(it.key(), problem));
        it.value() = QVariant();
    }
    return root;
}

// The books of a catalogue parsed whole (a binary one), every record with its tracks.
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

using Scanner = PropertyListScanner;

// Why a scanned record cannot be used, or an empty text when it can; the same reasons recordProblem gives
// for a record read whole.
QString scannedProblem(const Scanner::Entry &entry)
{
    if (entry.kind != Scanner::Kind::Dictionary)
        return QStringLiteral("not a dictionary");
    const Scanner::Field *elements = nullptr;
    for (const Scanner::Field &field : entry.fields) {
        if (field.key == QLatin1String("elements"))
            elements = &field;
    }
    if (!elements)
        return {};
    if (elements->kind != Scanner::Kind::Dictionary)
        return QStringLiteral("its elements are not a dictionary");
    if (std::all_of(elements->childKinds.cbegin(), elements->childKinds.cend(),
                    [](Scanner::Kind kind) { return kind == Scanner::Kind::Dictionary; }))
        return {};
    // A key written twice keeps its last value; the first track in key order is the one named.
    QMap<QString, Scanner::Kind> tracks;
    for (qsizetype k = 0; k < elements->childKeys.size(); ++k)
        tracks.insert(elements->childKeys.at(k), elements->childKinds.at(k));
    for (auto track = tracks.cbegin(); track != tracks.cend(); ++track) {
        if (track.value() != Scanner::Kind::Dictionary)
            return QStringLiteral("track %1 is not a dictionary").arg(track.key());
    }
    return {};
}

// A record as the outline holds it: the book's own fields, its containers as empty values of their kind.
QVariantMap outlineOf(const QVariantMap &whole)
{
    QVariantMap outline = whole;
    for (auto it = outline.begin(); it != outline.end(); ++it) {
        if (it->typeId() == QMetaType::QVariantMap)
            it.value() = QVariantMap();
        else if (it->typeId() == QMetaType::QVariantList)
            it.value() = QVariantList();
    }
    return outline;
}

// Reads an XML catalogue by scanning it: the books' own fields and where each book lies in the file, never
// the tracks. The records' keys repeat from book to book, so each key text is made once and shared.
class CatalogueScan
{
public:
    using Early = std::function<void(const CatalogueBooks &)>;

    // stamp: the file as the interface thread found it (a time read here would race with the interface
    // thread's reads of the time zone).
    CatalogueScan(const QString &path, const Stamp &stamp, Early early)
        : m_path(path), m_modified(stamp.modified), m_size(stamp.size), m_early(std::move(early))
    {
    }

    Scanner::Outcome run(CatalogueRead &read, const std::function<bool()> &cancelled)
    {
        bool rootIsDictionary = true;
        QString error;
        const Scanner::Outcome outcome = Scanner::scanFile(
            m_path, [this](Scanner::Entry &&entry) { add(std::move(entry)); }, &rootIsDictionary, &error,
            cancelled);
        if (outcome == Scanner::Outcome::NotScannable)
            return outcome;
        if (outcome == Scanner::Outcome::Failed) {
            read.error = error;
            return outcome;
        }
        if (!rootIsDictionary) {
            read.error = QStringLiteral("the root is not a dictionary");
            return outcome;
        }
        finish(read);
        return outcome;
    }

private:
    struct Slot
    {
        bool present = false;
        QVariantMap record;
        qint64 begin = 0;
        qint64 end = 0;
        QString problem;
    };

    QString shared(const QString &key)
    {
        const auto known = m_keys.constFind(key);
        if (known != m_keys.cend())
            return *known;
        if (m_keys.size() < 4096)
            m_keys.insert(key, key);
        return key;
    }

    void add(Scanner::Entry &&entry)
    {
        Slot slot;
        slot.begin = entry.begin;
        slot.end = entry.end;
        slot.problem = scannedProblem(entry);
        if (slot.problem.isEmpty()) {
            if (entry.stringsOnly) {
                for (Scanner::Field &field : entry.fields) {
                    QVariant value;
                    if (field.kind == Scanner::Kind::String)
                        value = std::move(field.text);
                    else if (field.kind == Scanner::Kind::Dictionary)
                        value = QVariantMap();
                    else
                        value = QVariantList();
                    slot.record.insert(shared(field.key), value);
                }
            } else {
                // Values other than text come as the tree-building reader makes them.
                const auto whole = Scanner::readValue(m_path, entry.begin, entry.end);
                slot.record = outlineOf(whole.value_or(QVariant()).toMap());
            }
        }
        const qsizetype index = bookIndex(entry.key);
        // The list cannot be longer than the entries, so a number far beyond them names no place in it.
        if (index >= 0 && index < 2 * (m_entries + 1) + 1024) {
            if (qsizetype(m_slots.size()) <= index)
                m_slots.resize(size_t(index) + 1);
            Slot &place = m_slots[size_t(index)];
            if (!place.present)
                ++m_entries;
            else if (!place.problem.isEmpty())
                m_problems.remove(entry.key);
            place = std::move(slot);
            place.present = true;
            if (!place.problem.isEmpty())
                m_problems.insert(entry.key, place.problem);
        } else {
            if (!m_otherKeys.contains(entry.key)) {
                m_otherKeys.insert(entry.key);
                ++m_entries;
            }
            m_problems.remove(entry.key);
            if (!slot.problem.isEmpty())
                m_problems.insert(entry.key, slot.problem);
        }
        while (m_prefix < qsizetype(m_slots.size()) && m_slots[size_t(m_prefix)].present)
            ++m_prefix;
        if (m_early && !m_earlySent && m_prefix >= earlyOutlineBooks) {
            m_earlySent = true;
            CatalogueBooks early;
            early.books.reserve(m_prefix);
            for (qsizetype i = 0; i < m_prefix; ++i)
                early.books.append(m_slots[size_t(i)].record);
            foldNames(early);
            m_early(early);
        }
    }

    void finish(CatalogueRead &read)
    {
        auto source = std::make_shared<CatalogueSource>();
        source->path = m_path;
        source->modified = m_modified;
        source->size = m_size;
        source->ranges.resize(size_t(m_entries));
        QList<AudiobookInfo> &books = read.inOrder.books;
        books.resize(m_entries);
        const qsizetype filled = std::min(m_entries, qsizetype(m_slots.size()));
        for (qsizetype i = 0; i < filled; ++i) {
            Slot &slot = m_slots[size_t(i)];
            if (!slot.present || !slot.problem.isEmpty())
                continue;
            books[i] = std::move(slot.record);
            source->ranges[size_t(i)] = {slot.begin, slot.end};
        }
        m_slots.clear();
        for (auto it = m_problems.cbegin(); it != m_problems.cend(); ++it)
            read.dropped.append(QStringLiteral("%1: %2").arg(it.key(), it.value()));
        foldNames(read.inOrder);
        read.inOrder.source = std::move(source);
    }

    QString m_path;
    QDateTime m_modified;
    qint64 m_size = -1;
    Early m_early;
    std::vector<Slot> m_slots;
    QSet<QString> m_otherKeys;
    QMap<QString, QString> m_problems;
    QHash<QString, QString> m_keys;
    qsizetype m_entries = 0;
    qsizetype m_prefix = 0;
    bool m_earlySent = false;
};

// Reads a catalogue: an XML one by scanning it, any other whole.
CatalogueRead parseCatalogue(const QString &path, const Stamp &stamp, const std::function<bool()> &cancelled = nullptr,
                             CatalogueScan::Early early = nullptr)
{
    CatalogueRead read;
    if (CatalogueScan(path, stamp, std::move(early)).run(read, cancelled) != Scanner::Outcome::NotScannable)
        return read;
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
        qWarning().noquote() << QStringLiteral("Catalogue %1: record %2, left out").arg(path, dropped);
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

CatalogueRead &catalogueAt(const QString &path)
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
        CatalogueRead read = stamp.exists ? parseCatalogue(path, stamp) : CatalogueRead{};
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
    const std::optional<QVariant> whole = PropertyListScanner::readValue(source->path, begin, end);
    if (!whole || whole->typeId() != QMetaType::QVariantMap)
        return outline;
    return whole->toMap();
}

QVariantMap CatalogueReader::readPlistGetAudioBook(const QString &name)
{
    const QString path = pathForName(name);
    return wholeRoot(path, catalogueAt(path));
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
    if (!readsInBackground(path, stamp))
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
