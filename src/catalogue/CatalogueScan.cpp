/*
 * Builds the list of a catalogue's books by scanning the file, without keeping their tracks, and
 * notes where each record stands so that it can be read whole later. The scanner passes one root
 * entry at a time to a CatalogueScan, which files it under its number, since entries may come in
 * any order. Once the scan has ended and the number of entries is known, the slots become the
 * final list, its folded names and a table of file ranges under the same indexes. The helpers at
 * the top also serve the reader that parses a catalogue whole, so both number and fold alike.
 */
#include "CatalogueScan.h"

#include "platform/plist/BinaryPropertyListScanner.h"

#include <QHash>
#include <QMap>
#include <QSet>

#include <algorithm>
#include <map>

using Scanner = PropertyListScanner;

namespace CatalogueRecords {

// Where a root key stands in the list: "audiobook12" is the thirteenth book; -1 for a key of no such form.
qsizetype bookIndex(const QString &key)
{
    static const QString prefix = QStringLiteral("audiobook");
    // At most nine digits are taken, so the number stays below 1000000000 and cannot overflow the
    // sum below.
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

// Gives one entry per book, an empty text for a gap or a book without a name, so that an index
// into foldedNames is also an index into books.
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

// Empties the dictionaries and lists of a record but keeps their keys and types, so a reader of
// the outline still finds "elements" as a dictionary, only without tracks.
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

// A binary value is found from its begin alone; an XML one needs both ends of its text.
std::optional<QVariant> valueAt(const CatalogueSource &source, qint64 begin, qint64 end)
{
    if (source.binary)
        return BinaryPropertyListScanner::readValue(source.path, begin);
    return PropertyListScanner::readValue(source.path, begin, end);
}

} // namespace CatalogueRecords

namespace {

// Why a scanned record cannot be used, or an empty text when it can; the same reasons recordProblem gives
// for a record read whole.
QString scannedProblem(const Scanner::Entry &entry)
{
    if (entry.kind != Scanner::Kind::Dictionary)
        return QStringLiteral("not a dictionary");
    // The loop runs on after a match: when "elements" is written twice the last one counts, as in
    // a record read whole.
    const Scanner::Field *elements = nullptr;
    for (const Scanner::Field &field : entry.fields) {
        if (field.key == QLatin1String("elements"))
            elements = &field;
    }
    if (!elements)
        return {};
    // Elements that are not a dictionary leave the book listed by its own fields, with no tracks.
    if (elements->kind != Scanner::Kind::Dictionary)
        return {};
    // Settles the usual case without building the map; a book with no tracks passes here too.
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

using namespace CatalogueRecords;

// The scan of one catalogue. The records' keys repeat from book to book, so each key text is made once and
// shared.
class CatalogueScan
{
public:
    using Early = std::function<void(const CatalogueBooks &)>;

    CatalogueScan(const QString &path, const QDateTime &modified, qint64 size, Early early)
        : m_path(path), m_modified(modified), m_size(size), m_early(std::move(early))
    {
    }

    // Tries XML first, then binary. When neither fits, read is left untouched and the caller
    // parses the file whole; a failed scan or a wrong root sets only the error and lists no books.
    Scanner::Outcome run(ScannedCatalogue &read, const std::function<bool()> &cancelled)
    {
        bool rootIsDictionary = true;
        QString error;
        const auto visitor = [this](Scanner::Entry &&entry) { add(std::move(entry)); };
        Scanner::Outcome outcome = Scanner::scanFile(m_path, visitor, &rootIsDictionary, &error, cancelled);
        if (outcome == Scanner::Outcome::NotScannable) {
            // Set before the second scan starts, because add() already asks it which reader to use
            // for a record.
            m_binary = true;
            outcome = BinaryPropertyListScanner::scanFile(m_path, visitor, &rootIsDictionary, &error, cancelled);
        }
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
        // The cap keeps a file with endless different keys from growing the table; keys past it
        // are used unshared.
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
                    else if (field.kind == Scanner::Kind::Dictionary || field.key == QLatin1String("elements"))
                        value = QVariantMap();
                    else
                        value = QVariantList();
                    // A key repeated within a record overwrites the earlier value.
                    slot.record.insert(shared(field.key), value);
                }
            } else {
                // Values other than text come as the tree-building reader makes them.
                const auto whole = m_binary ? BinaryPropertyListScanner::readValue(m_path, entry.begin)
                                            : Scanner::readValue(m_path, entry.begin, entry.end);
                // A record that cannot be read back becomes an empty one and still holds its
                // place.
                slot.record = outlineOf(whole.value_or(QVariant()).toMap());
            }
        }
        const qsizetype index = bookIndex(entry.key);
        // The list cannot be longer than the entries, so the slots grow only a little past them; a number
        // beyond that waits aside until the end shows whether it names a place (a writer that puts keys in
        // text order writes "audiobook10000" sixth).
        if (index >= 0) {
            // With 5 entries so far the limit is 2 * 6 + 1024 = 1036, so number 10000 goes aside.
            // The limit only grows, so a number once put aside must stay there: a repeat of its
            // key then finds the first record instead of being counted as a new entry.
            const bool near = index < 2 * (m_entries + 1) + 1024 && m_far.find(index) == m_far.end();
            if (near && qsizetype(m_slots.size()) <= index)
                m_slots.resize(size_t(index) + 1);
            Slot &place = near ? m_slots[size_t(index)] : m_far[index];
            // A repeated key replaces the record and its problem but is counted once. As bookIndex
            // takes only one spelling of a number, the earlier problem is sure to be under this
            // same key.
            if (!place.present)
                ++m_entries;
            else if (!place.problem.isEmpty())
                m_problems.remove(entry.key);
            place = std::move(slot);
            place.present = true;
            if (!place.problem.isEmpty())
                m_problems.insert(entry.key, place.problem);
        } else {
            // Other root keys count towards the length of the list as well: "audiobook0",
            // "audiobook1" and "version" give three places, the last one empty.
            if (!m_otherKeys.contains(entry.key)) {
                m_otherKeys.insert(entry.key);
                ++m_entries;
            }
            m_problems.remove(entry.key);
            if (!slot.problem.isEmpty())
                m_problems.insert(entry.key, slot.problem);
        }
        // Moves over the unbroken run of records from book 0, unusable ones included, and stops at
        // the first gap until that book arrives.
        while (m_prefix < qsizetype(m_slots.size()) && m_slots[size_t(m_prefix)].present)
            ++m_prefix;
        if (m_early && !m_earlySent && m_prefix >= earlyOutlineBooks) {
            m_earlySent = true;
            CatalogueBooks early;
            early.books.reserve(m_prefix);
            // The records are copied, not moved, because finish() still needs them.
            for (qsizetype i = 0; i < m_prefix; ++i)
                early.books.append(m_slots[size_t(i)].record);
            foldNames(early);
            m_early(early);
        }
    }

    void finish(ScannedCatalogue &read)
    {
        auto source = std::make_shared<CatalogueSource>();
        source->path = m_path;
        source->binary = m_binary;
        source->modified = m_modified;
        source->size = m_size;
        // A range left at 0, 0 marks a gap or an unusable record; readers take an end not past its
        // begin to mean that nothing can be read there.
        source->ranges.resize(size_t(m_entries));
        QList<AudiobookInfo> &books = read.inOrder.books;
        books.resize(m_entries);
        // Numbers at or past the count of entries name no place: with 10 entries, "audiobook12" is
        // left out.
        const qsizetype filled = std::min(m_entries, qsizetype(m_slots.size()));
        for (qsizetype i = 0; i < filled; ++i) {
            Slot &slot = m_slots[size_t(i)];
            if (!slot.present || !slot.problem.isEmpty())
                continue;
            books[i] = std::move(slot.record);
            source->ranges[size_t(i)] = {slot.begin, slot.end};
        }
        // Records put aside early may fit by now, as the count is final.
        for (auto &[index, slot] : m_far) {
            if (index >= m_entries || !slot.problem.isEmpty())
                continue;
            books[index] = std::move(slot.record);
            source->ranges[size_t(index)] = {slot.begin, slot.end};
        }
        m_slots.clear();
        m_far.clear();
        // The problems come in the text order of their keys ("audiobook10" before "audiobook2"),
        // as they do for a catalogue parsed whole.
        for (auto it = m_problems.cbegin(); it != m_problems.cend(); ++it)
            read.dropped.append(QStringLiteral("%1: %2").arg(it.key(), it.value()));
        foldNames(read.inOrder);
        read.inOrder.source = std::move(source);
    }

    QString m_path;
    // Time and size as the caller found them before the scan; wholeBook compares them with the
    // file and does not use the ranges once they differ.
    QDateTime m_modified;
    qint64 m_size = -1;
    Early m_early;
    std::vector<Slot> m_slots;
    std::map<qsizetype, Slot> m_far;
    QSet<QString> m_otherKeys;
    QMap<QString, QString> m_problems;
    QHash<QString, QString> m_keys;
    // Distinct root keys seen so far, of either form; at the end, the length of the list.
    qsizetype m_entries = 0;
    qsizetype m_prefix = 0;
    bool m_earlySent = false;
    bool m_binary = false;
};

} // namespace

PropertyListScanner::Outcome scanCatalogue(const QString &path, const QDateTime &modified, qint64 size,
                                           ScannedCatalogue &read, const std::function<bool()> &cancelled,
                                           std::function<void(const CatalogueBooks &)> early)
{
    return CatalogueScan(path, modified, size, std::move(early)).run(read, cancelled);
}
