/*
 * Cuts one HTTP request head off the front of a connection's buffer and checks it before handing
 * it over. parse() is meant to be called again as bytes arrive: NeedMore keeps what is there, and
 * bytes after a complete head stay for the next call. The accessors then read the header list,
 * which parse() stores with lower-case names.
 */
#include "SampleRequest.h"

#include <QUrl>

namespace {

bool isToken(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

SampleRequest::ParseResult SampleRequest::parse(QByteArray &buffer, SampleRequest &request)
{
    // Tolerate stray empty lines between pipelined requests.
    while (buffer.startsWith("\r\n"))
        buffer.remove(0, 2);

    const qsizetype end = buffer.indexOf("\r\n\r\n");
    // Without the closing blank line the limits are checked on what has arrived so far, otherwise
    // an endless line would be answered with NeedMore for ever.
    if (end < 0) {
        const qsizetype firstLineEnd = buffer.indexOf("\r\n");
        if ((firstLineEnd < 0 ? buffer.size() : firstLineEnd) > maxLineLength)
            return ParseResult::LineTooLong;
        if (buffer.size() > maxHeaderBytes)
            return ParseResult::HeadersTooLarge;
        return ParseResult::NeedMore;
    }
    if (end + 4 > maxHeaderBytes)
        return ParseResult::HeadersTooLarge;

    const QList<QByteArray> lines = buffer.left(end).split('\n');
    // The head is taken off before it is validated, so an Invalid result has consumed it as well.
    buffer.remove(0, end + 4);

    // Filled locally and moved out at the end: request stays unchanged unless the result is
    // Complete.
    SampleRequest parsed;
    const QByteArray requestLine = lines.first().trimmed();
    if (requestLine.size() > maxLineLength)
        return ParseResult::LineTooLong;
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !isToken(parts[0]) || !parts[2].startsWith("HTTP/1."))
        return ParseResult::Invalid;
    parsed.method = parts[0];
    parsed.target = parts[1];
    parsed.version = parts[2];

    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.size() > maxLineLength)
            return ParseResult::LineTooLong;
        const qsizetype colon = line.indexOf(':');
        // A space before the colon is no token character, so "Host : x" is refused.
        if (colon <= 0 || !isToken(line.left(colon)))
            return ParseResult::Invalid;
        parsed.m_headers.append({line.left(colon).toLower(), line.mid(colon + 1).trimmed()});
    }

    // Absolute-form targets ("GET http://host/path") are accepted as proxies send them.
    QUrl url = QUrl::fromEncoded(parsed.target, QUrl::StrictMode);
    if (!url.isValid())
        return ParseResult::Invalid;
    if (!parsed.target.startsWith('/') && url.scheme().isEmpty())
        return ParseResult::Invalid;
    parsed.path = url.path(QUrl::FullyDecoded);
    if (!parsed.path.startsWith(QLatin1Char('/')))
        parsed.path.prepend(QLatin1Char('/'));
    // Kept encoded so that a "%26" inside a value is not taken for a separator between parameters.
    parsed.query = QUrlQuery(url.query(QUrl::FullyEncoded));

    request = std::move(parsed);
    return ParseResult::Complete;
}

QByteArray SampleRequest::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &[key, value] : m_headers) {
        if (key == lower)
            return value;
    }
    return {};
}

bool SampleRequest::keepAlive() const
{
    // HTTP/1.0 closes unless asked to keep the connection, later versions keep it unless asked to
    // close.
    const QByteArray connection = header("connection").toLower();
    if (version == "HTTP/1.0")
        return connection.contains("keep-alive");
    return !connection.contains("close");
}

bool SampleRequest::wantsIcy() const
{
    return header("icy-metadata").trimmed() == "1";
}
