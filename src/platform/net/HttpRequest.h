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
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// One HTTP GET. The body goes to a destination file through a temporary file beside it, which replaces the
// destination only when the whole body has arrived, has been synced to disk (on a worker thread) and the
// request succeeded; a failed or cancelled request leaves nothing at the destination. No symbolic link below
// the destination root is followed (see DestinationFile). Without a destination the body is kept in memory.
// The reply is read in bounded chunks, so a server sending faster than the disk takes it cannot fill memory.
// A request fails when no data arrives for timeOutSeconds(), on any HTTP status outside 2xx, on too many
// redirects, on a refused content type, on a body shorter than the announced length (or longer, should Qt's
// HTTP layer ever pass on more than it announced) and on a body without a length that passes
// maximumBodyBytes(). It is never retried or resumed.
//
// Everything happens on the thread that owns the request; callbacks and signals arrive there, never from
// inside startAsynchronous(). A request runs once.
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
    // How much of a reply is held in memory at most before it is written.
    static constexpr qint64 readBufferBytes = 1 << 20;

    // The manager every request of the main thread shares. It is destroyed before the application object,
    // on its own thread: when the event loop is about to quit, or else first thing in the application's
    // destructor.
    static QNetworkAccessManager *sharedNetworkAccessManager();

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

    // Stops the reply at once, without a callback; the request never ends. For the manager's teardown.
    void abandonReply();

signals:
    void progressChanged(double progress);
    void requestFinished(HttpRequest *request);
    void requestFailed(HttpRequest *request);

private:
    void onReadyRead();
    void onReplyFinished();
    void onTimeOut();
    // False when the response is refused; the request has then failed, or fails at the end of the reply.
    bool acceptResponse(bool atEnd);
    bool writeAvailable();
    void commitFile();
    void succeed();
    void fail(Error error, const QString &message);
    void releaseReply();

    QUrl m_url;
    QString m_destination;
    QString m_destinationRoot;
    qint64 m_maximumBodyBytes = defaultMaximumBodyBytes;
    double m_timeOutSeconds = defaultTimeOutSeconds;
    QStringList m_refusedContentTypes;
    Callback m_didFinish;
    Callback m_didFail;
    ProgressCallback m_progress;

    State m_state = State::Ready;
    Error m_error = Error::None;
    QString m_errorString;
    int m_statusCode = 0;
    qint64 m_bytesRead = 0;
    qint64 m_contentLength = -1;
    bool m_responseAccepted = false;
    QByteArray m_data;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<DestinationFile> m_file;
    QByteArray m_chunk;
    QTimer *m_timer;
};
