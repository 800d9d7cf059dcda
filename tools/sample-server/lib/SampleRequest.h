#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

// One HTTP request as read from a connection. parse() reads at most the limits below, so a client cannot make
// the server buffer an endless request line or header block.
class SampleRequest
{
public:
    static constexpr qsizetype maxLineLength = 4096;
    static constexpr qsizetype maxHeaderBytes = 8192;

    enum class ParseResult
    {
        NeedMore,
        Complete,
        Invalid,
        LineTooLong,
        HeadersTooLarge
    };

    // Takes one complete request head off the front of buffer when there is one.
    static ParseResult parse(QByteArray &buffer, SampleRequest &request);

    QByteArray method;
    QByteArray target; // as sent, percent-encoded
    QByteArray version;
    QString path; // decoded path, always starting with "/"
    QUrlQuery query;

    QByteArray header(const QByteArray &name) const; // case-insensitive; empty when absent
    bool keepAlive() const;
    bool wantsIcy() const;

private:
    QList<QPair<QByteArray, QByteArray>> m_headers; // names in lower case
};
