#pragma once

#include "PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

// The binary property-list format as BinaryPropertyListScanner reads it: a header, objects, a table of their
// offsets and a trailer that says where the table lies and how wide its numbers are.
namespace BinaryPlist {

inline constexpr quint64 headerSize = 8;
inline constexpr quint64 trailerSize = 32;

// The object kinds, the high half of an object's marker byte.
enum : int
{
    simpleKind = 0x0,
    integerKind = 0x1,
    asciiKind = 0x5,
    utf16Kind = 0x6,
    arrayKind = 0xA,
    setKind = 0xC,
    dictionaryKind = 0xD
};

inline quint64 readBigEndian(const uchar *p, int bytes)
{
    quint64 value = 0;
    for (int k = 0; k < bytes; ++k)
        value = (value << 8) | p[k];
    return value;
}

// One binary document's objects, read in place. The common kinds (strings, containers, booleans and the usual
// integer sizes) are read here; a rarer one (a real, a date, data, a UID, an integer of sixteen bytes, a
// string whose text needs repair, a kind the format does not have) is handed to the tree-building reader as
// a document of that one object, so that what it accepts and the value it gives are the parser's own.
class BinaryDocument
{
public:
    // The trailer, checked as BinaryGraphCheck checks it.
    bool open(const uchar *data, quint64 size)
    {
        m_data = data;
        if (size < headerSize + trailerSize)
            return false;
        const uchar *trailer = data + size - trailerSize;
        m_offsetSize = trailer[6];
        m_refSize = trailer[7];
        m_count = readBigEndian(trailer + 8, 8);
        m_root = readBigEndian(trailer + 16, 8);
        m_tableOffset = readBigEndian(trailer + 24, 8);
        const quint64 objectsEnd = size - trailerSize;
        return m_offsetSize >= 1 && m_offsetSize <= 8 && m_refSize >= 1 && m_refSize <= 8 && m_count != 0 &&
               m_root < m_count && m_tableOffset >= headerSize && m_tableOffset <= objectsEnd &&
               m_count <= (objectsEnd - m_tableOffset) / quint64(m_offsetSize);
    }

    quint64 count() const { return m_count; }
    quint64 root() const { return m_root; }

    bool offsetOf(quint64 object, quint64 &offset) const
    {
        if (object >= m_count)
            return false;
        offset = readBigEndian(m_data + m_tableOffset + object * quint64(m_offsetSize), m_offsetSize);
        return offset >= headerSize && offset < m_tableOffset;
    }

    uchar markerAt(quint64 offset) const { return m_data[offset]; }

    // A container's references: where they start and how many there are (keys then values for a
    // dictionary); false when they run past the objects.
    bool referencesAt(quint64 offset, quint64 &position, quint64 &refCount) const
    {
        quint64 length = 0;
        if (!lengthAt(offset, position, length))
            return false;
        const bool dictionary = (m_data[offset] >> 4) == dictionaryKind;
        if (dictionary && length > (quint64(1) << 62))
            return false;
        refCount = dictionary ? length * 2 : length;
        return refCount <= (m_tableOffset - position) / quint64(m_refSize);
    }

    quint64 reference(quint64 position, quint64 k) const
    {
        return readBigEndian(m_data + position + k * quint64(m_refSize), m_refSize);
    }

    // The text of a string object; nothing when the parser would refuse it.
    std::optional<QString> stringAt(quint64 offset) const
    {
        const int kind = m_data[offset] >> 4;
        if (kind != asciiKind && kind != utf16Kind)
            return std::nullopt;
        quint64 position = 0;
        quint64 length = 0;
        if (!lengthAt(offset, position, length))
            return viaParserString(offset);
        const quint64 unit = kind == asciiKind ? 1 : 2;
        // The parser refuses an empty UTF-16 text, though not an empty ASCII one.
        if (length > (m_tableOffset - position) / unit || (kind == utf16Kind && length == 0))
            return std::nullopt;
        const auto *text = m_data + position;
        if (kind == asciiKind) {
            // The parser keeps the bytes as a C string: a NUL ends the text.
            const void *nul = std::memchr(text, 0, size_t(length));
            const qsizetype size = nul ? static_cast<const uchar *>(nul) - text : qsizetype(length);
            return QString::fromUtf8(reinterpret_cast<const char *>(text), size);
        }
        QString result(qsizetype(length), Qt::Uninitialized);
        char16_t *out = reinterpret_cast<char16_t *>(result.data());
        for (quint64 k = 0; k < length; ++k) {
            const char16_t c = char16_t((text[2 * k] << 8) | text[2 * k + 1]);
            // A NUL or a surrogate: the parser's own conversion decides what the text becomes.
            if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
                return viaParserString(offset);
            out[k] = c;
        }
        return result;
    }

    // Whether the parser takes the object, a container with everything it holds. Each object is checked once.
    bool check(quint64 object)
    {
        if (m_checked.empty())
            m_checked.assign(size_t(m_count), false);
        if (m_checked[size_t(object)])
            return true;
        quint64 offset = 0;
        if (!offsetOf(object, offset))
            return false;
        const uchar marker = m_data[offset];
        const int kind = marker >> 4;
        bool good = false;
        if (kind == arrayKind || kind == setKind || kind == dictionaryKind) {
            good = checkContainer(offset);
        } else if (kind == asciiKind || kind == utf16Kind) {
            good = checkString(offset);
        } else if (isBooleanOrShortInteger(offset)) {
            good = true;
        } else {
            good = bool(viaParser(offset));
        }
        if (good)
            m_checked[size_t(object)] = true;
        return good;
    }

    // The Qt value of an object, as the tree-building reader gives it; nothing when the parser would refuse
    // it. Bounded by depth (containers above it) and by a node budget, whatever the file holds.
    std::optional<QVariant> value(quint64 object, int depth, qint64 &budget) const
    {
        if (--budget < 0 || depth > PropertyList::maxNestingDepth)
            return std::nullopt;
        quint64 offset = 0;
        if (!offsetOf(object, offset))
            return std::nullopt;
        const uchar marker = m_data[offset];
        const int kind = marker >> 4;
        if (kind == arrayKind || kind == setKind) {
            if (depth + 1 > PropertyList::maxNestingDepth)
                return std::nullopt;
            quint64 position = 0;
            quint64 refCount = 0;
            if (!referencesAt(offset, position, refCount))
                return std::nullopt;
            QVariantList list;
            list.reserve(qsizetype(std::min<quint64>(refCount, 1 << 16)));
            for (quint64 k = 0; k < refCount; ++k) {
                std::optional<QVariant> element = value(reference(position, k), depth + 1, budget);
                if (!element)
                    return std::nullopt;
                list.append(std::move(*element));
            }
            return list;
        }
        if (kind == dictionaryKind) {
            if (depth + 1 > PropertyList::maxNestingDepth)
                return std::nullopt;
            quint64 position = 0;
            quint64 refCount = 0;
            if (!referencesAt(offset, position, refCount))
                return std::nullopt;
            const quint64 entries = refCount / 2;
            QVariantMap map;
            for (quint64 k = 0; k < entries; ++k) {
                const std::optional<QString> key = keyAt(reference(position, k));
                if (!key)
                    return std::nullopt;
                std::optional<QVariant> item = value(reference(position, entries + k), depth + 1, budget);
                if (!item)
                    return std::nullopt;
                // A key written twice keeps its last value, as in the tree-building reader.
                map.insert(*key, std::move(*item));
            }
            return map;
        }
        if (kind == asciiKind || kind == utf16Kind) {
            std::optional<QString> text = stringAt(offset);
            if (!text)
                return std::nullopt;
            return QVariant(std::move(*text));
        }
        if (kind == simpleKind && (marker == 0x08 || marker == 0x09))
            return QVariant(marker == 0x09);
        if (kind == integerKind && isBooleanOrShortInteger(offset))
            return QVariant(qint64(readBigEndian(m_data + offset + 1, 1 << (marker & 0x0F))));
        return viaParser(offset);
    }

    // A dictionary key's text: keys are strings, NUL-free (BinaryGraphCheck refuses the others).
    std::optional<QString> keyAt(quint64 object) const
    {
        quint64 offset = 0;
        if (!offsetOf(object, offset))
            return std::nullopt;
        const uchar marker = m_data[offset];
        if ((marker >> 4) != asciiKind && (marker >> 4) != utf16Kind)
            return std::nullopt;
        return stringAt(offset);
    }

private:
    // The element count in an object's marker, or in the integer of one to eight bytes after it (marker count
    // 0xF); position is where the contents start. False for a count of another form.
    bool lengthAt(quint64 offset, quint64 &position, quint64 &length) const
    {
        position = offset + 1;
        length = m_data[offset] & 0x0F;
        if (length != 0x0F)
            return true;
        if (position >= m_tableOffset || (m_data[position] >> 4) != integerKind)
            return false;
        const int bytes = 1 << (m_data[position] & 0x0F);
        if (bytes > 8 || position + 1 + quint64(bytes) > m_tableOffset)
            return false;
        length = readBigEndian(m_data + position + 1, bytes);
        position += 1 + quint64(bytes);
        return true;
    }

    bool isBooleanOrShortInteger(quint64 offset) const
    {
        const uchar marker = m_data[offset];
        if (marker == 0x08 || marker == 0x09)
            return true;
        if ((marker >> 4) != integerKind || (marker & 0x0F) > 3)
            return false;
        return offset + 1 + (quint64(1) << (marker & 0x0F)) <= m_tableOffset;
    }

    bool checkString(quint64 offset) const
    {
        quint64 position = 0;
        quint64 length = 0;
        if (!lengthAt(offset, position, length))
            return bool(viaParserString(offset));
        if ((m_data[offset] >> 4) == asciiKind)
            return length <= m_tableOffset - position;
        if (length == 0 || length > (m_tableOffset - position) / 2)
            return false;
        const uchar *text = m_data + position;
        for (quint64 k = 0; k < length; ++k) {
            const char16_t c = char16_t((text[2 * k] << 8) | text[2 * k + 1]);
            if (c == 0 || (c >= 0xD800 && c <= 0xDFFF))
                return bool(viaParserString(offset));
        }
        return true;
    }

    bool checkContainer(quint64 offset)
    {
        quint64 position = 0;
        quint64 refCount = 0;
        if (!referencesAt(offset, position, refCount))
            return false;
        const bool dictionary = (m_data[offset] >> 4) == dictionaryKind;
        const quint64 keys = dictionary ? refCount / 2 : 0;
        for (quint64 k = 0; k < refCount; ++k) {
            const quint64 child = reference(position, k);
            if (child >= m_count)
                return false;
            if (k < keys) {
                if (!checkKey(child))
                    return false;
            } else if (!check(child)) {
                return false;
            }
        }
        return true;
    }

    bool checkKey(quint64 object)
    {
        quint64 offset = 0;
        if (!offsetOf(object, offset))
            return false;
        const int kind = m_data[offset] >> 4;
        return (kind == asciiKind || kind == utf16Kind) && check(object);
    }

    // How many bytes the object says it takes, as far as the objects go.
    quint64 extentAt(quint64 offset) const
    {
        const quint64 available = m_tableOffset - offset;
        const uchar marker = m_data[offset];
        const int kind = marker >> 4;
        const int low = marker & 0x0F;
        quint64 extent = 1;
        switch (kind) {
        case 0x1:
        case 0x2:
        case 0x3:
            extent = 1 + (quint64(1) << low);
            break;
        case 0x8:
            extent = 1 + quint64(low) + 1;
            break;
        case 0x4:
        case 0x5:
        case 0x6:
        case 0x7: {
            const quint64 unit = kind == utf16Kind ? 2 : 1;
            if (low != 0x0F) {
                extent = 1 + quint64(low) * unit;
                break;
            }
            // The count is an integer object of its own; past eight bytes only its last eight count.
            if (available < 2 || (m_data[offset + 1] >> 4) != integerKind)
                return std::min<quint64>(available, 2);
            const quint64 bytes = quint64(1) << (m_data[offset + 1] & 0x0F);
            if (2 + bytes > available)
                return available;
            const int read = int(std::min<quint64>(bytes, 8));
            const quint64 length = readBigEndian(m_data + offset + 2 + bytes - quint64(read), read);
            const quint64 head = 2 + bytes;
            if (length > (available - head) / unit)
                return available;
            extent = head + length * unit;
            break;
        }
        default:
            break;
        }
        return std::min(extent, available);
    }

    // The tree-building reader's value of the object alone, or nothing when it refuses it.
    std::optional<QVariant> viaParser(quint64 offset) const
    {
        const quint64 extent = extentAt(offset);
        if (extent > quint64(std::numeric_limits<int>::max()) - 64)
            return std::nullopt;
        QByteArray document("bplist00");
        document.reserve(qsizetype(headerSize + extent + 1 + trailerSize));
        document.append(reinterpret_cast<const char *>(m_data + offset), qsizetype(extent));
        document.append(char(headerSize));
        const uchar trailer[trailerSize] = {0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        QByteArray tail(reinterpret_cast<const char *>(trailer), qsizetype(trailerSize));
        const quint64 tableOffset = headerSize + extent;
        for (int k = 0; k < 8; ++k)
            tail[24 + k] = char((tableOffset >> (8 * (7 - k))) & 0xFF);
        document.append(tail);
        return PropertyList::readData(document);
    }

    std::optional<QString> viaParserString(quint64 offset) const
    {
        const std::optional<QVariant> text = viaParser(offset);
        if (!text || text->typeId() != QMetaType::QString)
            return std::nullopt;
        return text->toString();
    }

    const uchar *m_data = nullptr;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_root = 0;
    quint64 m_tableOffset = 0;
    std::vector<bool> m_checked;
};

} // namespace BinaryPlist
