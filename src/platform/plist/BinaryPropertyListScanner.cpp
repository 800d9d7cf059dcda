/*
 * Walks the root dictionary of a binary property list and hands a short summary of each entry to a
 * visitor, then later rebuilds a chosen entry's full Qt value from its object number. The file and
 * in-memory calls meet in scanBytes for scanning and valueFromBytes for reading; files pass
 * through FileBytes first. The graph limits are tested before BinaryDocument follows any
 * reference. No state survives a call, so the object number put in an entry is what links a scan
 * to a later read.
 */
#include "BinaryPropertyListScanner.h"

#include "BinaryDocument.h"
#include "BinaryGraphCheck.h"
#include "PropertyList.h"

#include <QFile>

#include <plist/plist.h>

#include <algorithm>
#include <limits>

namespace {

using namespace BinaryPlist;
using Kind = PropertyListScanner::Kind;
using Outcome = PropertyListScanner::Outcome;

// The same wording as parse() in PropertyList.cpp, so both readers give one reason for a refused
// document.
QString invalidText()
{
    return QStringLiteral("not a valid property list");
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The high four bits of a marker hold the type, the low four a length or subtype: 0xD3 >> 4 is
// 0xD, a dictionary, here of three pairs. Sets count as arrays, and numbers, dates, data and
// booleans fall to Other.
Kind kindOfMarker(uchar marker)
{
    switch (marker >> 4) {
    case dictionaryKind:
        return Kind::Dictionary;
    case arrayKind:
    case setKind:
        return Kind::Array;
    case asciiKind:
    case utf16Kind:
        return Kind::String;
    default:
        return Kind::Other;
    }
}

// One root dictionary entry's summary: for a dictionary its fields, for a string its text.
bool summarise(BinaryDocument &document, quint64 object, PropertyListScanner::Entry &entry)
{
    quint64 offset = 0;
    if (!document.offsetOf(object, offset))
        return false;
    entry.kind = kindOfMarker(document.markerAt(offset));
    if (entry.kind == Kind::String) {
        std::optional<QString> text = document.stringAt(offset);
        if (!text)
            return false;
        entry.text = std::move(*text);
        return true;
    }
    // Arrays and plain scalars report their kind alone; their contents wait for readValue.
    if (entry.kind != Kind::Dictionary)
        return true;
    quint64 position = 0;
    quint64 refCount = 0;
    if (!document.referencesAt(offset, position, refCount))
        return false;
    // All keys come first, then all values in the same order. With 6 references there are 3
    // entries, and key 1 at reference 1 pairs with the value at reference 3 + 1 = 4.
    const quint64 entries = refCount / 2;
    // The count comes from the file, so at most 1024 fields are reserved up front; a longer list
    // still grows as it is filled.
    entry.fields.reserve(qsizetype(std::min<quint64>(entries, 1 << 10)));
    for (quint64 k = 0; k < entries; ++k) {
        PropertyListScanner::Field field;
        std::optional<QString> key = document.keyAt(document.reference(position, k));
        quint64 fieldOffset = 0;
        if (!key || !document.offsetOf(document.reference(position, entries + k), fieldOffset))
            return false;
        field.key = std::move(*key);
        field.kind = kindOfMarker(document.markerAt(fieldOffset));
        if (field.kind == Kind::String) {
            std::optional<QString> text = document.stringAt(fieldOffset);
            if (!text)
                return false;
            field.text = std::move(*text);
        } else if (field.kind == Kind::Other) {
            // Only a scalar that is not a string clears the flag. A nested container leaves it
            // alone and is described by childKinds and childKeys.
            entry.stringsOnly = false;
        } else {
            quint64 childPosition = 0;
            quint64 childRefs = 0;
            if (!document.referencesAt(fieldOffset, childPosition, childRefs))
                return false;
            const bool dictionary = field.kind == Kind::Dictionary;
            // Eight references in a dictionary mean 4 children with their values at 4 to 7; in an
            // array they mean 8 children at 0 to 7.
            const quint64 children = dictionary ? childRefs / 2 : childRefs;
            for (quint64 c = 0; c < children; ++c) {
                quint64 childOffset = 0;
                const quint64 valueRef = document.reference(childPosition, dictionary ? children + c : c);
                if (!document.offsetOf(valueRef, childOffset))
                    return false;
                field.childKinds.append(kindOfMarker(document.markerAt(childOffset)));
                // For a dictionary childKeys runs parallel to childKinds; for an array it stays
                // empty.
                if (dictionary) {
                    std::optional<QString> childKey = document.keyAt(document.reference(childPosition, c));
                    if (!childKey)
                        return false;
                    field.childKeys.append(std::move(*childKey));
                }
            }
        }
        entry.fields.append(std::move(field));
    }
    return true;
}

// NotScannable means another format, which leaves the caller free to try another reader; Failed
// means the document was refused or the scan cancelled. Entries are delivered as they are checked,
// so after Failed the visitor may already hold some, and the caller must discard them.
Outcome scanBytes(const QByteArray &data, const PropertyListScanner::Visitor &visitor, bool *rootIsDictionary,
                  QString *error, const std::function<bool()> &cancelled)
{
    // libplist takes 32-bit lengths, so beyond 4294967295 bytes the format is told by its prefix
    // instead.
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        if (!data.startsWith("bplist00"))
            return Outcome::NotScannable;
        setError(error, QStringLiteral("file too large"));
        return Outcome::Failed;
    }
    if (!BinaryPropertyListScanner::isBinary(data))
        return Outcome::NotScannable;
    // Must precede every walk of the graph, since it rules out cycles and excessive depth. It sets
    // its own reason, which is kept.
    if (!BinaryGraphCheck::withinLimits(data, error))
        return Outcome::Failed;
    BinaryDocument document;
    if (!document.open(reinterpret_cast<const uchar *>(data.constData()), quint64(data.size()))) {
        setError(error, invalidText());
        return Outcome::Failed;
    }
    quint64 rootOffset = 0;
    if (!document.offsetOf(document.root(), rootOffset)) {
        setError(error, invalidText());
        return Outcome::Failed;
    }
    const bool dictionary = (document.markerAt(rootOffset) >> 4) == dictionaryKind;
    if (!dictionary) {
        // A root of another kind has no entries to visit, yet is still checked whole so that a
        // damaged one fails.
        if (!document.check(document.root())) {
            setError(error, invalidText());
            return Outcome::Failed;
        }
        if (rootIsDictionary)
            *rootIsDictionary = false;
        return Outcome::Read;
    }
    quint64 position = 0;
    quint64 refCount = 0;
    if (!document.referencesAt(rootOffset, position, refCount)) {
        setError(error, invalidText());
        return Outcome::Failed;
    }
    // Set before the entries are read, so it can be true even when the scan then fails. Earlier
    // failures and NotScannable leave it untouched.
    if (rootIsDictionary)
        *rootIsDictionary = true;
    const quint64 entries = refCount / 2;
    for (quint64 k = 0; k < entries; ++k) {
        if (cancelled && cancelled()) {
            setError(error, QStringLiteral("cancelled"));
            return Outcome::Failed;
        }
        const quint64 keyObject = document.reference(position, k);
        const quint64 valueObject = document.reference(position, entries + k);
        PropertyListScanner::Entry entry;
        std::optional<QString> key = keyObject < document.count() ? document.keyAt(keyObject) : std::nullopt;
        // Both numbers are tested against count() before being followed, and the key and value are
        // checked before the summary, so the visitor never gets an entry that failed.
        if (!key || !document.check(keyObject) || valueObject >= document.count() ||
            !document.check(valueObject) || !summarise(document, valueObject, entry)) {
            setError(error, invalidText());
            return Outcome::Failed;
        }
        entry.key = std::move(*key);
        // Two entries may refer to one shared object and then have the same begin, so it does not
        // identify an entry.
        entry.begin = qint64(valueObject);
        entry.end = qint64(valueObject) + 1;
        visitor(std::move(entry));
    }
    return Outcome::Read;
}

std::optional<QVariant> valueFromBytes(const QByteArray &data, qint64 object, QString *error)
{
    BinaryDocument document;
    // The order matters: count() has a meaning only once open() has succeeded.
    if (!BinaryPropertyListScanner::isBinary(data) ||
        !document.open(reinterpret_cast<const uchar *>(data.constData()), quint64(data.size())) || object < 0 ||
        quint64(object) >= document.count()) {
        setError(error, invalidText());
        return std::nullopt;
    }
    // The scan found the whole graph within the limits; the budget holds should the file be another now.
    qint64 budget = PropertyList::maxExpandedObjects;
    std::optional<QVariant> value = document.value(quint64(object), 1, budget);
    if (!value)
        setError(error, invalidText());
    return value;
}

// A file's bytes, mapped where the file allows it (a large catalogue is then read in place, page by page as
// the objects are reached, and a book's tracks read later touch only their own pages), read otherwise. Files
// are replaced by renaming a new one over them, which leaves a mapping of the old one whole.
class FileBytes
{
public:
    bool open(const QString &path, QString *error)
    {
        m_file.setFileName(path);
        if (!m_file.open(QIODevice::ReadOnly)) {
            setError(error, m_file.errorString());
            return false;
        }
        const qint64 size = m_file.size();
        // An empty or sequential file has size 0, which cannot be mapped, and takes the readAll()
        // path.
        uchar *mapped = size > 0 ? m_file.map(0, size) : nullptr;
        if (mapped)
            m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size));
        else
            m_bytes = m_file.readAll();
        return true;
    }

    // Mapped bytes are not owned by the array, and copying it copies only the pointer, so neither
    // may outlive this object.
    const QByteArray &bytes() const { return m_bytes; }

private:
    // Kept as a member because destroying the QFile ends the mapping that m_bytes points into.
    QFile m_file;
    QByteArray m_bytes;
};

} // namespace

bool BinaryPropertyListScanner::isBinary(const QByteArray &head)
{
    // Clamped rather than cast: 4294967301 bytes would otherwise wrap to a length of 5.
    const auto length = uint32_t(std::min<quint64>(quint64(head.size()), std::numeric_limits<uint32_t>::max()));
    return !head.isEmpty() && plist_is_binary(head.constData(), length);
}

PropertyListScanner::Outcome BinaryPropertyListScanner::scanFile(const QString &path, const Visitor &visitor,
                                                                 bool *rootIsDictionary, QString *error,
                                                                 const std::function<bool()> &cancelled)
{
    FileBytes file;
    if (!file.open(path, error))
        return Outcome::Failed;
    return scanBytes(file.bytes(), visitor, rootIsDictionary, error, cancelled);
}

PropertyListScanner::Outcome BinaryPropertyListScanner::scanData(const QByteArray &data, const Visitor &visitor,
                                                                 bool *rootIsDictionary, QString *error)
{
    return scanBytes(data, visitor, rootIsDictionary, error, nullptr);
}

// Opens the file afresh, so the object number must come from a scan of the same contents.
std::optional<QVariant> BinaryPropertyListScanner::readValue(const QString &path, qint64 object, QString *error)
{
    FileBytes file;
    if (!file.open(path, error))
        return std::nullopt;
    return valueFromBytes(file.bytes(), object, error);
}

std::optional<QVariant> BinaryPropertyListScanner::readValueFromData(const QByteArray &data, qint64 object,
                                                                     QString *error)
{
    return valueFromBytes(data, object, error);
}
