/*
 * Builds the text side of an HTTP reply: the status line, the header lines and the blank line that
 * ends the head. Headers are kept in a list, so they go out in the order they were first set, and
 * setting one again replaces its value in place. The body is not touched here; whoever sends the
 * reply writes it after head().
 */
#include "SampleReply.h"

QByteArray SampleReply::reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 410:
        return "Gone";
    case 414:
        return "URI Too Long";
    case 416:
        return "Range Not Satisfiable";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        // Codes without a phrase of their own still get a valid status line: 399 becomes "399
        // Other" and 599 becomes "599 Error".
        return status < 400 ? "Other" : "Error";
    }
}

void SampleReply::setHeader(const QByteArray &name, const QByteArray &value)
{
    // Names match whatever their case, so a header set twice is never sent twice; the spelling of
    // the first call stays.
    for (auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0) {
            header.second = value;
            return;
        }
    }
    headers.append({name, value});
}

QByteArray SampleReply::head() const
{
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto &[name, value] : headers)
        text += name + ": " + value + "\r\n";
    text += "\r\n";
    return text;
}
