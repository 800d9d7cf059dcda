#include "HttpRequest.h"

#include "DestinationFile.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QTimer>

namespace {

constexpr qint64 chunkBytes = 256 * 1024;

QPointer<QNetworkAccessManager> &managerSlot()
{
    static QPointer<QNetworkAccessManager> manager;
    return manager;
}

// Requests whose reply is running, so that the manager can stop them before it goes.
QSet<HttpRequest *> &runningRequests()
{
    static QSet<HttpRequest *> requests;
    return requests;
}

} // namespace

// Stops every running reply without a callback and destroys the manager, on the thread that owns it.
static void releaseSharedNetworkAccessManager()
{
    QNetworkAccessManager *manager = managerSlot();
    if (!manager)
        return;
    const QSet<HttpRequest *> requests = runningRequests();
    for (HttpRequest *request : requests)
        request->abandonReply();
    runningRequests().clear();
    managerSlot() = nullptr;
    delete manager;
}

QNetworkAccessManager *HttpRequest::sharedNetworkAccessManager()
{
    QPointer<QNetworkAccessManager> &manager = managerSlot();
    if (manager)
        return manager;
    // Not a child of the application: its children go after the application's own destructor has run,
    // when a reply still delivering would meet a half-destroyed application.
    manager = new QNetworkAccessManager;
    if (QCoreApplication *app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app,
                         [] { releaseSharedNetworkAccessManager(); });
        qAddPostRoutine(releaseSharedNetworkAccessManager);
    }
    return manager;
}

namespace {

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
        m_file->discard();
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
        m_file = std::make_unique<DestinationFile>(m_destination, m_destinationRoot);
        QString reason;
        if (!m_file->open(&reason)) {
            const bool refused = m_file->wasRefused();
            m_file.reset();
            failLater(refused ? Error::RefusedPath : Error::FileWrite, reason);
            return;
        }
    }

    QNetworkRequest request(m_url);
    // The announced length must be the length of the bytes written, for progress and for the check that the
    // whole body arrived.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    m_reply = sharedNetworkAccessManager()->get(request);
    m_reply->setParent(this);
    m_reply->setReadBufferSize(readBufferBytes);
    runningRequests().insert(this);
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
    if (m_chunk.size() != chunkBytes)
        m_chunk.resize(chunkBytes);
    while (m_reply->bytesAvailable() > 0) {
        const qint64 read = m_reply->read(m_chunk.data(), m_chunk.size());
        if (read <= 0)
            break;
        m_bytesRead += read;
        if (m_contentLength >= 0 && m_bytesRead > m_contentLength) {
            fail(Error::TooLarge, QStringLiteral("More than the announced %1 bytes from %2")
                                      .arg(m_contentLength)
                                      .arg(m_url.toString()));
            return false;
        }
        if (m_contentLength < 0 && m_bytesRead > m_maximumBodyBytes) {
            fail(Error::TooLarge, QStringLiteral("More than %1 bytes without an announced length from %2")
                                      .arg(m_maximumBodyBytes)
                                      .arg(m_url.toString()));
            return false;
        }
        if (m_file) {
            QString reason;
            if (!m_file->write(m_chunk.constData(), read, &reason)) {
                fail(Error::FileWrite, reason);
                return false;
            }
        } else {
            m_data.append(m_chunk.constData(), read);
        }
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
    if (networkError == QNetworkReply::TooManyRedirectsError) {
        fail(Error::TooManyRedirects, QStringLiteral("Too many redirects from %1").arg(m_url.toString()));
        return;
    }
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
    if (m_file) {
        commitFile();
        return;
    }
    succeed();
}

void HttpRequest::commitFile()
{
    // The reply is done; the request ends when the file is in place.
    releaseReply();
    m_file->commit(this, [this](bool ok, const QString &error) {
        if (m_state != State::Executing)
            return;
        m_file.reset();
        if (ok)
            succeed();
        else
            fail(error.startsWith(QLatin1String("Refused")) ? Error::RefusedPath : Error::FileWrite, error);
    });
}

void HttpRequest::onTimeOut()
{
    if (m_state == State::Executing)
        fail(Error::TimedOut,
             QStringLiteral("No data from %1 for %2 s").arg(m_url.toString()).arg(m_timeOutSeconds));
}

void HttpRequest::abandonReply()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    m_timer->stop();
    reply->disconnect(this);
    reply->abort();
    delete reply;
}

void HttpRequest::releaseReply()
{
    m_timer->stop();
    runningRequests().remove(this);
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
        m_file->discard();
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
