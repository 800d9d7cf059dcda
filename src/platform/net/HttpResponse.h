#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

// The head of an HTTP/1.x response: the status line and the header fields, up to the empty line.
struct HttpResponseHead
{
    // The most a head (status line, fields and the empty line) may hold; a longer one is refused.
    static constexpr qint64 maximumBytes = 64 * 1024;

    int status = 0;
    // Field names in lower case, values without the surrounding white space, in the order received.
    QList<QPair<QByteArray, QByteArray>> fields;

    // The first value of a field, or an empty array.
    QByteArray field(const QByteArray &lowerCaseName) const;
    // Every value of a field, a comma-separated list split into its elements.
    QList<QByteArray> listField(const QByteArray &lowerCaseName) const;

    // Where a complete head ends in `bytes` (the index just past its empty line), or -1 while it is incomplete.
    // Lines end in CR LF; a bare LF is taken as well.
    static qsizetype endOf(const QByteArray &bytes, qsizetype from = 0);
    // Reads a whole head as endOf() delimits it; on failure returns false and says why.
    static bool parse(const QByteArray &bytes, HttpResponseHead *head, QString *error);
};

// Takes the bytes that follow a response head and passes on the body they carry, framed by a length, by the
// chunked transfer coding or by the end of the connection. Since every request says "Connection: close",
// nothing may follow the body: a byte past the announced length, or past the last chunk and its trailer, is
// reported as excess, however late it comes.
class HttpBodyDecoder
{
public:
    enum class Framing
    {
        Length,
        Chunked,
        UntilClose
    };
    enum class Result
    {
        More,      // the body goes on
        Complete,  // the body has ended; anything more would be excess
        Excess,    // bytes past the end of the body
        Malformed, // the chunked framing is broken; see error()
        Stopped    // the sink refused a piece
    };
    // Takes one piece of the body; false stops the decoding.
    using Sink = std::function<bool(const char *data, qint64 size)>;

    // The longest chunk-size line (with its extensions) taken.
    static constexpr qint64 maximumChunkLineBytes = 4096;

    // Reads the framing of a response from its head: a length of -1 for a body that is chunked or ends with
    // the connection. False, with the reason, when the head's framing is contradictory or unknown.
    static bool framingOf(const HttpResponseHead &head, Framing *framing, qint64 *length, QString *error);

    HttpBodyDecoder(Framing framing, qint64 length);

    Result feed(const char *data, qint64 size, const Sink &sink);
    // True when the body is whole, should the connection end now.
    bool isCompleteAtClose() const;
    Framing framing() const { return m_framing; }
    QString error() const { return m_error; }

private:
    enum class Phase
    {
        Data,
        ChunkSize,
        ChunkDataEnd,
        Trailer,
        Done
    };
    Result chunked(const char *data, qint64 size, const Sink &sink);
    bool takeChunkSizeLine();

    Framing m_framing;
    Phase m_phase;
    qint64 m_remaining;
    QByteArray m_line;
    qint64 m_trailerBytes = 0;
    QString m_error;
};
