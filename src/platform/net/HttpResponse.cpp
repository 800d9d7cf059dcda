/*
 * Turns the bytes of an HTTP/1.x response into a status, header fields and a body free of its
 * framing. endOf() locates the end of the head, parse() splits the head into fields, and
 * framingOf() derives from them how the body is delimited. That framing and length construct a
 * decoder, whose feed() hands payload bytes to a sink as they come and keeps none of them. Its
 * phase, remaining count and partial line persist between calls, so the input may be cut at any
 * byte.
 */
#include "HttpResponse.h"

#include <cstring>

namespace {

// Compares with ASCII directly, so the locale has no say and a negative char is simply not a
// digit.
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The -1 for any other character is what ends the run of digits in takeChunkSizeLine().
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c))
        return true;
    // strchr also finds the terminating zero of its string, so a NUL byte would pass as a token
    // character without the second test.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

bool isWhiteSpace(char c)
{
    return c == ' ' || c == '\t';
}

// Visible characters, white space and anything past ASCII; no other control character.
bool isFieldText(const QByteArray &text)
{
    for (const char c : text) {
        // Where char is signed, bytes past ASCII are negative and would fail the test for values
        // below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f)
            return false;
    }
    return true;
}

QByteArray trimmedWhiteSpace(const QByteArray &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isWhiteSpace(text.at(begin)))
        ++begin;
    while (end > begin && isWhiteSpace(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Expects the line without its line end. In "HTTP/1.1 200 OK" the minor version is at index 7, the
// space at 8 and the status at 9 to 11, hence the minimum of 12 characters.
bool parseStatusLine(const QByteArray &line, int *status)
{
    // HTTP/1.x SP 3DIGIT [SP reason]
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || !isDigit(line.at(7)) || line.at(8) != ' ')
        return false;
    if (!isDigit(line.at(9)) || !isDigit(line.at(10)) || !isDigit(line.at(11)))
        return false;
    // Refuses a fourth digit, as in "HTTP/1.1 2000"; a line that stops after the status is
    // accepted.
    if (line.size() > 12 && line.at(12) != ' ')
        return false;
    if (!isFieldText(line.mid(12)))
        return false;
    *status = (line.at(9) - '0') * 100 + (line.at(10) - '0') * 10 + (line.at(11) - '0');
    // Three digits can still spell a number such as 099, which is no status; 100 to 999 pass.
    return *status >= 100;
}

} // namespace

// Gives the first match only. An absent field and one with an empty value both come back empty, so
// presence has to be tested on the fields themselves, as framingOf() does.
QByteArray HttpResponseHead::field(const QByteArray &lowerCaseName) const
{
    for (const auto &[name, value] : fields) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

// Merges repeated fields and comma lists in order: two lines with 5 and one line "5, 5" both give
// two elements. Empty elements are dropped, so a field that is present can still give an empty
// list.
QList<QByteArray> HttpResponseHead::listField(const QByteArray &lowerCaseName) const
{
    QList<QByteArray> elements;
    for (const auto &[name, value] : fields) {
        if (name != lowerCaseName)
            continue;
        for (const QByteArray &element : value.split(',')) {
            const QByteArray trimmed = trimmedWhiteSpace(element);
            if (!trimmed.isEmpty())
                elements.append(trimmed);
        }
    }
    return elements;
}

// Returns the index just past the empty line, or -1 while it has not arrived. If the earlier bytes
// ended in "\n\r" and `from` is their size, the line feed sits at from - 2, which is why the
// search steps back by two.
qsizetype HttpResponseHead::endOf(const QByteArray &bytes, qsizetype from)
{
    // The line feed that ends the last field line may sit just before `from`.
    qsizetype i = qMax<qsizetype>(0, from - 2);
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    while (i < size) {
        const void *found = std::memchr(data + i, '\n', size_t(size - i));
        if (!found)
            return -1;
        i = static_cast<const char *>(found) - data;
        if (i + 1 < size && data[i + 1] == '\n')
            return i + 2;
        if (i + 2 < size && data[i + 1] == '\r' && data[i + 2] == '\n')
            return i + 3;
        ++i;
    }
    return -1;
}

// The head is usable only after true: a failure part way leaves the fields read so far in it.
bool HttpResponseHead::parse(const QByteArray &bytes, HttpResponseHead *head, QString *error)
{
    QList<QByteArray> lines = bytes.split('\n');
    // The split leaves the empty line and an empty piece after its line feed.
    while (!lines.isEmpty() && (lines.last().isEmpty() || lines.last() == "\r"))
        lines.removeLast();
    // Only one carriage return is removed; a further one stays in the text and is refused there as
    // a control character.
    for (QByteArray &line : lines) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    head->fields.clear();
    if (lines.isEmpty() || !parseStatusLine(lines.first(), &head->status)) {
        *error = QStringLiteral("malformed status line \"%1\"")
                     .arg(QString::fromLatin1(lines.value(0).left(80).toPercentEncoding(" /.:")));
        return false;
    }
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // A line starting with white space would continue the previous value; it is refused rather
        // than joined.
        if (!line.isEmpty() && isWhiteSpace(line.at(0))) {
            *error = QStringLiteral("folded header line");
            return false;
        }
        const qsizetype colon = line.indexOf(':');
        // Rules out both a missing colon (-1) and an empty name (0). White space before the colon
        // fails as well, since it is no token character.
        bool valid = colon > 0;
        for (qsizetype k = 0; valid && k < colon; ++k)
            valid = isTokenChar(line.at(k));
        const QByteArray value = valid ? trimmedWhiteSpace(line.mid(colon + 1)) : QByteArray();
        if (!valid || !isFieldText(value)) {
            *error = QStringLiteral("malformed header line \"%1\"")
                         .arg(QString::fromLatin1(line.left(80).toPercentEncoding(" /.:")));
            return false;
        }
        // Names are stored in lower case because field() and listField() compare them exactly.
        head->fields.append({line.left(colon).toLower(), value});
    }
    return true;
}

bool HttpBodyDecoder::framingOf(const HttpResponseHead &head, Framing *framing, qint64 *length, QString *error)
{
    *framing = Framing::Length;
    *length = 0;
    // No body, whatever the fields say.
    if (head.status < 200 || head.status == 204 || head.status == 304)
        return true;
    bool hasCoding = false;
    bool hasLength = false;
    for (const auto &field : head.fields) {
        hasCoding = hasCoding || field.first == "transfer-encoding";
        hasLength = hasLength || field.first == "content-length";
    }
    // The two fields could place the end of the body differently, so neither is preferred.
    if (hasCoding && hasLength) {
        *error = QStringLiteral("both Transfer-Encoding and Content-Length");
        return false;
    }
    if (hasCoding) {
        const QList<QByteArray> codings = head.listField("transfer-encoding");
        // A list such as "gzip, chunked" fails on its size, and so does an empty field.
        if (codings.size() != 1 || codings.first().toLower() != "chunked") {
            *error = QStringLiteral("unsupported transfer coding \"%1\"")
                         .arg(QString::fromLatin1(head.field("transfer-encoding").left(80)));
            return false;
        }
        *framing = Framing::Chunked;
        *length = -1;
        return true;
    }
    if (!hasLength) {
        *framing = Framing::UntilClose;
        *length = -1;
        return true;
    }
    // Repeated fields, or a list, are taken only when every value is the same.
    const QList<QByteArray> values = head.listField("content-length");
    bool valid = !values.isEmpty();
    for (const QByteArray &value : values) {
        // Eighteen digits always fit in a qint64, so toLongLong() below cannot overflow. The digit
        // test also refuses a sign.
        valid = valid && value.size() <= 18;
        for (const char c : value)
            valid = valid && isDigit(c);
    }
    if (!valid) {
        *error = QStringLiteral("malformed Content-Length \"%1\"")
                     .arg(QString::fromLatin1(head.field("content-length").left(80)));
        return false;
    }
    for (const QByteArray &value : values) {
        // Compares numbers, not text, so "5, 05" agrees.
        if (value.toLongLong() != values.first().toLongLong()) {
            *error = QStringLiteral("conflicting Content-Length values");
            return false;
        }
    }
    *length = values.first().toLongLong();
    return true;
}

HttpBodyDecoder::HttpBodyDecoder(Framing framing, qint64 length)
    : m_framing(framing), m_phase(framing == Framing::Chunked ? Phase::ChunkSize : Phase::Data),
      m_remaining(qMax<qint64>(0, length))
{
    // An empty body is done before any byte arrives; otherwise feed() would wait for data that
    // never comes.
    if (framing == Framing::Length && m_remaining == 0)
        m_phase = Phase::Done;
}

// Closing the connection is itself the end mark for UntilClose; the other framings must have
// reached their own end.
bool HttpBodyDecoder::isCompleteAtClose() const
{
    return m_framing == Framing::UntilClose || m_phase == Phase::Done;
}

// After Stopped the counters do not include the refused block, so the decoder cannot be fed
// further.
HttpBodyDecoder::Result HttpBodyDecoder::feed(const char *data, qint64 size, const Sink &sink)
{
    switch (m_framing) {
    case Framing::UntilClose:
        if (size > 0 && !sink(data, size))
            return Result::Stopped;
        return Result::More;
    case Framing::Length: {
        if (m_phase == Phase::Done)
            return size > 0 ? Result::Excess : Result::Complete;
        const qint64 take = qMin(size, m_remaining);
        if (take > 0 && !sink(data, take))
            return Result::Stopped;
        m_remaining -= take;
        if (m_remaining > 0)
            return Result::More;
        m_phase = Phase::Done;
        // With a length of 5, "helloXY" gives the sink "hello" and returns Excess: the body has
        // been delivered whole by then.
        return size > take ? Result::Excess : Result::Complete;
    }
    case Framing::Chunked:
        return chunked(data, size, sink);
    }
    return Result::More;
}

// Works on the line gathered in m_line, without its line feed. "1a;x=1" gives 1 * 16 + 10 = 26,
// and the extension after the semicolon is ignored.
bool HttpBodyDecoder::takeChunkSizeLine()
{
    if (m_line.endsWith('\r'))
        m_line.chop(1);
    qsizetype i = 0;
    qint64 size = 0;
    while (i < m_line.size() && hexValue(m_line.at(i)) >= 0) {
        // Fifteen hex digits are far beyond any body taken.
        if (i >= 15) {
            // Fifteen digits reach at most 2^60 - 1, so the sum cannot overflow. Leading zeros
            // count as digits too.
            m_error = QStringLiteral("chunk size too large");
            return false;
        }
        size = size * 16 + hexValue(m_line.at(i));
        ++i;
    }
    const bool hasDigits = i > 0;
    while (i < m_line.size() && isWhiteSpace(m_line.at(i)))
        ++i;
    if (!hasDigits || (i < m_line.size() && m_line.at(i) != ';')) {
        m_error = QStringLiteral("malformed chunk size \"%1\"")
                      .arg(QString::fromLatin1(m_line.left(40).toPercentEncoding(" ;=")));
        return false;
    }
    // The line end after the chunk data is also gathered in m_line, which must therefore start
    // empty.
    m_line.clear();
    m_remaining = size;
    m_phase = size == 0 ? Phase::Trailer : Phase::Data;
    return true;
}

// For "5\r\nhello\r\n0\r\n\r\n" the phases run ChunkSize, Data, ChunkDataEnd, ChunkSize, Trailer,
// Done. Each pass consumes at least one byte, so the loop ends.
HttpBodyDecoder::Result HttpBodyDecoder::chunked(const char *data, qint64 size, const Sink &sink)
{
    while (size > 0) {
        switch (m_phase) {
        case Phase::ChunkSize:
        case Phase::Trailer: {
            const void *found = std::memchr(data, '\n', size_t(size));
            const qint64 piece = found ? static_cast<const char *>(found) - data : size;
            // Checked before appending, so a line without an end cannot grow m_line past the
            // limit.
            if (m_phase == Phase::ChunkSize && m_line.size() + piece > maximumChunkLineBytes) {
                m_error = QStringLiteral("chunk-size line over %1 bytes").arg(maximumChunkLineBytes);
                return Result::Malformed;
            }
            if (m_phase == Phase::Trailer) {
                // Counted over the whole trailer, since m_line is emptied after each line and
                // would not bound their number.
                m_trailerBytes += piece + (found ? 1 : 0);
                if (m_trailerBytes > HttpResponseHead::maximumBytes) {
                    m_error = QStringLiteral("trailer over %1 bytes").arg(HttpResponseHead::maximumBytes);
                    return Result::Malformed;
                }
            }
            m_line.append(data, piece);
            // The partial line stays in m_line and the next feed continues it.
            if (!found)
                return Result::More;
            data += piece + 1;
            size -= piece + 1;
            if (m_phase == Phase::ChunkSize) {
                if (!takeChunkSizeLine())
                    return Result::Malformed;
            } else {
                // Trailer fields are not used; the empty line ends the body.
                if (m_line.isEmpty() || m_line == "\r")
                    m_phase = Phase::Done;
                m_line.clear();
            }
            break;
        }
        case Phase::Data: {
            const qint64 take = qMin(size, m_remaining);
            if (!sink(data, take))
                return Result::Stopped;
            data += take;
            size -= take;
            m_remaining -= take;
            if (m_remaining == 0)
                m_phase = Phase::ChunkDataEnd;
            break;
        }
        // Accepts "\r\n" or a bare line feed. A carriage return is parked in m_line, so the pair
        // may be split between two feeds.
        case Phase::ChunkDataEnd: {
            const char c = *data;
            ++data;
            --size;
            if (c == '\n' && (m_line.isEmpty() || m_line == "\r")) {
                m_line.clear();
                m_phase = Phase::ChunkSize;
            } else if (c == '\r' && m_line.isEmpty()) {
                m_line = "\r";
            } else {
                m_error = QStringLiteral("no line end after a chunk");
                return Result::Malformed;
            }
            break;
        }
        case Phase::Done:
            return Result::Excess;
        }
    }
    // All input is consumed here; running out of it in any phase but Done means the body is still
    // open.
    return m_phase == Phase::Done ? Result::Complete : Result::More;
}
