#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class DestinationFile;
class HttpBodyDecoder;
class QAbstractSocket;
class QTimer;

// One HTTP GET, over a connection of its own (HTTP/1.1 on a TCP or TLS socket, "Connection: close"), so that
// the framing of the body is read here and not cut to length by a library. The body goes to a destination
// file through a temporary file beside it, which replaces the destination only when the whole body has
// arrived, has been synced to disk (on a worker thread) and the request succeeded; a failed or cancelled
// request leaves nothing at the destination. No symbolic link below the destination root is followed (see
// DestinationFile). Without a destination the body is kept in memory. The body is written on a worker thread,
// beside the reading of the socket; the socket is read only while less than writeAheadBytes wait for the disk,
// through a bounded read buffer, so a server sending faster than the disk takes it cannot fill memory.
//
// A request fails when no data arrives for timeOutSeconds() (connecting included); when the host cannot be
// reached or the TLS handshake fails (the peer is verified against the system's certificates and the URL's
// host name); on a malformed response (status line, header fields over HttpResponseHead::maximumBytes,
// contradictory or unknown framing, broken chunks), as ConnectionFailed; on any HTTP status outside 2xx; on
// more than maximumRedirects redirects; on a redirect to anything but HTTP(S), or from HTTPS to plain HTTP
// (as an HTTP status failure); on a refused content type; on a body shorter than announced or a chunked body
// cut before its last chunk (Incomplete); on a body longer than announced, or bytes after the last chunk
// (TooLarge), whether they come with the end of the body or later; and on a body without a length that passes
// maximumBodyBytes(). A server that keeps the connection open after a whole body gets lingerMs to close it or
// send more; then the body counts as complete. A request is never retried or resumed.
//
// The connection and the request's state live on the thread that owns the request (only the writes to the
// file and the sync run on workers); callbacks and signals arrive there, never from inside
// startAsynchronous(). A request runs once.
class HttpRequest : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Ready,
        Executing,
        Finished,
        Failed
    };
    enum class Error
    {
        None,
        InvalidUrl,
        ConnectionFailed,
        TimedOut,
        Cancelled,
        HttpStatus,
        RefusedContentType,
        Incomplete,
        FileWrite,
        TooLarge,
        TooManyRedirects,
        RefusedPath
    };
    using Callback = std::function<void(HttpRequest *)>;
    // Bytes received over the announced length, from 0.0 to 1.0; not called when no length was announced.
    using ProgressCallback = std::function<void(HttpRequest *, double)>;

    static constexpr double defaultTimeOutSeconds = 10.0;
    static constexpr qint64 defaultMaximumBodyBytes = qint64(2) << 30;
    // How much of a reply the socket holds at most before it is read.
    static constexpr qint64 readBufferBytes = 1 << 20;
    // How much of the body may wait for the disk; the socket is not read while more does.
    static constexpr qint64 writeAheadBytes = 2 << 20;
    // Redirects followed at most; the next one fails the request.
    static constexpr int maximumRedirects = 20;
    // How long a connection may stay open, silent, after the whole body has arrived.
    static constexpr int lingerMs = 1000;

    explicit HttpRequest(const QUrl &url, QObject *parent = nullptr);
    // A request destroyed while it runs is aborted without any callback.
    ~HttpRequest() override;

    QUrl url() const { return m_url; }

    QString downloadDestinationPath() const { return m_destination; }
    void setDownloadDestinationPath(const QString &path) { m_destination = path; }
    // The folder below which no symbolic link is followed on the way to the destination; by default the
    // destination's own folder.
    QString destinationRoot() const { return m_destinationRoot; }
    void setDestinationRoot(const QString &folder) { m_destinationRoot = folder; }
    // The most a body without an announced length may hold; a longer one fails as TooLarge.
    qint64 maximumBodyBytes() const { return m_maximumBodyBytes; }
    void setMaximumBodyBytes(qint64 bytes) { m_maximumBodyBytes = bytes; }
    double timeOutSeconds() const { return m_timeOutSeconds; }
    void setTimeOutSeconds(double seconds) { m_timeOutSeconds = seconds; }
    // Content types (compared without parameters, case-insensitively) that make the request fail, for
    // example an HTML error page served with status 200 where a file was expected.
    QStringList refusedContentTypes() const { return m_refusedContentTypes; }
    void setRefusedContentTypes(const QStringList &types);
    // The User-Agent header the request sends; none when empty (the default).
    QByteArray userAgent() const { return m_userAgent; }
    void setUserAgent(const QByteArray &agent) { m_userAgent = agent; }

    void setDidFinishCallback(Callback callback) { m_didFinish = std::move(callback); }
    void setDidFailCallback(Callback callback) { m_didFail = std::move(callback); }
    void setDownloadProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    void clearCallbacks();

    void startAsynchronous();
    // Stops a request that has not ended: it fails with Error::Cancelled (the failure callback runs unless
    // the callbacks were cleared first). Does nothing once the request has ended.
    void cancel();

    State state() const { return m_state; }
    bool isExecuting() const { return m_state == State::Executing; }
    // Between transferFinished() and the end of the request.
    bool isCommitting() const { return m_committing; }
    bool hasEnded() const { return m_state == State::Finished || m_state == State::Failed; }
    Error error() const { return m_error; }
    QString errorString() const { return m_errorString; }

    int responseStatusCode() const { return m_statusCode; }
    qint64 totalBytesRead() const { return m_bytesRead; }
    // The length the server announced, or -1.
    qint64 contentLength() const { return m_contentLength; }
    double progress() const;
    // The body, when the request has no destination.
    QByteArray responseData() const { return m_data; }

    // Stops the connection at once, without a callback; the request never ends. For a teardown that must
    // not call back into objects being destroyed.
    void abandonReply();

signals:
    void progressChanged(double progress);
    void requestFinished(HttpRequest *request);
    void requestFailed(HttpRequest *request);
    // The whole body has arrived and the connection is released; the request still runs until its file is on
    // the disk and in place. Not emitted by a request without a destination.
    void transferFinished(HttpRequest *request);

private:
    void openConnection();
    void sendRequest();
    void onReadyRead();
    void onSocketError();
    void onConnectionEnd();
    void onTimeOut();
    // Reads what the socket holds, as far as the request goes on and the disk keeps up (or all of it, at the
    // end of the connection); false once the request has ended or moved on.
    bool readAvailable(bool toTheEnd = false);
    // Takes bytes of the response; false once the request has ended or moved to another connection.
    bool take(const QByteArray &bytes);
    // Reads a complete head; false when the request has ended or follows a redirect.
    bool acceptHead(const QByteArray &bytes);
    bool followRedirect(const QByteArray &location);
    bool writeBody(const QByteArray &block, const char *data, qint64 size);
    // The writes of the body on a worker thread have moved on, or one failed.
    void onWritesNotice();
    bool writesDrained();
    void stopWrites();
    void bodyComplete();
    void finishTransfer();
    void commitFile();
    void succeed();
    void fail(Error error, const QString &message);
    void failProtocol(const QString &reason);
    void releaseConnection();
    // Stops the timers and aborts the socket, destroyed at once or from the event loop.
    void closeSocket(bool now);

    QUrl m_url;
    // The URL being fetched, after the redirects so far.
    QUrl m_current;
    QString m_destination;
    QString m_destinationRoot;
    qint64 m_maximumBodyBytes = defaultMaximumBodyBytes;
    double m_timeOutSeconds = defaultTimeOutSeconds;
    QStringList m_refusedContentTypes;
    QByteArray m_userAgent;
    Callback m_didFinish;
    Callback m_didFail;
    ProgressCallback m_progress;

    State m_state = State::Ready;
    Error m_error = Error::None;
    QString m_errorString;
    int m_statusCode = 0;
    qint64 m_bytesRead = 0;
    qint64 m_contentLength = -1;
    bool m_committing = false;
    int m_redirects = 0;
    QByteArray m_data;
    QPointer<QAbstractSocket> m_socket;
    QStringList m_tlsErrors;
    // The response head while it arrives; then the decoder of its body.
    QByteArray m_head;
    std::unique_ptr<HttpBodyDecoder> m_body;
    bool m_lingering = false;
    std::unique_ptr<DestinationFile> m_file;
    struct WriteQueue;
    std::shared_ptr<WriteQueue> m_writes;
    bool m_readingPaused = false;
    QTimer *m_timer;
    QTimer *m_lingerTimer;
};
