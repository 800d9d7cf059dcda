#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

struct BodyWriteQueue;
class DestinationFile;
class QNetworkReply;
class QTimer;

// One HTTP GET through the shared network access manager (NetworkAccess: system proxies, connection reuse per
// host, HTTP/2 where offered, TLS verified against the system's certificates and the URL's host name). The body
// goes to a destination file through a temporary file beside it, which replaces the destination only when the
// whole body has arrived, has been synced to disk (on a worker thread) and the request succeeded; a failed or
// cancelled request leaves nothing at the destination. No symbolic link below the destination root is followed
// (see DestinationFile). Without a destination the body is kept in memory. The body is written on a worker
// thread, beside the network; the reply is read only while less than writeAheadBytes wait for the disk, and it
// buffers no more than readBufferBytes, so a server sending faster than the disk takes it cannot fill memory.
// A body is complete at its announced length.
//
// A request fails when no data arrives for timeOutSeconds() (connecting included), or when less than
// minimumBytes() arrive in any window of minimumWindowSeconds() (a trickle); when the host cannot be reached
// or the TLS handshake fails; on a malformed response, as ConnectionFailed; on any HTTP status outside 2xx; on
// more than maximumRedirects redirects; on a redirect to anything but HTTP(S), or from HTTPS to plain HTTP (as
// an HTTP status failure); on a refused content type; on a body shorter than announced or cut before its end
// (Incomplete); and as TooLarge on an announced length over maximumBodyBytes() (before any byte is written) or
// once the bytes received would pass it.
//
// A 401 asks SignIn::shared() (when the application installed one) for the server's credentials and sends the
// request again with them, at most maximumSignIns times; the time-outs do not run while the user is asked.
// Without a sign-in service, or once the user cancels, the 401 is the failure.
//
// A request is not retried unless it is given resume attempts: then a transfer to a destination that drops or
// stalls is tried again that many times, after 1, 2, 4, ... times resumeDelayMs(), asking for the rest of the
// body with Range and If-Range (the response's strong ETag, else its Last-Modified) and appending to the kept
// temporary file. A server that answers 200 starts the file over; a 416, a range that does not start where the
// file ends, or a response without a validator starts it over too. Only the last attempt's failure is reported.
//
// The request's state lives on the thread that owns it (only the writes to the file and the sync run on
// workers); callbacks and signals arrive there, never from inside startAsynchronous(). A request runs once.
class DownloadRequest : public QObject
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
    using Callback = std::function<void(DownloadRequest *)>;
    // Bytes received over the announced length, from 0.0 to 1.0; not called when no length was announced.
    using ProgressCallback = std::function<void(DownloadRequest *, double)>;

    static constexpr double defaultTimeOutSeconds = 10.0;
    static constexpr qint64 defaultMaximumBodyBytes = qint64(2) << 30;
    // A transfer that moves less than this in the window is as good as stalled.
    static constexpr qint64 defaultMinimumBytes = 1024;
    static constexpr int defaultMinimumWindowSeconds = 60;
    // How much of a reply is held at most before it is read.
    static constexpr qint64 readBufferBytes = 1 << 20;
    // How much of the body may wait for the disk; the reply is not read while more does.
    static constexpr qint64 writeAheadBytes = 2 << 20;
    // Redirects followed at most; the next one fails the request.
    static constexpr int maximumRedirects = 20;
    // Times a refused request asks for credentials; the refusal after the last is the failure.
    static constexpr int maximumSignIns = 2;

    explicit DownloadRequest(const QUrl &url, QObject *parent = nullptr);
    // A request destroyed while it runs is aborted without any callback.
    ~DownloadRequest() override;

    QUrl url() const { return m_url; }

    QString downloadDestinationPath() const { return m_destination; }
    void setDownloadDestinationPath(const QString &path) { m_destination = path; }
    // The folder below which no symbolic link is followed on the way to the destination; by default the
    // destination's own folder.
    QString destinationRoot() const { return m_destinationRoot; }
    void setDestinationRoot(const QString &folder) { m_destinationRoot = folder; }
    // The most a body may hold, announced or received.
    qint64 maximumBodyBytes() const { return m_maximumBodyBytes; }
    void setMaximumBodyBytes(qint64 bytes) { m_maximumBodyBytes = bytes; }
    double timeOutSeconds() const { return m_timeOutSeconds; }
    void setTimeOutSeconds(double seconds) { m_timeOutSeconds = seconds; }
    qint64 minimumBytes() const { return m_minimumBytes; }
    int minimumWindowSeconds() const { return m_minimumWindowSeconds; }
    void setMinimumRate(qint64 bytes, int windowSeconds);
    int resumeAttempts() const { return m_resumeAttempts; }
    void setResumeAttempts(int attempts) { m_resumeAttempts = qMax(0, attempts); }
    int resumeDelayMs() const { return m_resumeDelayMs; }
    void setResumeDelayMs(int ms) { m_resumeDelayMs = qMax(0, ms); }
    // The attempts made after the first.
    int resumesMade() const { return m_resumesMade; }
    // Content types (compared without parameters, case-insensitively) that make the request fail, for
    // example an HTML error page served with status 200 where a file was expected.
    QStringList refusedContentTypes() const { return m_refusedContentTypes; }
    void setRefusedContentTypes(const QStringList &types);
    // The User-Agent header the request sends; NetworkAccess's when empty.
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

    // Stops the transfer at once, without a callback; the request never ends. For a teardown that must not
    // call back into objects being destroyed.
    void abandonReply();

signals:
    void progressChanged(double progress);
    void requestFinished(DownloadRequest *request);
    void requestFailed(DownloadRequest *request);
    // The whole body has arrived and the connection is released; the request still runs until its file is on
    // the disk and in place. Not emitted by a request without a destination.
    void transferFinished(DownloadRequest *request);

private:
    void sendRequest();
    void onMetaDataChanged();
    void onRedirected(const QUrl &url);
    void onReadyRead();
    void onReplyFinished();
    void onTimeOut();
    void onRateCheck();
    // Reads what the reply holds, as far as the request goes on and the disk keeps up (or all of it, at the
    // end); false once the request has ended.
    bool readAvailable(bool toTheEnd = false);
    // The head of the final response is in: false when it fails the request.
    bool acceptHead();
    // The reply holds the head of the response that has the body, not of a redirect.
    bool hasFinalHead() const;
    bool writeBody(const QByteArray &block, const char *data, qint64 size);
    // The writes of the body on a worker thread have moved on, or one failed.
    void onWritesNotice();
    bool writesDrained();
    void stopWrites();
    void finishTransfer();
    void commitFile();
    void succeed();
    void failFromReply();
    void fail(Error error, const QString &message);
    // Stops the timers and aborts the reply, without callbacks.
    void closeReply();
    // A drop or a stall that another attempt may mend: true when one is on its way.
    bool resumeInstead(Error error);
    void onResumeDue();
    // Sends the next attempt once every byte so far is in the file.
    void sendResume();
    // A 401 that credentials may mend: true when they are being asked for.
    bool signInInstead();
    void onSignInAnswered(bool answered);
    // Empties the file and asks for the whole body again, at once.
    void startOver();

    QUrl m_url;
    // The URL being fetched, after the redirects so far.
    QUrl m_current;
    QString m_destination;
    QString m_destinationRoot;
    qint64 m_maximumBodyBytes = defaultMaximumBodyBytes;
    double m_timeOutSeconds = defaultTimeOutSeconds;
    qint64 m_minimumBytes = defaultMinimumBytes;
    int m_minimumWindowSeconds = defaultMinimumWindowSeconds;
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
    qint64 m_bytesAtRateCheck = 0;
    qint64 m_contentLength = -1;
    bool m_headAccepted = false;
    bool m_committing = false;
    QByteArray m_data;
    QPointer<QNetworkReply> m_reply;
    QStringList m_tlsErrors;
    std::unique_ptr<DestinationFile> m_file;
    std::shared_ptr<BodyWriteQueue> m_writes;
    bool m_readingPaused = false;
    int m_resumeAttempts = 0;
    int m_resumeDelayMs = 1000;
    int m_resumesMade = 0;
    // Where the range asked for begins, or -1 when the whole body is asked for.
    qint64 m_rangeFrom = -1;
    QByteArray m_validator;
    bool m_resumeWaitsForWrites = false;
    int m_signInsAsked = 0;
    QTimer *m_timer;
    QTimer *m_rateTimer;
    QTimer *m_resumeTimer;
};
