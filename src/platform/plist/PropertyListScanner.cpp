/*
 * Streams a UTF-8 XML property list once and hands the visitor one entry per key of the root
 * dictionary, each with the byte range of its value, so that a single value can later be read
 * without the rest. Bytes flow from the source through CountingDevice into the XML reader inside
 * Scanner, which asks the device to turn reader positions into byte offsets. The two read
 * functions then cut out such a range, wrap it as a small document and give it to
 * PropertyList::readData. Entries go out while the scan is still running, so a visitor may have
 * received some before the outcome turns out to be Failed.
 */
#include "PropertyListScanner.h"

#include "PropertyList.h"

#include <QBuffer>
#include <QFile>
#include <QIODevice>
#include <QXmlStreamReader>

#include <deque>
#include <memory>

namespace {

QString tooDeepText()
{
    return QStringLiteral("nested deeper than %1 levels").arg(PropertyList::maxNestingDepth);
}

// The reader counts its place in UTF-16 units; the file is read back by byte. This device passes the file's
// bytes to the XML reader and keeps the ones not yet counted, so that a unit offset can be turned into a byte
// offset with one forward walk over the file.
class CountingDevice : public QIODevice
{
public:
    explicit CountingDevice(QIODevice *source) : m_source(source) {}

    // As a sequential device it cannot be seeked, so the bytes pass through readData in file
    // order, which the running counts depend on.
    bool isSequential() const override { return true; }

    // The byte offset at which `units` UTF-16 units of the document end. Offsets must come in increasing
    // order; -1 when the offset lies beyond what has been read.
    qint64 byteOffset(qint64 units)
    {
        // Counts from where the last call stopped, dropping each chunk once it is used up. For the
        // text "aé<" and units = 2, the bytes 61 and C3 bring the count to 2 with m_bytes at 2;
        // the loop further down then takes A9, and the answer is 3.
        while (m_units < units) {
            if (m_chunks.empty())
                return -1;
            const QByteArray &chunk = m_chunks.front();
            const auto *bytes = reinterpret_cast<const uchar *>(chunk.constData());
            const qsizetype size = chunk.size();
            qsizetype at = m_at;
            qint64 counted = m_units;
            // Each byte that starts a character is one unit, two for a character beyond the basic plane;
            // continuation bytes are none.
            while (at < size && counted < units) {
                const uchar c = bytes[at++];
                if ((c & 0xC0) != 0x80)
                    counted += c >= 0xF0 ? 2 : 1;
            }
            m_bytes += at - m_at;
            m_at = at;
            m_units = counted;
            // Compares with the copied size, and nothing after it touches chunk, because
            // nextChunk() frees the array that chunk refers to.
            if (m_at == size)
                nextChunk();
        }
        // The rest of the character whose start was counted last.
        while (!m_chunks.empty()) {
            const QByteArray &chunk = m_chunks.front();
            while (m_at < chunk.size() && (uchar(chunk.at(m_at)) & 0xC0) == 0x80) {
                ++m_at;
                ++m_bytes;
            }
            // A byte that starts a new character ends the walk. A chunk that runs out does not,
            // since a character may be split between two reads and its remaining bytes then open
            // the next chunk.
            if (m_at < chunk.size())
                break;
            nextChunk();
        }
        return m_bytes;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        const qint64 got = m_source->read(data, maxSize);
        // Takes a copy, as the buffer belongs to the caller. The copy stays queued until
        // byteOffset() has walked past it, so memory use follows the distance between two
        // requested offsets.
        if (got > 0)
            m_chunks.emplace_back(data, qsizetype(got));
        return got;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    void nextChunk()
    {
        m_chunks.pop_front();
        m_at = 0;
    }

    QIODevice *m_source;
    std::deque<QByteArray> m_chunks;
    // Position within the front chunk; m_units and m_bytes are totals from the start of the
    // document for that same position, so the three must move together.
    qsizetype m_at = 0;
    qint64 m_units = 0;
    qint64 m_bytes = 0;
};

using Kind = PropertyListScanner::Kind;

bool isLeafName(QStringView name)
{
    return name == u"string" || name == u"integer" || name == u"real" || name == u"date" || name == u"data" ||
           name == u"true" || name == u"false";
}

class Scanner
{
public:
    explicit Scanner(CountingDevice *device) : m_device(device)
    {
        m_xml.setDevice(device);
    }

    // Accepts the root value with or without a plist element around it. The visitor and the cancel
    // function are kept by pointer, so both must outlive this call.
    bool run(const PropertyListScanner::Visitor &visitor, bool *rootIsDictionary,
             const std::function<bool()> &cancelled)
    {
        m_visitor = &visitor;
        m_cancelled = cancelled ? &cancelled : nullptr;
        if (!nextElement())
            return fail();
        bool wrapped = false;
        if (m_xml.name() == u"plist") {
            wrapped = true;
            if (!nextElement())
                return fail();
        }
        // Settled now because name() changes as soon as the reader moves on. The caller's flag is
        // set before the contents are checked, so it holds even if the scan fails later. A root of
        // another kind is only checked for validity and yields no entries.
        const bool dictionary = m_xml.name() == u"dict";
        if (rootIsDictionary)
            *rootIsDictionary = dictionary;
        if (!(dictionary ? rootDictionary() : skipValue(0)))
            return fail();
        // A cancelled rootDictionary() returns true with the reader in mid-document, so this test
        // must come before the checks on what follows the value.
        if (m_stopped)
            return false;
        if (wrapped && !closing())
            return fail();
        // Nothing but comments and white space after the value.
        while (!m_xml.atEnd()) {
            const auto token = m_xml.readNext();
            if (token == QXmlStreamReader::StartElement ||
                (token == QXmlStreamReader::Characters && !m_xml.isWhitespace()))
                return fail();
        }
        // atEnd() is also true after a parse error, so leaving the loop does not by itself mean
        // that the document was well formed.
        return !m_xml.hasError() || fail();
    }

    QString error() const { return m_error; }

private:
    bool fail()
    {
        // Keeps a more exact reason set deeper down, such as the one from tooDeep(), while the
        // plain false travels up to run().
        if (m_error.isEmpty())
            m_error = QStringLiteral("not a valid property list");
        return false;
    }

    bool tooDeep()
    {
        m_error = tooDeepText();
        return false;
    }

    // The next start element, past white space, comments and the prolog; false on anything else.
    bool nextElement()
    {
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    return false;
                break;
            case QXmlStreamReader::StartDocument:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::DTD:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            // An end element lands here too, which is how a key with no value after it is refused.
            default:
                return false;
            }
        }
        return false;
    }

    // Within a container: true with `ended` set at its end element, true at a child's start element, false on
    // anything else.
    bool nextChild(bool &ended)
    {
        ended = false;
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                return true;
            case QXmlStreamReader::EndElement:
                ended = true;
                return true;
            case QXmlStreamReader::Characters:
                if (!m_xml.isWhitespace())
                    return false;
                break;
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
                break;
            default:
                return false;
            }
        }
        return false;
    }

    bool closing()
    {
        bool ended = false;
        return nextChild(ended) && ended;
    }

    // At a leaf's start element: its text, up to its end element.
    bool leafText(QString *text)
    {
        // Raises a reader error on a child element, so markup inside a key or a string fails the
        // scan. On success the reader stands at the leaf's end element.
        const QString read = m_xml.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (m_xml.hasError())
            return false;
        if (text)
            *text = read;
        return true;
    }

    // At a leaf's start element whose text is not wanted: up to its end element, nothing nested in it.
    bool skipLeaf()
    {
        // Ends on any malformed input, since the reader then reports an invalid token, which falls
        // to the default case. The text itself is not examined: an integer holding letters passes
        // here.
        for (;;) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::EndElement:
                return true;
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::Comment:
            case QXmlStreamReader::ProcessingInstruction:
            case QXmlStreamReader::EntityReference:
                break;
            default:
                return false;
            }
        }
    }

    // At a dictionary's key: its text, then the start element of its value.
    bool keyThenValue(QString *key)
    {
        if (m_xml.name() != u"key" || !leafText(key))
            return false;
        return nextElement();
    }

    static Kind kindOf(QStringView name)
    {
        if (name == u"dict")
            return Kind::Dictionary;
        if (name == u"array")
            return Kind::Array;
        if (name == u"string")
            return Kind::String;
        // Covers the remaining leaves and unknown names alike; skipValue() is what turns the
        // unknown ones down.
        return Kind::Other;
    }

    // At a value's start element: checks it whole and leaves the reader at its end element. depth is the
    // number of containers it lies in.
    bool skipValue(int depth, QStringList *childKeys = nullptr, QList<Kind> *childKinds = nullptr)
    {
        // A view into the reader's own data, good only until the next token, so everything that
        // depends on it is decided before the loop.
        const QStringView name = m_xml.name();
        if (isLeafName(name))
            return skipLeaf();
        const bool dictionary = name == u"dict";
        if (!dictionary && name != u"array")
            return false;
        // Leaves have already returned, so only containers count. With a limit of 64, a container
        // lying in 63 others passes and one lying in 64 is refused, which also bounds the
        // recursion.
        if (depth + 1 > PropertyList::maxNestingDepth)
            return tooDeep();
        for (;;) {
            bool ended = false;
            if (!nextChild(ended))
                return false;
            if (ended)
                return true;
            QString key;
            if (dictionary && !keyThenValue(childKeys ? &key : nullptr))
                return false;
            if (childKinds)
                childKinds->append(kindOf(m_xml.name()));
            if (childKeys && dictionary)
                childKeys->append(key);
            if (!skipValue(depth + 1))
                return false;
        }
    }

    qint64 byteOffset(qint64 units)
    {
        return m_device->byteOffset(units);
    }

    // Reports the entries in document order, and a repeated key is reported each time it occurs.
    // In a document that begins <dict><key>a</key><true/>, the key ends at 18 and the value at 25,
    // so the entry covers bytes 18 to 25.
    bool rootDictionary()
    {
        for (;;) {
            // Asked once per key, so a large value is finished before a cancellation takes effect.
            if (m_cancelled && (*m_cancelled)()) {
                m_stopped = true;
                m_error = QStringLiteral("cancelled");
                return true;
            }
            bool ended = false;
            if (!nextChild(ended))
                return false;
            if (ended)
                return true;
            PropertyListScanner::Entry entry;
            if (m_xml.name() != u"key" || !leafText(&entry.key))
                return false;
            // The place after the key's end tag: past the white space that follows it, the reader has
            // already taken the next tag's first character.
            const qint64 keyEnd = m_xml.characterOffset();
            if (!nextElement())
                return false;
            // The range starts right after the key, so it may include white space or comments
            // ahead of the value. It is asked for before the end offset because byteOffset() only
            // walks forward.
            entry.begin = byteOffset(keyEnd);
            entry.kind = kindOf(m_xml.name());
            if (!entryValue(entry))
                return false;
            entry.end = byteOffset(m_xml.characterOffset());
            // Also catches an end of -1, which is less than any valid begin.
            if (entry.begin < 0 || entry.end < entry.begin)
                return false;
            (*m_visitor)(std::move(entry));
        }
    }

    // Leaves the reader at the end element of the value, where the caller takes the end offset.
    // Strings keep their text and dictionaries list their fields, while other kinds are only
    // checked.
    bool entryValue(PropertyListScanner::Entry &entry)
    {
        if (entry.kind == Kind::String)
            return leafText(&entry.text);
        if (entry.kind != Kind::Dictionary)
            return skipValue(1);
        // This dictionary is itself the second level, below the root, and does not pass through
        // the depth check in skipValue().
        if (2 > PropertyList::maxNestingDepth)
            return tooDeep();
        for (;;) {
            bool ended = false;
            if (!nextChild(ended))
                return false;
            if (ended)
                return true;
            PropertyListScanner::Field field;
            if (!keyThenValue(&field.key))
                return false;
            field.kind = kindOf(m_xml.name());
            bool read = true;
            switch (field.kind) {
            case Kind::String:
                read = leafText(&field.text);
                break;
            case Kind::Dictionary:
            case Kind::Array:
                // The depth is 2 because the field lies in the root and in this entry's
                // dictionary.
                read = skipValue(2, &field.childKeys, &field.childKinds);
                break;
            case Kind::Other:
                // Cleared only by a field that is neither a string nor a container; the contents
                // of nested containers have no effect on it.
                entry.stringsOnly = false;
                read = skipValue(2);
                break;
            }
            if (!read)
                return false;
            entry.fields.append(std::move(field));
        }
    }

    CountingDevice *m_device;
    QXmlStreamReader m_xml;
    const PropertyListScanner::Visitor *m_visitor = nullptr;
    const std::function<bool()> *m_cancelled = nullptr;
    bool m_stopped = false;
    QString m_error;
};

// Whether the document is UTF-8 XML, the one form the byte counting serves.
bool isScannable(const QByteArray &head)
{
    if (head.startsWith("bplist"))
        return false;
    // The tree-building reader refuses a byte-order mark; so the scan leaves such a document to it.
    if (head.startsWith("\xEF\xBB\xBF"))
        return false;
    // Text in UTF-16 or UTF-32 has zero bytes around its ASCII characters, while UTF-8 XML has
    // none.
    if (head.contains('\0'))
        return false;
    const qsizetype declaration = head.indexOf("<?xml");
    // Without a declaration at the very start, XML defaults to UTF-8.
    if (declaration != 0)
        return true;
    const qsizetype close = head.indexOf("?>", declaration);
    const QByteArray text = head.mid(declaration, close < 0 ? -1 : close - declaration).toLower();
    const qsizetype encoding = text.indexOf("encoding");
    if (encoding < 0)
        return true;
    // Skips the 8 letters of "encoding" and allows spaces around the equals sign. The text is
    // already in lower case, so encoding = 'UTF-8' is accepted, while any other name, even
    // us-ascii, is not.
    const QByteArray rest = text.mid(encoding + 8).trimmed();
    return rest.startsWith("=") && (rest.mid(1).trimmed().startsWith("\"utf-8\"") ||
                                    rest.mid(1).trimmed().startsWith("'utf-8'"));
}

PropertyListScanner::Outcome scanDevice(QIODevice *source, const PropertyListScanner::Visitor &visitor,
                                        bool *rootIsDictionary, QString *error,
                                        const std::function<bool()> &cancelled)
{
    // Peeking leaves the bytes in the source, so the counting device still sees the document from
    // byte 0 and its offsets are true file offsets.
    const QByteArray head = source->peek(512);
    if (head.isEmpty()) {
        if (error)
            *error = QStringLiteral("empty file");
        return PropertyListScanner::Outcome::Failed;
    }
    // Leaves error and rootIsDictionary untouched, so the caller must tell this outcome from
    // Failed by the return value.
    if (!isScannable(head))
        return PropertyListScanner::Outcome::NotScannable;
    CountingDevice device(source);
    device.open(QIODevice::ReadOnly);
    Scanner scanner(&device);
    if (!scanner.run(visitor, rootIsDictionary, cancelled)) {
        if (error)
            *error = scanner.error();
        return PropertyListScanner::Outcome::Failed;
    }
    return PropertyListScanner::Outcome::Read;
}

// A bare element cut from the file lacks the declaration and the plist element of a full document;
// both are put back around it here.
QByteArray wrapped(const QByteArray &value)
{
    static const QByteArray head =
        QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">");
    static const QByteArray tail = QByteArrayLiteral("</plist>\n");
    QByteArray document;
    document.reserve(head.size() + value.size() + tail.size());
    document.append(head).append(value).append(tail);
    return document;
}

} // namespace

PropertyListScanner::Outcome PropertyListScanner::scanFile(const QString &path, const Visitor &visitor,
                                                           bool *rootIsDictionary, QString *error,
                                                           const std::function<bool()> &cancelled)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return Outcome::Failed;
    }
    return scanDevice(&file, visitor, rootIsDictionary, error, cancelled);
}

PropertyListScanner::Outcome PropertyListScanner::scanData(const QByteArray &data, const Visitor &visitor,
                                                           bool *rootIsDictionary, QString *error)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    return scanDevice(&buffer, visitor, rootIsDictionary, error, nullptr);
}

// Expects a byte range reported by scanFile() for the same, unmodified file. The file is opened
// afresh, so nothing needs to stay open between the scan and this call.
std::optional<QVariant> PropertyListScanner::readValue(const QString &path, qint64 begin, qint64 end,
                                                       QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(begin)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QByteArray value = file.read(end - begin);
    // A short read usually means that the file no longer reaches the recorded end; the partial
    // value is dropped rather than parsed.
    if (value.size() != end - begin) {
        if (error)
            *error = QStringLiteral("the file has changed");
        return std::nullopt;
    }
    return PropertyList::readData(wrapped(value), error);
}

std::optional<QVariant> PropertyListScanner::readValueFromData(const QByteArray &data, qint64 begin, qint64 end,
                                                               QString *error)
{
    // The order of begin and end matters as well: mid() takes a negative length to mean everything
    // up to the end of the array.
    if (begin < 0 || end > data.size() || begin > end) {
        if (error)
            *error = QStringLiteral("out of range");
        return std::nullopt;
    }
    return PropertyList::readData(wrapped(data.mid(begin, end - begin)), error);
}
