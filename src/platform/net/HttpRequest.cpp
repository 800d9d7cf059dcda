#include "HttpRequest.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace {

// One manager for every request of the (main) thread; it owns the connections that requests to one host
// share.
QNetworkAccessManager *sharedManager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager)
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    return manager;
}

QString bareContentType(const QString &type)
{
    return type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

} // namespace

HttpRequest::HttpRequest(const QUrl &url, QObject *parent)
    : QObject(parent), m_url(url), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &HttpRequest::onTimeOut);
}

HttpRequest::~HttpRequest()
{
    releaseReply();
    if (m_file)
        m_file->cancelWriting();
}

void HttpRequest::setRefusedContentTypes(const QStringList &types)
{
    m_refusedContentTypes.clear();
    for (const QString &type : types)
        m_refusedContentTypes.append(bareContentType(type));
}

void HttpRequest::clearCallbacks()
{
    m_didFinish = nullptr;
    m_didFail = nullptr;
    m_progress = nullptr;
}

double HttpRequest::progress() const
{
    if (m_state == State::Finished)
        return 1.0;
    if (m_contentLength <= 0)
        return 0.0;
    return qMin(1.0, double(m_bytesRead) / double(m_contentLength));
}

void HttpRequest::startAsynchronous()
{
    if (m_state != State::Ready)
        return;
    m_state = State::Executing;

    // Problems found before any network traffic are still reported from the event loop, so that a caller
    // starting several requests in a loop is never called back in the middle of it.
    auto failLater = [this](Error error, const QString &message) {
        QMetaObject::invokeMethod(
            this,
            [this, error, message] {
                if (m_state == State::Executing)
                    fail(error, message);
            },
            Qt::QueuedConnection);
    };
    const QString scheme = m_url.scheme().toLower();
    if (!m_url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        failLater(Error::InvalidUrl, QStringLiteral("Not an HTTP URL: %1").arg(m_url.toString()));
        return;
    }
    if (!m_destination.isEmpty()) {
        m_file = std::make_unique<QSaveFile>(m_destination);
        if (!m_file->open(QIODevice::WriteOnly)) {
            const QString reason = m_file->errorString();
            m_file.reset();
            failLater(Error::FileWrite, QStringLiteral("Cannot write %1: %2").arg(m_destination, reason));
            return;
        }
    }

    QNetworkRequest request(m_url);
    // The announced length must be the length of the bytes written, for progress and for the check that the
    // whole body arrived.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = sharedManager()->get(request);
    m_reply->setParent(this);
    connect(m_reply, &QNetworkReply::readyRead, this, &HttpRequest::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &HttpRequest::onReplyFinished);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] { m_timer->start(); });
    m_timer->start(qMax(1, int(m_timeOutSeconds * 1000.0)));
}

void HttpRequest::cancel()
{
    if (hasEnded())
        return;
    fail(Error::Cancelled, QStringLiteral("The request was cancelled"));
}

bool HttpRequest::acceptResponse(bool atEnd)
{
    if (m_responseAccepted)
        return true;
    m_statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (m_statusCode < 200 || m_statusCode > 299) {
        // The body of an error status is dropped; the reply ends on its own and the failure is reported then,
        // since aborting a reply that carries an error would report a second one.
        if (!atEnd) {
            m_reply->readAll();
            return false;
        }
        fail(Error::HttpStatus,
             QStringLiteral("HTTP status %1 from %2").arg(m_statusCode).arg(m_url.toString()));
        return false;
    }
    const QString type = bareContentType(m_reply->header(QNetworkRequest::ContentTypeHeader).toString());
    if (!type.isEmpty() && m_refusedContentTypes.contains(type)) {
        fail(Error::RefusedContentType,
             QStringLiteral("Refused content type %1 from %2").arg(type, m_url.toString()));
        return false;
    }
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_contentLength = length.isValid() ? length.toLongLong() : -1;
    m_responseAccepted = true;
    return true;
}

bool HttpRequest::writeAvailable()
{
    const QByteArray chunk = m_reply->readAll();
    if (chunk.isEmpty())
        return true;
    m_bytesRead += chunk.size();
    if (m_file) {
        if (m_file->write(chunk) != chunk.size()) {
            fail(Error::FileWrite,
                 QStringLiteral("Cannot write %1: %2").arg(m_destination, m_file->errorString()));
            return false;
        }
    } else {
        m_data.append(chunk);
    }
    return true;
}

void HttpRequest::onReadyRead()
{
    m_timer->start();
    // The body of a refused response (an error page) is never written.
    if (!acceptResponse(false) || !writeAvailable())
        return;
    if (m_contentLength > 0) {
        const double value = progress();
        QPointer<HttpRequest> self(this);
        emit progressChanged(value);
        if (!self || m_state != State::Executing)
            return;
        if (const ProgressCallback callback = m_progress)
            callback(this, value);
    }
}

void HttpRequest::onReplyFinished()
{
    if (m_state != State::Executing)
        return;
    const QNetworkReply::NetworkError networkError = m_reply->error();
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (networkError != QNetworkReply::NoError && (status < 200 || status > 299)) {
        if (status >= 300) {
            m_statusCode = status;
            fail(Error::HttpStatus,
                 QStringLiteral("HTTP status %1 from %2").arg(status).arg(m_url.toString()));
        } else {
            fail(Error::ConnectionFailed, m_reply->errorString());
        }
        return;
    }
    if (!acceptResponse(true) || !writeAvailable())
        return;
    if (networkError != QNetworkReply::NoError) {
        fail(Error::Incomplete, m_reply->errorString());
        return;
    }
    if (m_contentLength >= 0 && m_bytesRead != m_contentLength) {
        fail(Error::Incomplete, QStringLiteral("%1 of %2 bytes arrived from %3")
                                    .arg(m_bytesRead)
                                    .arg(m_contentLength)
                                    .arg(m_url.toString()));
        return;
    }
    if (m_file && !m_file->commit()) {
        const QString reason = m_file->errorString();
        m_file.reset();
        fail(Error::FileWrite, QStringLiteral("Cannot write %1: %2").arg(m_destination, reason));
        return;
    }
    m_file.reset();
    succeed();
}

void HttpRequest::onTimeOut()
{
    if (m_state == State::Executing)
        fail(Error::TimedOut,
             QStringLiteral("No data from %1 for %2 s").arg(m_url.toString()).arg(m_timeOutSeconds));
}

void HttpRequest::releaseReply()
{
    m_timer->stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

void HttpRequest::succeed()
{
    releaseReply();
    m_state = State::Finished;
    QPointer<HttpRequest> self(this);
    emit requestFinished(this);
    if (!self)
        return;
    // A copy, since the callback may replace or clear the callbacks.
    if (const Callback callback = m_didFinish)
        callback(this);
}

void HttpRequest::fail(Error error, const QString &message)
{
    releaseReply();
    if (m_file) {
        m_file->cancelWriting();
        m_file.reset();
    }
    m_data.clear();
    m_state = State::Failed;
    m_error = error;
    m_errorString = message;
    QPointer<HttpRequest> self(this);
    emit requestFailed(this);
    if (!self)
        return;
    if (const Callback callback = m_didFail)
        callback(this);
}
