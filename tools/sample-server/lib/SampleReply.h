#pragma once

#include "SampleIcy.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

// Everything a connection needs to send one reply: the head, and either a small fixed body or a slice of a
// file, with ICY blocks woven in, a sending rate and the faults that cut the body short.
struct SampleReply
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool headOnly = false;   // HEAD: the head as for GET, no body
    bool closeAfter = false; // close the connection once the body is sent
    QByteArray fixedBody;    // used when filePath is empty

    QString filePath;
    qint64 start = 0;  // first byte of the file sent
    qint64 end = 0;    // one past the last byte sent
    bool loop = false; // after end, go on from loopStart without end
    qint64 loopStart = 0;

    std::optional<SampleIcy> icy;
    qint64 metaInterval = 0; // audio bytes between two ICY blocks

    qint64 bytesPerSecond = 0; // 0: as fast as the client reads
    qint64 burstBytes = 0;     // sent at once before the rate applies
    qint64 stallAfter = -1;    // body bytes after which nothing more is sent; the connection stays open
    qint64 dropAfter = -1;     // body bytes after which the connection is closed
    qint64 stallEvery = -1;    // after each this many body bytes, nothing is sent for stallForMs
    int stallForMs = 0;

    QString logNote; // extra words for the request's log line

    QByteArray head() const;
    void setHeader(const QByteArray &name, const QByteArray &value);
    static QByteArray reasonPhrase(int status);
};
