#include "PropertyList.h"
#include "BinaryGraphCheck.h"

#include "platform/system/ThreadHandOver.h"

#include <QDateTime>
#include <QHash>
#include <QFile>
#include <QSaveFile>
#include <QTimeZone>
#include <QVariantList>
#include <QVariantMap>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#include <plist/plist.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct PlistDeleter
{
    void operator()(void *node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct MallocDeleter
{
    void operator()(void *p) const { std::free(p); }
};

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

QString tooDeepText()
{
    return QStringLiteral("nested deeper than %1 levels").arg(PropertyList::maxNestingDepth);
}

bool startsWith(const QByteArray &data, qsizetype at, const char *prefix)
{
    const auto length = qsizetype(std::strlen(prefix));
    return at + length <= data.size() && std::memcmp(data.constData() + at, prefix, size_t(length)) == 0;
}

bool isNameEnd(char c)
{
    return c == '>' || c == '/' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A linear scan of the element structure, enough to bound nesting without building a tree. Malformed markup
// is left to the parser to reject.
bool xmlDepthWithinLimit(const QByteArray &data, QString *error)
{
    // Every element counts towards the element depth (the <plist> wrapper and a leaf element come on top of
    // the containers); dict and array count towards the container depth.
    const int maxElementDepth = PropertyList::maxNestingDepth + 2;
    int elementDepth = 0;
    int containerDepth = 0;
    const qsizetype size = data.size();
    qsizetype i = 0;
    auto skipPast = [&](const char *terminator) {
        const qsizetype end = data.indexOf(terminator, i);
        i = end < 0 ? size : end + qsizetype(std::strlen(terminator));
    };
    while (i < size) {
        i = data.indexOf('<', i);
        if (i < 0)
            break;
        if (startsWith(data, i, "<!--")) {
            skipPast("-->");
        } else if (startsWith(data, i, "<![CDATA[")) {
            skipPast("]]>");
        } else if (startsWith(data, i, "<?")) {
            skipPast("?>");
        } else if (startsWith(data, i, "<!")) {
            skipPast(">");
        } else if (startsWith(data, i, "</")) {
            const bool container = startsWith(data, i, "</dict") || startsWith(data, i, "</array");
            if (elementDepth > 0)
                --elementDepth;
            if (container && containerDepth > 0)
                --containerDepth;
            skipPast(">");
        } else {
            const qsizetype nameStart = i + 1;
            qsizetype nameEnd = nameStart;
            while (nameEnd < size && !isNameEnd(data.at(nameEnd)))
                ++nameEnd;
            const QByteArrayView name(data.constData() + nameStart, nameEnd - nameStart);
            const qsizetype close = data.indexOf('>', nameEnd);
            if (close < 0)
                break;
            i = close + 1;
            const bool container = name == "dict" || name == "array";
            // An empty <array/> is a level of its own, though it opens nothing.
            if (data.at(close - 1) == '/') {
                if (container && containerDepth + 1 > PropertyList::maxNestingDepth) {
                    setError(error, tooDeepText());
                    return false;
                }
                continue;
            }
            if (++elementDepth > maxElementDepth ||
                (container && ++containerDepth > PropertyList::maxNestingDepth)) {
                setError(error, tooDeepText());
                return false;
            }
        }
    }
    return true;
}

quint64 readBigEndian(const uchar *p, int bytes)
{
    quint64 value = 0;
    for (int k = 0; k < bytes; ++k)
        value = (value << 8) | p[k];
    return value;
}

// The object table of a binary property list, checked only as far as the nesting walk needs it.
class BinaryObjects
{
public:
    bool open(const QByteArray &data, QString *error)
    {
        m_data = reinterpret_cast<const uchar *>(data.constData());
        m_size = quint64(data.size());
        constexpr quint64 headerSize = 8, trailerSize = 32;
        if (m_size < headerSize + trailerSize)
            return damaged(error);
        const uchar *trailer = m_data + m_size - trailerSize;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = readBigEndian(trailer + 8, 8);
        m_root = readBigEndian(trailer + 16, 8);
        m_tableOffset = readBigEndian(trailer + 24, 8);
        const quint64 objectsEnd = m_size - trailerSize;
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8 || m_count == 0 ||
            m_root >= m_count || m_tableOffset < headerSize || m_tableOffset > objectsEnd ||
            m_count > (objectsEnd - m_tableOffset) / m_offsetSize)
            return damaged(error);
        return true;
    }

    quint64 count() const { return m_count; }
    quint64 root() const { return m_root; }

    // The references held by a container object, or none for a scalar; false when the object is damaged.
    bool children(quint64 object, std::vector<quint64> &refs, bool &container, QString *error) const
    {
        refs.clear();
        container = false;
        quint64 offset = 0;
        if (!objectOffset(object, offset))
            return damaged(error);
        const uchar marker = m_data[offset];
        const int kind = marker >> 4;
        // Arrays (0xA), sets (0xC) and dictionaries (0xD) hold references; the rest are leaves.
        if (kind != 0xA && kind != 0xC && kind != 0xD)
            return true;
        container = true;
        quint64 position = 0;
        quint64 length = 0;
        if (!objectLength(offset, position, length))
            return damaged(error);
        const quint64 refCount = kind == 0xD ? length * 2 : length;
        if ((kind == 0xD && length > (quint64(1) << 62)) || refCount > (m_tableOffset - position) / m_refSize)
            return damaged(error);
        refs.reserve(size_t(refCount));
        for (quint64 k = 0; k < refCount; ++k) {
            const quint64 ref = readBigEndian(m_data + position + k * m_refSize, m_refSize);
            if (ref >= m_count)
                return damaged(error);
            refs.push_back(ref);
        }
        // The keys come first. libplist asserts, and so ends the process, on a key with a NUL character in it.
        for (quint64 k = 0; kind == 0xD && k < length; ++k) {
            if (!keyWithoutNul(refs[size_t(k)]))
                return damaged(error);
        }
        return true;
    }

private:
    bool objectOffset(quint64 object, quint64 &offset) const
    {
        offset = readBigEndian(m_data + m_tableOffset + object * m_offsetSize, m_offsetSize);
        return offset >= 8 && offset < m_tableOffset;
    }

    // The element count in an object's marker, or in the integer after it (marker count 0xF); position is
    // where the contents start.
    bool objectLength(quint64 offset, quint64 &position, quint64 &length) const
    {
        position = offset + 1;
        length = m_data[offset] & 0x0F;
        if (length != 0x0F)
            return true;
        if (position >= m_tableOffset || (m_data[position] >> 4) != 0x1)
            return false;
        const int bytes = 1 << (m_data[position] & 0x0F);
        if (bytes > 8 || position + 1 + quint64(bytes) > m_tableOffset)
            return false;
        length = readBigEndian(m_data + position + 1, bytes);
        position += 1 + quint64(bytes);
        return true;
    }

    // False for an ASCII (0x5) or UTF-16 (0x6) string that holds a NUL character or runs past the objects;
    // other kinds of key are the parser's to refuse.
    bool keyWithoutNul(quint64 object) const
    {
        quint64 offset = 0;
        if (!objectOffset(object, offset))
            return false;
        const int kind = m_data[offset] >> 4;
        if (kind != 0x5 && kind != 0x6)
            return true;
        quint64 position = 0;
        quint64 length = 0;
        if (!objectLength(offset, position, length))
            return false;
        const quint64 unit = kind == 0x5 ? 1 : 2;
        if (length > (m_tableOffset - position) / unit)
            return false;
        for (quint64 k = 0; k < length; ++k) {
            const uchar *c = m_data + position + k * unit;
            if (c[0] == 0 && (unit == 1 || c[1] == 0))
                return false;
        }
        return true;
    }

    static bool damaged(QString *error)
    {
        setError(error, QStringLiteral("damaged binary property list"));
        return false;
    }

    const uchar *m_data = nullptr;
    quint64 m_size = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_root = 0;
    quint64 m_tableOffset = 0;
};

// Walks the object graph from the root once per object, computing each container's nesting height and the
// number of nodes the parser would build (it copies shared objects, so a small graph can expand hugely).
// A reference cycle counts as unbounded nesting.
bool binaryDepthWithinLimit(const QByteArray &data, QString *error)
{
    BinaryObjects objects;
    if (!objects.open(data, error))
        return false;
    enum State : uchar
    {
        Unvisited,
        Open,
        Done
    };
    std::vector<State> state(size_t(objects.count()), Unvisited);
    std::vector<int> height(size_t(objects.count()), 0);
    std::vector<qint64> expanded(size_t(objects.count()), 1);
    struct Frame
    {
        quint64 object;
        std::vector<quint64> refs;
        bool container = false;
        size_t next = 0;
    };
    std::vector<Frame> stack;
    auto push = [&](quint64 object) {
        Frame frame{object, {}, false, 0};
        if (!objects.children(object, frame.refs, frame.container, error))
            return false;
        state[size_t(object)] = Open;
        stack.push_back(std::move(frame));
        return true;
    };
    if (!push(objects.root()))
        return false;
    while (!stack.empty()) {
        Frame &top = stack.back();
        if (top.next < top.refs.size()) {
            const quint64 child = top.refs[top.next++];
            if (state[size_t(child)] == Open || stack.size() > size_t(PropertyList::maxNestingDepth)) {
                setError(error, tooDeepText());
                return false;
            }
            if (state[size_t(child)] == Unvisited && !push(child))
                return false;
            continue;
        }
        const auto object = size_t(top.object);
        int childHeight = 0;
        qint64 nodes = 1;
        for (quint64 ref : top.refs) {
            childHeight = std::max(childHeight, height[size_t(ref)]);
            nodes = std::min(nodes + expanded[size_t(ref)], PropertyList::maxExpandedObjects + 1);
        }
        height[object] = top.container ? childHeight + 1 : 0;
        expanded[object] = nodes;
        state[object] = Done;
        stack.pop_back();
        if (height[object] > PropertyList::maxNestingDepth) {
            setError(error, tooDeepText());
            return false;
        }
        if (nodes > PropertyList::maxExpandedObjects) {
            setError(error, QStringLiteral("more than %1 objects").arg(PropertyList::maxExpandedObjects));
            return false;
        }
    }
    return true;
}

// Turns libplist's nodes into Qt values. Dictionary keys repeat from record to record ("name", "url", ...),
// so each distinct key text is made once and shared by every map that uses it: fewer allocations, and far
// less memory for a catalogue of many records of the same shape.
class VariantConverter
{
public:
    VariantConverter() = default;
    // An outline: containers nested deeper than `levels` (the root is level 1) come as empty values of their
    // kind.
    explicit VariantConverter(int levels) : m_levelsLeft(levels) {}

    QVariant convert(plist_t node)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return bool(value);
        }
        case PLIST_UINT: {
            // Negative integers come back in two's complement.
            uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return qint64(value);
        }
        case PLIST_UID: {
            uint64_t value = 0;
            plist_get_uid_val(node, &value);
            return qint64(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_STRING:
        case PLIST_KEY: {
            uint64_t length = 0;
            const char *text = plist_get_string_ptr(node, &length);
            return text ? QString::fromUtf8(text, qsizetype(length)) : QString();
        }
        case PLIST_DATA: {
            uint64_t length = 0;
            const char *bytes = plist_get_data_ptr(node, &length);
            return QByteArray(bytes, qsizetype(length));
        }
        case PLIST_DATE: {
            int32_t seconds = 0, microseconds = 0;
            plist_get_date_val(node, &seconds, &microseconds);
            static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
            return epoch.addMSecs(qint64(seconds) * 1000 + microseconds / 1000);
        }
        case PLIST_ARRAY: {
            QVariantList list;
            if (m_levelsLeft == 0)
                return list;
            const LevelDown down(m_levelsLeft);
            const uint32_t size = plist_array_get_size(node);
            list.reserve(qsizetype(size));
            for (uint32_t k = 0; k < size; ++k)
                list.append(convert(plist_array_get_item(node, k)));
            return list;
        }
        case PLIST_DICT:
            return convertDict(node, false);
        case PLIST_NONE:
            break;
        }
        return {};
    }

    // A dictionary; with release, each entry's nodes are freed as soon as the entry is converted, so that the
    // two trees of a large document are not held whole at the same time.
    QVariantMap convertDict(plist_t node, bool release)
    {
        QVariantMap map;
        if (m_levelsLeft == 0)
            return map;
        const LevelDown down(m_levelsLeft);
        struct Entry
        {
            QString key;
            std::unique_ptr<char, MallocDeleter> rawKey;
            plist_t value;
        };
        std::vector<Entry> entries;
        entries.reserve(plist_dict_get_size(node));
        plist_dict_iter rawIter = nullptr;
        plist_dict_new_iter(node, &rawIter);
        std::unique_ptr<void, MallocDeleter> iter(rawIter);
        for (;;) {
            char *rawKey = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter.get(), &rawKey, &value);
            std::unique_ptr<char, MallocDeleter> key(rawKey);
            if (!value)
                break;
            QString text = keyText(key.get());
            entries.push_back({std::move(text), std::move(key), value});
        }
        for (const Entry &entry : entries) {
            // Writers put keys in order, so the end is nearly always the right place.
            map.insert(map.cend(), entry.key, convert(entry.value));
            // Only the entry just converted, should a key stand twice.
            if (release && plist_dict_get_item(node, entry.rawKey.get()) == entry.value)
                plist_dict_remove_item(node, entry.rawKey.get());
        }
        return map;
    }

private:
    // One level further down for as long as it lives; no limit when the count is negative.
    struct LevelDown
    {
        explicit LevelDown(int &levels) : m_levels(levels)
        {
            if (m_levels > 0)
                --m_levels;
        }
        ~LevelDown()
        {
            if (m_levels >= 0)
                ++m_levels;
        }
        int &m_levels;
    };

    QString keyText(const char *utf8)
    {
        const QByteArray raw = QByteArray::fromRawData(utf8, qsizetype(std::strlen(utf8)));
        const auto known = m_keys.constFind(raw);
        if (known != m_keys.cend())
            return *known;
        QString text = QString::fromUtf8(raw);
        // Unique keys (one per record of a list) would only fill the table.
        if (m_keys.size() < maxSharedKeys)
            m_keys.insert(QByteArray(raw.constData(), raw.size()), text);
        return text;
    }

    static constexpr qsizetype maxSharedKeys = 4096;
    QHash<QByteArray, QString> m_keys;
    int m_levelsLeft = -1;
};

QVariant toVariant(plist_t node)
{
    return VariantConverter().convert(node);
}

// Converts the whole tree and frees it on the way, for the reader of a file, whose tree nobody else holds.
QVariant toVariantReleasing(plist_t node)
{
    if (plist_get_node_type(node) != PLIST_DICT)
        return toVariant(node);
    return VariantConverter().convertDict(node, true);
}

// Builds libplist's tree for a value; null (with the reason) for a kind a property list cannot carry.
PlistPtr fromVariant(const QVariant &value, int depth, QString *error)
{
    if (depth > PropertyList::maxNestingDepth) {
        setError(error, tooDeepText());
        return nullptr;
    }
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            PlistPtr item = fromVariant(it.value(), depth + 1, error);
            if (!item)
                return nullptr;
            plist_dict_set_item(dict.get(), it.key().toUtf8().constData(), item.release());
        }
        return dict;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        PlistPtr array(plist_new_array());
        for (const QVariant &element : value.toList()) {
            PlistPtr item = fromVariant(element, depth + 1, error);
            if (!item)
                return nullptr;
            plist_array_append_item(array.get(), item.release());
        }
        return array;
    }
    case QMetaType::QString:
        return PlistPtr(plist_new_string(value.toString().toUtf8().constData()));
    case QMetaType::Bool:
        return PlistPtr(plist_new_bool(value.toBool() ? 1 : 0));
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
        // Negative values go in two's complement, as the reader takes them back.
        return PlistPtr(plist_new_uint(uint64_t(value.toLongLong())));
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        return PlistPtr(plist_new_uint(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return PlistPtr(plist_new_real(value.toDouble()));
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return PlistPtr(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
    }
    case QMetaType::QDateTime: {
        static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
        const qint64 msecs = epoch.msecsTo(value.toDateTime());
        qint64 seconds = msecs / 1000;
        qint64 micro = (msecs % 1000) * 1000;
        if (micro < 0) {
            --seconds;
            micro += 1000000;
        }
        if (seconds < std::numeric_limits<int32_t>::min() || seconds > std::numeric_limits<int32_t>::max()) {
            setError(error, QStringLiteral("a date out of range"));
            return nullptr;
        }
        return PlistPtr(plist_new_date(int32_t(seconds), int32_t(micro)));
    }
    default:
        break;
    }
    setError(error,
             QStringLiteral("a value of type %1 has no property-list form")
                 .arg(QString::fromLatin1(value.metaType().name() ? value.metaType().name() : "none")));
    return nullptr;
}

} // namespace

bool BinaryGraphCheck::withinLimits(const QByteArray &data, QString *error)
{
    return binaryDepthWithinLimit(data, error);
}

namespace {

// libplist's tree of the data, after the checks that protect the parser; null (and the error) otherwise.
PlistPtr parse(const QByteArray &data, QString *error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("empty file"));
        return nullptr;
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("file too large"));
        return nullptr;
    }
    const auto length = uint32_t(data.size());
    const bool binary = plist_is_binary(data.constData(), length);
    if (binary ? !binaryDepthWithinLimit(data, error) : !xmlDepthWithinLimit(data, error))
        return nullptr;
    plist_t raw = nullptr;
    if (binary)
        plist_from_bin(data.constData(), length, &raw);
    else
        plist_from_xml(data.constData(), length, &raw);
    PlistPtr root(raw);
    if (!root)
        setError(error, QStringLiteral("not a valid property list"));
    return root;
}

} // namespace
std::optional<QByteArray> PropertyList::toData(const QVariant &value, Format format, QString *error)
{
    const PlistPtr root = fromVariant(value, 0, error);
    if (!root)
        return std::nullopt;
    char *raw = nullptr;
    uint32_t length = 0;
    if (format == Format::Binary)
        plist_to_bin(root.get(), &raw, &length);
    else
        plist_to_xml(root.get(), &raw, &length);
    if (!raw) {
        setError(error, QStringLiteral("the property list could not be written"));
        return std::nullopt;
    }
    QByteArray data(raw, qsizetype(length));
    if (format == Format::Binary)
        plist_to_bin_free(raw);
    else
        plist_to_xml_free(raw);
    return data;
}

bool PropertyList::writeFile(const QString &path, const QVariant &value, Format format, QString *error)
{
    const std::optional<QByteArray> data = toData(value, format, error);
    if (!data)
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(*data) != data->size() || !file.commit()) {
        setError(error, file.errorString());
        return false;
    }
    return true;
}

namespace {

PlistPtr parseFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return nullptr;
    }
    // The file's bytes go before the tree is converted, so that a large file is not held three times.
    const QByteArray data = file.readAll();
    file.close();
    return parse(data, error);
}

} // namespace

std::optional<QVariant> PropertyList::readFile(const QString &path, QString *error)
{
    const PlistPtr root = parseFile(path, error);
    if (!root)
        return std::nullopt;
    return toVariantReleasing(root.get());
}

std::optional<QVariant> PropertyList::readData(const QByteArray &data, QString *error)
{
    const PlistPtr root = parse(data, error);
    if (!root)
        return std::nullopt;
    return toVariant(root.get());
}

namespace {
// Names the hand-over of a reader's task to the pool.
char taskHandOver;
} // namespace

PropertyListReader::PropertyListReader(const QString &path, int outlineLevels, Prepare prepare,
                                       QObject *parent)
    : QObject(parent), m_path(path)
{
    auto promise = std::make_shared<QPromise<Result>>();
    m_future = promise->future();
    connect(&m_watcher, &QFutureWatcher<Result>::resultReadyAt, this, [this](int index) {
        if (index != 0 || m_finished)
            return;
        ThreadHandOver::acquire(m_handOver.get());
        const Result outline = m_future.resultAt(0);
        if (outline.value)
            emit outlineReady(*outline.value);
    });
    connect(&m_watcher, &QFutureWatcher<Result>::finished, this, [this] {
        m_finished = true;
        emit finished();
    });
    m_watcher.setFuture(m_future);
    promise->start();
    // What the worker builds reaches this thread through the future's lock inside Qt, which the thread
    // sanitizer cannot see. Not the promise's address: the task frees the promise when it ends, maybe before
    // this thread takes the outline, and the sanitizer's own records fail on a hand-over named by freed memory.
    QRunnable *task = QRunnable::create([promise, handOver = m_handOver, path, outlineLevels,
                                         prepare = std::move(prepare)] {
        // Before the task reads what it was made with.
        ThreadHandOver::acquire(&taskHandOver);
        Result outline;
        Result whole;
        if (PlistPtr root = parseFile(path, &whole.error)) {
            outline.value = VariantConverter(outlineLevels).convert(root.get());
            if (prepare)
                outline.value = prepare(*outline.value);
            ThreadHandOver::release(handOver.get());
            promise->addResult(outline, 0);
            // Nobody waits for the rest once the reader has gone.
            if (!promise->isCanceled()) {
                whole.value = toVariantReleasing(root.get());
                root.reset();
                if (prepare)
                    whole.value = prepare(*whole.value);
            }
        } else {
            outline.error = whole.error;
            ThreadHandOver::release(handOver.get());
            promise->addResult(outline, 0);
        }
        ThreadHandOver::release(handOver.get());
        promise->addResult(whole, 1);
        promise->finish();
    });
    ThreadHandOver::release(&taskHandOver);
    QThreadPool::globalInstance()->start(task);
}

PropertyListReader::~PropertyListReader()
{
    m_watcher.disconnect(this);
    m_future.cancel();
}

PropertyListReader::Result PropertyListReader::waitForResult()
{
    Result result = m_future.resultAt(1);
    ThreadHandOver::acquire(m_handOver.get());
    return result;
}
