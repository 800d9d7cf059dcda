#pragma once

#include <QObject>
#include <QUrl>
#include <memory>

class QTcpServer;
class SampleRouter;

// HTTP/1.1 server of the sample content, on 127.0.0.1 only.
//
// Paths (relative to the content root; ".." and links out of the root are refused with 404):
//   /                      an HTML index of every file, with links to the files and their paced streams
//   /ListAlbum.plist       the sample catalogue
//   /<path>                a file at full speed: Content-Length, Content-Type (audio/mpeg for .mp3),
//                          Accept-Ranges; "Range: bytes=a-b", "a-" or "-n" gives 206 with Content-Range, a
//                          range starting past the end gives 416 with "Content-Range: bytes */size"; several
//                          ranges or a malformed one are ignored (200, whole file)
//   /stream/<path>         the same file sent at its real-time rate (the bit rate of its first MP3 frame),
//   after
//                          a one-second burst, as a radio server sends
//   /stream/<path>?loop=1  a live stream: the file's audio frames (no tag, no encoder header frame) again and
//                          again without end, no Content-Length, no ranges
//
// ICY: a request with "Icy-MetaData: 1" gets "icy-metaint", "icy-name", "icy-description", "icy-genre",
// "icy-br" headers and a metadata block after every metaint audio bytes. The first block of a reply carries
// StreamTitle='<author> - <track> - <book>';StreamUrl='<url>'; (names from tracks.json in the content root);
// the title changes every icyEvery blocks ("<track> (part 2)", ...), other blocks are the empty block (one 0
// byte). Content-Length then counts the blocks too. Without the header the body is the plain file bytes.
//
// Query parameters, per request (all paths; the first three replace the reply):
//   redirect=<target>   302 (or status=3xx) with Location: <target>; a target starting with "/" is made
//                       absolute on this server, anything else (file:///etc/passwd) is sent as it stands
//   status=<400-599>    that status with a short HTML body
//   html=1              200 with Content-Type text/html and an HTML error page instead of the file
//   stallAfter=<N>      send N body bytes, then nothing; the connection stays open (closed after 2 minutes)
//   dropAfter=<N>       send N body bytes, then close the connection
//   stallEvery=<N>      after every N body bytes, send nothing for stallFor milliseconds (default 2000, at
//                       most 2 minutes), then go on at the same rate; the connection stays open
//   rate=<N>            send at N bytes per second (no burst); overrides the real-time rate of /stream/
//   length=<N>          claim Content-Length N whatever the body is; the true body is sent, then the
//                       connection closes
//   metaint=<N>         ICY metadata interval in bytes (default 16000)
//   icyEvery=<N>        ICY blocks per title change (default 4)
//   icyFault=<name>     hostile ICY blocks: maxlen (length byte 255 in every block), equals (title holds
//   "="),
//                       semicolon (title holds ";"), quotes (single and double quotes in artist and title),
//                       binary (bytes that are not UTF-8)
// A malformed parameter value gives 400. Methods other than GET and HEAD give 405.
//
// Limits: a request line or header line over 4 KiB gives 414, a header block over 8 KiB gives 431, a request
// that is not HTTP/1.x gives 400, each followed by closing the connection. A connection that has not sent a
// whole request within idleTimeout() of opening or of its last reply is closed. Each request is logged on one
// line (category "harkwell.sampleserver").
class SampleServer : public QObject
{
    Q_OBJECT

public:
    static constexpr int defaultIdleTimeoutMs = 15000;

    explicit SampleServer(const QString &contentRoot, QObject *parent = nullptr);
    ~SampleServer() override;

    // Listens on 127.0.0.1; port 0 picks a free port.
    bool listen(quint16 port = 0);
    quint16 port() const;
    QString errorString() const;

    // http://127.0.0.1:<port><path>; path starts with "/" and may carry a query.
    QUrl url(const QString &path) const;
    QString contentRoot() const;

    int idleTimeout() const { return m_idleTimeoutMs; }
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }

    int openConnections() const { return m_openConnections; }
    // The stallEvery pauses begun so far, over all connections.
    int stallsMade() const { return m_stallsMade; }

signals:
    void connectionClosed();

private:
    void acceptConnections();

    QTcpServer *m_server;
    std::unique_ptr<SampleRouter> m_router;
    int m_idleTimeoutMs = defaultIdleTimeoutMs;
    int m_openConnections = 0;
    int m_stallsMade = 0;
};
