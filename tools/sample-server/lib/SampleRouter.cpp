/*
 * Turns a parsed request into a SampleReply that says which bytes to send, how fast and with which
 * faults; nothing is sent here. route() works in a fixed order: method, faults that replace the
 * reply, index page, file lookup, parameter checks, then range, ICY metadata, length and pacing.
 * The later steps fill in one reply, and a local helper adds the Connection header last. The track
 * table is loaded by the constructor, while the base URL must be set before absolute redirect and
 * ICY URLs can be built.
 */
#include "SampleRouter.h"

#include "SampleConnection.h"

#include "SampleMp3.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString streamPrefix = QStringLiteral("/stream/");

// Goes by the suffix alone, in any case; the file's contents are not looked at.
QByteArray contentTypeFor(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("mp3"))
        return "audio/mpeg";
    if (suffix == QLatin1String("plist"))
        return "application/x-plist";
    if (suffix == QLatin1String("json"))
        return "application/json";
    if (suffix == QLatin1String("png"))
        return "image/png";
    if (suffix == QLatin1String("html"))
        return "text/html; charset=utf-8";
    if (suffix == QLatin1String("txt"))
        return "text/plain; charset=utf-8";
    return "application/octet-stream";
}

// Double quotes are escaped too, so the result can also stand inside a quoted attribute such as
// href.
QByteArray htmlEscape(const QString &text)
{
    return text.toHtmlEscaped().toUtf8();
}

// A non-negative decimal query value; nullopt when absent, -2 when malformed.
qint64 numberParam(const QUrlQuery &query, const QString &name, qint64 absent)
{
    // The caller's absent value is returned unchecked. It can therefore be -1, which no given
    // number yields: "-1" in the query comes back as -2, as do text and numbers too large for 64
    // bits.
    if (!query.hasQueryItem(name))
        return absent;
    bool ok = false;
    const qint64 value = query.queryItemValue(name).toLongLong(&ok);
    return ok && value >= 0 ? value : -2;
}

// None means the whole file with 200, Satisfiable a 206 and Unsatisfiable a 416. The first and
// last that parseRange() sets count only with Satisfiable.
enum class RangeKind
{
    None,
    Satisfiable,
    Unsatisfiable
};

// A single byte range ("bytes=a-b", "bytes=a-", "bytes=-n"). Several ranges or a malformed one are ignored
// (the whole file is sent), which HTTP allows.
RangeKind parseRange(const QByteArray &header, qint64 size, qint64 &first, qint64 &last)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes=") || value.contains(','))
        return RangeKind::None;
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return RangeKind::None;
    const QByteArray from = spec.left(dash).trimmed();
    const QByteArray to = spec.mid(dash + 1).trimmed();
    bool okFrom = false;
    bool okTo = false;
    // The suffix form asks for the last n bytes: "bytes=-200" of a 1000-byte file gives first 800
    // and last 999.
    if (from.isEmpty()) {
        const qint64 suffix = to.toLongLong(&okTo);
        // toLongLong() accepts a sign, so "bytes=--5" and "bytes=-+5" have to be turned away by
        // hand. A bare "bytes=-" fails the conversion itself.
        if (!okTo || suffix < 0 || to.startsWith('-') || to.startsWith('+'))
            return RangeKind::None;
        if (suffix == 0 || size == 0)
            return RangeKind::Unsatisfiable;
        // A suffix longer than the file means the whole file, not a negative start.
        first = qMax<qint64>(0, size - suffix);
        last = size - 1;
        return RangeKind::Satisfiable;
    }
    // No minus sign can turn up in this part, because the text was split at the first dash.
    first = from.toLongLong(&okFrom);
    if (!okFrom || first < 0 || from.startsWith('+'))
        return RangeKind::None;
    if (to.isEmpty()) {
        last = size - 1;
    } else {
        last = to.toLongLong(&okTo);
        if (!okTo || last < first || to.startsWith('+'))
            return RangeKind::None;
    }
    // This has to come before last is clipped, or a range starting past the end would come out
    // with last below first. It also catches an empty file, where every start is past the end.
    if (first >= size)
        return RangeKind::Unsatisfiable;
    // A range may run past the end: "bytes=900-5000" of 1000 bytes becomes 900-999, which is 100
    // bytes.
    last = qMin(last, size - 1);
    return RangeKind::Satisfiable;
}

} // namespace

SampleRouter::SampleRouter(const QString &contentRoot) : m_root(contentRoot)
{
    // Read once here, so later changes to tracks.json take effect only with a new router.
    loadTracks();
}

void SampleRouter::loadTracks()
{
    // tracks.json, written with the content, names the artist, title and album the ICY metadata announces.
    QFile file(m_root.filePath(QStringLiteral("tracks.json")));
    // The file is optional: without it the table stays empty and trackInfo() makes up names.
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Malformed JSON ends up as an empty object, and so also as an empty table. An entry lacking a
    // field gets an empty string for it.
    const QJsonObject tracks = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = tracks.begin(); it != tracks.end(); ++it) {
        const QJsonObject track = it.value().toObject();
        m_tracks.insert(it.key(), {track.value(QLatin1String("artist")).toString(),
                                   track.value(QLatin1String("title")).toString(),
                                   track.value(QLatin1String("album")).toString()});
    }
}

SampleRouter::TrackInfo SampleRouter::trackInfo(const QString &relative) const
{
    if (const auto it = m_tracks.constFind(relative); it != m_tracks.cend())
        return *it;
    // Used when the table has no entry for the path. The title drops just the last suffix:
    // "book/ch.01.mp3" becomes "ch.01".
    return {QStringLiteral("Harkwell Sample Server"), QFileInfo(relative).completeBaseName(),
            QStringLiteral("Sample Content")};
}

// Maps a path relative to the content root to the canonical path of a readable file, or to
// nullopt, which route() answers with 404 whatever the cause.
std::optional<QString> SampleRouter::resolve(const QString &relative) const
{
    // Refuse anything that could climb out of the content root, before and after resolving links.
    if (relative.isEmpty() || relative.contains(QLatin1Char('\\')) || relative.contains(QChar(0)))
        return std::nullopt;
    // Splitting leaves an empty piece for a leading, trailing or doubled slash, so "/a", "a/" and
    // "a//b" are refused along with the dot pieces.
    for (const QString &piece : relative.split(QLatin1Char('/'))) {
        if (piece.isEmpty() || piece == QLatin1String(".") || piece == QLatin1String(".."))
            return std::nullopt;
    }
    const QFileInfo info(m_root.filePath(relative));
    if (!info.isFile() || !info.isReadable())
        return std::nullopt;
    const QString canonical = info.canonicalFilePath();
    // The file's path has its links resolved, so the root must have them resolved too, or a root
    // reached through a link would match none of its own files. It is empty when the root does not
    // exist.
    const QString root = m_root.canonicalPath();
    // The added slash keeps a sibling out: with root "/srv/content", the path "/srv/content2/x"
    // must not pass.
    if (root.isEmpty() || !canonical.startsWith(root + QLatin1Char('/')))
        return std::nullopt;
    return canonical;
}

// Common base of the replies whose body is made in memory. Content-Length is taken from the body
// here, so the body must be final when it is passed in.
SampleReply SampleRouter::simple(int status, const QByteArray &contentType, const QByteArray &body) const
{
    SampleReply reply;
    reply.status = status;
    reply.fixedBody = body;
    reply.setHeader("Server", "harkwell-sample-server");
    reply.setHeader("Content-Type", contentType);
    reply.setHeader("Content-Length", QByteArray::number(body.size()));
    return reply;
}

// Also used for redirects, whose body is a short page as well. The message may quote the request,
// so it is escaped here and callers pass it raw.
SampleReply SampleRouter::error(int status, const QString &message) const
{
    const QByteArray title = QByteArray::number(status) + ' ' + SampleReply::reasonPhrase(status);
    return simple(status, "text/html; charset=utf-8",
                  "<!DOCTYPE html>\n<html><head><title>" + title + "</title></head><body><h1>" + title +
                      "</h1><p>" + htmlEscape(message) + "</p></body></html>\n");
}

// The tree is walked again for each request, so files added while the server runs show up.
SampleReply SampleRouter::indexPage() const
{
    QByteArray rows;
    QStringList files;
    QDirIterator it(m_root.absolutePath(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(m_root.relativeFilePath(it.next()));
    // The iterator promises no order; sorting keeps the page the same from one request to the
    // next.
    files.sort();
    for (const QString &file : files) {
        // Percent-encoding makes the name a valid path while leaving its slashes as separators: "a
        // b/c#1.mp3" becomes "a%20b/c%231.mp3". The HTML escaping then fits it to the attribute.
        const QByteArray link = htmlEscape(QString::fromLatin1(QUrl::toPercentEncoding(file, "/")));
        rows += "<li><a href=\"/" + link + "\">" + htmlEscape(file) + "</a>";
        if (file.endsWith(QLatin1String(".mp3")))
            rows += " (<a href=\"/stream/" + link + "\">paced stream</a>)";
        rows += "</li>\n";
    }
    return simple(
        200, "text/html; charset=utf-8",
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Harkwell sample content</title>"
        "</head><body><h1>Harkwell sample content</h1><ul>\n" +
            rows + "</ul></body></html>\n");
}

SampleReply SampleRouter::route(const SampleRequest &request) const
{
    const bool head = request.method == "HEAD";
    // Every return goes through this step, and it must come last: the Connection header is derived
    // from closeAfter, which a fault may have set before. It turns closeAfter on when the client
    // wants to close, but never off.
    auto finish = [&](SampleReply reply) {
        reply.headOnly = head;
        if (!request.keepAlive())
            reply.closeAfter = true;
        reply.setHeader("Connection", reply.closeAfter ? "close" : "keep-alive");
        return reply;
    };

    if (!head && request.method != "GET") {
        // Its body, if any, is not read: the connection cannot carry another request.
        SampleReply reply = error(405, QStringLiteral("Only GET and HEAD are served."));
        reply.setHeader("Allow", "GET, HEAD");
        reply.closeAfter = true;
        return finish(reply);
    }
    const QUrlQuery &query = request.query;

    // Faults that replace the whole reply come first, so they work on any path.
    if (query.hasQueryItem(QStringLiteral("redirect"))) {
        const QString target = query.queryItemValue(QStringLiteral("redirect"), QUrl::FullyDecoded);
        const qint64 status = numberParam(query, QStringLiteral("status"), 302);
        // A malformed status arrives as -2 and falls under this check too.
        if (status < 300 || status > 399)
            return finish(error(400, QStringLiteral("status must be 300-399 with redirect")));
        // A local target becomes absolute on this server, while any other text is passed on
        // without being checked as a URL.
        const QByteArray location = target.startsWith(QLatin1Char('/'))
                                        ? m_baseUrl.resolved(QUrl(target)).toEncoded()
                                        : target.toUtf8();
        SampleReply reply = error(int(status), QStringLiteral("Moved to ") + QString::fromUtf8(location));
        reply.setHeader("Location", location);
        return finish(reply);
    }
    // Tested after redirect, which has its own use for the same parameter.
    if (query.hasQueryItem(QStringLiteral("status"))) {
        const qint64 status = numberParam(query, QStringLiteral("status"), 0);
        if (status < 400 || status > 599)
            return finish(error(400, QStringLiteral("status must be 400-599 (300-399 with redirect)")));
        return finish(error(int(status), QStringLiteral("This error was asked for by the request.")));
    }
    if (query.queryItemValue(QStringLiteral("html")) == QLatin1String("1")) {
        return finish(simple(200, "text/html; charset=utf-8",
                             "<!DOCTYPE html>\n<html><head><title>Service unavailable</title></head><body>"
                             "<h1>Sorry</h1><p>The file you asked for is not available right now. Please try "
                             "again later.</p></body></html>\n"));
    }

    if (request.path == QLatin1String("/"))
        return finish(indexPage());

    // Both forms lead to the same relative path: "/stream/a/b.mp3" and "/a/b.mp3" give "a/b.mp3".
    // Only the pacing and the right to loop differ.
    const bool paced = request.path.startsWith(streamPrefix);
    const QString relative = request.path.mid(paced ? streamPrefix.size() : 1);
    const std::optional<QString> filePath = resolve(relative);
    if (!filePath)
        return finish(error(404, QStringLiteral("No such file: ") + request.path));

    // For the parameters that default to -1, that value means "not asked for", and -2 marks a
    // malformed number.
    const qint64 stallAfter = numberParam(query, QStringLiteral("stallAfter"), -1);
    const qint64 dropAfter = numberParam(query, QStringLiteral("dropAfter"), -1);
    const qint64 stallEvery = numberParam(query, QStringLiteral("stallEvery"), -1);
    const qint64 stallFor = numberParam(query, QStringLiteral("stallFor"), 2000);
    const qint64 rate = numberParam(query, QStringLiteral("rate"), 0);
    const qint64 claimedLength = numberParam(query, QStringLiteral("length"), -1);
    const qint64 metaInterval = numberParam(query, QStringLiteral("metaint"), defaultMetaInterval);
    const qint64 icyEvery = numberParam(query, QStringLiteral("icyEvery"), defaultIcyEvery);
    const std::optional<SampleIcy::Fault> icyFault =
        SampleIcy::faultFromName(query.queryItemValue(QStringLiteral("icyFault")));
    const bool loop = query.queryItemValue(QStringLiteral("loop")) == QLatin1String("1");
    // Zero is refused where it would be a step width: with a metaInterval of 0 the loop that adds
    // up the ICY blocks below would not advance.
    if (stallEvery == -2 || stallEvery == 0 || stallFor < 0 || stallFor > SampleConnection::stallLimitMs ||
        stallAfter == -2 || dropAfter == -2 || rate == -2 || claimedLength == -2 || metaInterval < 1 ||
        metaInterval > 1 << 20 || icyEvery < 1 || !icyFault)
        return finish(error(400, QStringLiteral("Malformed fault parameter.")));
    if (loop && !paced)
        return finish(error(400, QStringLiteral("loop=1 is for /stream/ paths.")));

    SampleReply reply;
    reply.filePath = *filePath;
    reply.setHeader("Server", "harkwell-sample-server");
    reply.setHeader("Content-Type", contentTypeFor(*filePath));
    const qint64 size = QFileInfo(*filePath).size();
    reply.start = 0;
    reply.end = size;

    SampleMp3 mp3;
    // Plain downloads skip this read of the file. Since loop is accepted on paced paths only, the
    // audio start used below has been looked up by then.
    if (paced || request.wantsIcy())
        mp3 = SampleMp3::inspect(*filePath);
    if (loop) {
        // As a radio sends it: audio frames only, without the file's tag and encoder header frame.
        reply.loop = true;
        reply.loopStart = mp3.audioStart();
        // If no MP3 frame was found the audio start is 0, and the whole file is repeated.
        reply.start = mp3.audioStart();
        reply.closeAfter = true;
        reply.logNote += QStringLiteral(" loop");
    } else {
        // Ranges apply to paced streams too, but not to a loop, which has no end to measure them
        // against.
        reply.setHeader("Accept-Ranges", "bytes");
        const QByteArray rangeHeader = request.header("range");
        qint64 first = 0;
        qint64 last = 0;
        switch (rangeHeader.isEmpty() ? RangeKind::None : parseRange(rangeHeader, size, first, last)) {
        case RangeKind::Unsatisfiable: {
            SampleReply refused = error(416, QStringLiteral("The range is outside the file."));
            refused.setHeader("Content-Range", "bytes */" + QByteArray::number(size));
            return finish(refused);
        }
        case RangeKind::Satisfiable:
            reply.status = 206;
            reply.start = first;
            // HTTP names the last byte, whereas end is one past it: "bytes=0-99" gives end 100 and
            // a body of 100 bytes.
            reply.end = last + 1;
            reply.setHeader("Content-Range", "bytes " + QByteArray::number(first) + '-' +
                                                 QByteArray::number(last) + '/' + QByteArray::number(size));
            reply.logNote += QStringLiteral(" range=%1-%2").arg(first).arg(last);
            break;
        case RangeKind::None:
            break;
        }
    }

    qint64 bodyLength = reply.end - reply.start;
    if (request.wantsIcy()) {
        const TrackInfo track = trackInfo(relative);
        reply.metaInterval = metaInterval;
        // The last argument is a distance in audio bytes: with the defaults, 16000 * 4 = 64000.
        reply.icy.emplace(track.artist, track.title, track.album,
                          m_baseUrl.resolved(QUrl(request.path)).toString(), *icyFault,
                          metaInterval * icyEvery);
        reply.setHeader("icy-metaint", QByteArray::number(metaInterval));
        reply.setHeader("icy-name", track.album.toUtf8());
        reply.setHeader("icy-description", (track.title + QStringLiteral(" by ") + track.artist).toUtf8());
        reply.setHeader("icy-genre", "Audiobook");
        if (mp3.isValid())
            reply.setHeader("icy-br", QByteArray::number(mp3.bitRate() / 1000));
        // The body holds the metadata blocks too; their sizes are known in advance.
        for (qint64 position = reply.start + metaInterval, previous = -1; position <= reply.end;
             previous = position, position += metaInterval)
            bodyLength += reply.icy->block(position, previous).size();
        reply.logNote += QStringLiteral(" icy");
        if (*icyFault != SampleIcy::Fault::None)
            reply.logNote += QStringLiteral(" icyFault=") + query.queryItemValue(QStringLiteral("icyFault"));
    }

    // A loop has no length to announce. A claimed length replaces the computed one, even when it
    // is 0.
    if (!loop)
        reply.setHeader("Content-Length",
                        QByteArray::number(claimedLength >= 0 ? claimedLength : bodyLength));
    if (claimedLength >= 0) {
        // With a length that may not match the body, the client could not tell where a next reply
        // begins.
        reply.closeAfter = true;
        reply.logNote += QStringLiteral(" length=%1 (true %2)").arg(claimedLength).arg(bodyLength);
    }

    // An explicit rate wins over real time and leaves burstBytes at 0. Since absent also reads as
    // 0, rate=0 changes nothing.
    if (rate > 0) {
        reply.bytesPerSecond = rate;
        reply.logNote += QStringLiteral(" rate=%1").arg(rate);
    } else if (paced) {
        // As a radio server does: a second's worth at once to fill the client's buffer, then real time.
        reply.bytesPerSecond = mp3.isValid() ? mp3.bytesPerSecond() : 16000;
        reply.burstBytes = reply.bytesPerSecond;
        reply.logNote += QStringLiteral(" paced=%1B/s").arg(reply.bytesPerSecond);
    }
    // 0 is a valid value here, unlike for stallEvery: the head goes out but none of the body.
    if (stallAfter >= 0) {
        reply.stallAfter = stallAfter;
        reply.logNote += QStringLiteral(" stallAfter=%1").arg(stallAfter);
    }
    if (stallEvery > 0) {
        reply.stallEvery = stallEvery;
        reply.stallForMs = int(stallFor);
        reply.logNote += QStringLiteral(" stallEvery=%1 stallFor=%2ms").arg(stallEvery).arg(stallFor);
    }
    if (dropAfter >= 0) {
        reply.dropAfter = dropAfter;
        // Set before finish() runs, so the head already announces "Connection: close".
        reply.closeAfter = true;
        reply.logNote += QStringLiteral(" dropAfter=%1").arg(dropAfter);
    }
    return finish(reply);
}
