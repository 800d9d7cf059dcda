#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

class QNetworkReply;
class QSaveFile;
class QTimer;

// One HTTP GET. The body goes to a destination file through a temporary file beside it, which replaces the
// destination only when the whole body has arrived and the request succeeded; a failed or cancelled request
// leaves nothing at the destination. Without a destination the body is kept in memory. A request fails when
// no data arrives for timeOutSeconds(), on any HTTP status outside 2xx, on a refused content type and on a
// body shorter than the announced length. It is never retried or resumed.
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
        FileWrite
    };
    using Callback = std::function<void(HttpRequest *)>;
    // Bytes received over the announced length, from 0.0 to 1.0; not called when no length was announced.
    using ProgressCallback = std::function<void(HttpRequest *, double)>;

    static constexpr double defaultTimeOutSeconds = 10.0;

    explicit HttpRequest(const QUrl &url, QObject *parent = nullptr);
    // A request destroyed while it runs is aborted without any callback.
    ~HttpRequest() override;

    QUrl url() const { return m_url; }

    QString downloadDestinationPath() const { return m_destination; }
    void setDownloadDestinationPath(const QString &path) { m_destination = path; }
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
    void succeed();
    void fail(Error error, const QString &message);
    void releaseReply();

    QUrl m_url;
    QString m_destination;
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
    std::unique_ptr<QSaveFile> m_file;
    QTimer *m_timer;
};
