/*
 * Runs one HTTP download into memory or a destination file and reports how it ended through
 * signals and callbacks. Each reply passes from head check to body reading, and its blocks go to
 * m_data or to a write queue that pauses reading when the disk falls behind. A file transfer ends
 * only after the queue has drained and the file is committed. Failures go through fail(), which
 * may start a sign-in or a resume instead of ending the request. Handlers check m_state and
 * m_reply first, because a queued call or late signal can arrive after the request has moved on.
 */
#include "DownloadRequest.h"

#include "BodyWriteQueue.h"
#include "DestinationFile.h"
#include "NetworkAccess.h"
#include "SignIn.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslError>
#include <QTimer>


namespace {

// Reduces a header value to the form used for comparison: "Text/HTML; charset=utf-8" becomes
// "text/html". An empty value stays empty.
QString bareContentType(const QString &type)
{
    return type.section(QLatin1Char(';'), 0, 0).trimmed().toLower();
}

bool isHttpUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A URL as messages and logs show it: never with the credentials it may carry.
QString shown(const QUrl &url)
{
    return url.toString(QUrl::RemoveUserInfo);
}

bool isEncrypted(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

DownloadRequest::DownloadRequest(const QUrl &url, QObject *parent)
    : QObject(parent), m_url(url), m_current(url), m_timer(new QTimer(this)), m_rateTimer(new QTimer(this)),
      m_resumeTimer(new QTimer(this))
{
    // The resume and silence timers fire once per start; the rate timer is left repeating, so it
    // closes one window after another.
    m_resumeTimer->setSingleShot(true);
    connect(m_resumeTimer, &QTimer::timeout, this, &DownloadRequest::onResumeDue);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &DownloadRequest::onTimeOut);
    connect(m_rateTimer, &QTimer::timeout, this, &DownloadRequest::onRateCheck);
}

DownloadRequest::~DownloadRequest()
{
    // The reply goes first so that it can deliver no more bytes, then the queue, and the file
    // last, once nothing is left to write to it.
    abandonReply();
    stopWrites();
    if (m_file)
        m_file->discard();
}

void DownloadRequest::setMinimumRate(qint64 bytes, int windowSeconds)
{
    m_minimumBytes = bytes;
    // A window below one second is raised to one, since a zero interval would make the rate timer
    // fire continuously. A running timer keeps its old window until it is next started here.
    m_minimumWindowSeconds = qMax(1, windowSeconds);
}

void DownloadRequest::setRefusedContentTypes(const QStringList &types)
{
    // Stored in the same bare form acceptHead() gives the response's type, so "Text/HTML; q=1" in
    // the list still matches "text/html" from a server.
    m_refusedContentTypes.clear();
    for (const QString &type : types)
        m_refusedContentTypes.append(bareContentType(type));
}

void DownloadRequest::clearCallbacks()
{
    // Only the callbacks are dropped; the signals are still emitted.
    m_didFinish = nullptr;
    m_didFail = nullptr;
    m_progress = nullptr;
}

double DownloadRequest::progress() const
{
    if (m_state == State::Finished)
        return 1.0;
    // Covers both an unknown length (-1) and an announced length of zero, which would otherwise be
    // a division by zero.
    if (m_contentLength <= 0)
        return 0.0;
    return qMin(1.0, double(m_bytesRead) / double(m_contentLength));
}

void DownloadRequest::startAsynchronous()
{
    // A second call does nothing, whether the request is running or has ended.
    if (m_state != State::Ready)
        return;
    m_state = State::Executing;

    // Problems found before any network traffic are still reported from the event loop, so that a caller
    // starting several requests in a loop is never called back in the middle of it.
    auto failLater = [this](Error error, const QString &message) {
        QMetaObject::invokeMethod(
            this,
            [this, error, message] {
                // cancel() may have ended the request before this queued call runs; without the
                // check the failure would be reported twice.
                if (m_state == State::Executing)
                    fail(error, message);
            },
            Qt::QueuedConnection);
    };
    if (!isHttpUrl(m_url)) {
        failLater(Error::InvalidUrl, QStringLiteral("Not an HTTP URL: %1").arg(shown(m_url)));
        return;
    }
    if (!m_destination.isEmpty()) {
        m_file = std::make_unique<DestinationFile>(m_destination, m_destinationRoot);
        QString reason;
        if (!m_file->open(&reason)) {
            // Read before the reset, which destroys the object that knows the answer.
            const bool refused = m_file->wasRefused();
            m_file.reset();
            failLater(refused ? Error::RefusedPath : Error::FileWrite, reason);
            return;
        }
        // The queue writes through the file's Writer and reports back to onWritesNotice(). The
        // callback captures this object, so stopWrites() has to clear it before letting the queue
        // go.
        m_writes = std::make_shared<BodyWriteQueue>(m_file->writer(), writeAheadBytes, [this] { onWritesNotice(); });
    }
    // Seconds become whole milliseconds, at least one: 2.5 gives 2500, while 0.0004 would be cut
    // to 0 and is raised to 1.
    m_timer->start(qMax(1, int(m_timeOutSeconds * 1000.0)));
    m_rateTimer->start(m_minimumWindowSeconds * 1000);
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The request may have been cancelled between the start and this queued call.
            if (m_state == State::Executing && !m_reply)
                sendRequest();
        },
        Qt::QueuedConnection);
}

// Sends to m_current, from the byte m_rangeFrom when that is not negative. First attempts, resumes
// and repeats after a sign-in all come through here, so callers set those two fields and start the
// timers beforehand.
void DownloadRequest::sendRequest()
{
    QNetworkRequest request = NetworkAccess::request(m_current);
    // Redirects follow NetworkAccess's policy: never from HTTPS down to plain HTTP; onRedirected checks the rest.
    request.setMaximumRedirectsAllowed(maximumRedirects);
    // Identity, so that the announced length is the length of the bytes written, for progress and for the
    // size cap.
    request.setRawHeader("Accept-Encoding", "identity");
    // A name with a line break in it would end the head early.
    if (!m_userAgent.isEmpty() && !m_userAgent.contains('\r') && !m_userAgent.contains('\n'))
        request.setHeader(QNetworkRequest::UserAgentHeader, m_userAgent);
    // With 1000 bytes held this asks for "bytes=1000-". If-Range makes the server send that rest
    // only while its content still matches the validator, and the whole body otherwise;
    // acceptHead() handles both answers.
    if (m_rangeFrom >= 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(m_rangeFrom) + "-");
        request.setRawHeader("If-Range", m_validator);
    }
    QNetworkAccessManager *manager = NetworkAccess::manager();
    QNetworkReply *reply = manager->get(request);
    m_reply = reply;
    // The reply takes no more from the network than this until the bytes are read (and written).
    reply->setReadBufferSize(readBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, &DownloadRequest::onMetaDataChanged);
    connect(reply, &QNetworkReply::redirected, this, &DownloadRequest::onRedirected);
    connect(reply, &QNetworkReply::readyRead, this, &DownloadRequest::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &DownloadRequest::onReplyFinished);
    // The errors are only collected, not ignored, so the handshake still fails; failFromReply()
    // puts them in its message.
    connect(reply, &QNetworkReply::sslErrors, this, [this](const QList<QSslError> &errors) {
        for (const QSslError &error : errors)
            m_tlsErrors.append(error.errorString());
    });
    // A manager that goes with its application takes its replies along; the request then never ends.
    connect(manager, &QObject::destroyed, this, [this] {
        m_timer->stop();
        m_rateTimer->stop();
        if (m_reply)
            m_reply->disconnect(this);
        m_reply = nullptr;
    });
}

void DownloadRequest::cancel()
{
    if (hasEnded())
        return;
    // Cancelled matches neither the sign-in nor the resume condition in fail(), so this ends the
    // request for good.
    fail(Error::Cancelled, QStringLiteral("The request was cancelled"));
}

// Judges each hop before it is followed. The comparison is with m_current, the previous hop, not
// with the first URL: in a chain from HTTP to HTTPS and back to HTTP, the second redirect is
// refused.
void DownloadRequest::onRedirected(const QUrl &url)
{
    if (m_state != State::Executing || !m_reply)
        return;
    m_statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString refused;
    if (!isHttpUrl(url))
        refused = QStringLiteral("a redirect to %1 is not followed").arg(shown(url));
    else if (isEncrypted(m_current) && !isEncrypted(url))
        refused = QStringLiteral("a redirect from HTTPS to plain HTTP (%1) is refused").arg(shown(url));
    if (!refused.isEmpty()) {
        fail(Error::HttpStatus,
             QStringLiteral("HTTP status %1 from %2: %3").arg(m_statusCode).arg(shown(m_url), refused));
        return;
    }
    // The accepted target becomes the base for the next hop's check, and the new server gets a
    // full silence period.
    m_current = url;
    m_timer->start();
}

void DownloadRequest::onMetaDataChanged()
{
    // The signal can come more than once for a reply; the head is judged a single time.
    if (m_state != State::Executing || !m_reply || m_headAccepted)
        return;
    if (!hasFinalHead())
        return;
    m_timer->start();
    acceptHead();
}

// The status is invalid until a head has arrived. A 3xx without a Location header, such as 304,
// counts as final and is then failed by acceptHead() as an error status.
bool DownloadRequest::hasFinalHead() const
{
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A redirect on its way is followed (or refused) by onRedirected.
    return status.isValid() && !(status.toInt() >= 300 && status.toInt() < 400 && m_reply->hasRawHeader("Location"));
}

// Judges the final head before any of its body is taken. On false the request has failed or has
// moved on to a resume, a fresh start or a sign-in, and m_reply may be null or another reply, so
// callers must return at once.
bool DownloadRequest::acceptHead()
{
    m_headAccepted = true;
    m_statusCode = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The offset belongs to this reply alone; taking it out leaves -1 behind, so a later request
    // sends no stale range.
    const qint64 rangeFrom = std::exchange(m_rangeFrom, -1);
    if (rangeFrom >= 0) {
        const QByteArray range = m_reply->rawHeader("Content-Range").trimmed();
        // After asking from 1000, "bytes 1000-4999/5000" is the wanted rest. The closing hyphen
        // matters: without it, a request from 100 would also accept a range that starts at 1000.
        const bool rest = m_statusCode == 206 && range.startsWith("bytes " + QByteArray::number(rangeFrom) + "-");
        // Neither answer can be appended to the file. startOver() drops the validator, so the next
        // request carries no range and cannot get the same answer to one again.
        if (m_statusCode == 416 || (m_statusCode == 206 && !rest)) {
            startOver();
            return false;
        }
        // The emptying is possible here because the queue was drained before the range was
        // requested, and nothing of this response has been queued yet.
        if (!rest && m_statusCode >= 200 && m_statusCode <= 299) {
            // The whole body again: the file starts over.
            QString reason;
            if (!m_file->truncate(&reason)) {
                fail(Error::FileWrite, reason);
                return false;
            }
            m_bytesRead = 0;
        }
    }
    if (m_statusCode >= 200 && m_statusCode <= 299 && m_resumeAttempts > 0) {
        // Kept for the If-Range of a later resume. A weak tag ("W/...") does not promise identical
        // bytes, so Last-Modified stands in for it. With neither header the validator is empty and
        // sendResume() starts from byte zero.
        const QByteArray tag = m_reply->rawHeader("ETag").trimmed();
        m_validator = !tag.isEmpty() && !tag.startsWith("W/") ? tag : m_reply->rawHeader("Last-Modified").trimmed();
    }
    if (m_statusCode < 200 || m_statusCode > 299) {
        // The body of an error status is not read.
        fail(Error::HttpStatus, QStringLiteral("HTTP status %1 from %2").arg(m_statusCode).arg(shown(m_url)));
        return false;
    }
    const QString type = bareContentType(m_reply->header(QNetworkRequest::ContentTypeHeader).toString());
    // A response that names no type is accepted.
    if (!type.isEmpty() && m_refusedContentTypes.contains(type)) {
        fail(Error::RefusedContentType,
             QStringLiteral("Refused content type %1 from %2").arg(type, shown(m_url)));
        return false;
    }
    bool known = false;
    // A 206 announces only the rest: with 1000 bytes held and 4000 announced, the total becomes
    // 5000. A missing or unreadable length gives -1, which leaves the cap to writeBody() and skips
    // the completeness check at the end.
    const qint64 length = m_reply->rawHeader("Content-Length").trimmed().toLongLong(&known);
    // A range counts from where the file ends.
    m_contentLength = known && length >= 0 ? length + (m_statusCode == 206 ? m_bytesRead : 0) : -1;
    if (m_contentLength > m_maximumBodyBytes) {
        // Refused before a byte of it reaches the disk.
        fail(Error::TooLarge, QStringLiteral("An announced %1 bytes, more than the %2 allowed, from %3")
                                  .arg(m_contentLength)
                                  .arg(m_maximumBodyBytes)
                                  .arg(shown(m_url)));
        return false;
    }
    return true;
}

// Moves what has arrived from the reply to writeBody(). True means the request is still running on
// the same reply, including when reading paused or the head is not final yet; on false the caller
// must stop. With toTheEnd set, a full queue does not pause reading, because the reply has ended
// and its last bytes must be taken now.
bool DownloadRequest::readAvailable(bool toTheEnd)
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return false;
    if (!m_headAccepted) {
        // Nothing of a redirect's body is taken, and nothing before the head of the final response.
        if (!hasFinalHead())
            return true;
        if (!acceptHead())
            return false;
    }
    // writeBody() can fail the request and so drop or replace m_reply; comparing it with the local
    // pointer ends the loop then.
    while (reply && m_reply == reply && reply->bytesAvailable() > 0) {
        if (m_writes && !toTheEnd) {
            // The level is tested and readerWaits set under one lock, so that the queue cannot
            // drain between the two and leave the reader waiting for a notice.
            std::lock_guard<std::mutex> guard(m_writes->lock);
            // The level is checked before a block is read, so the queue can exceed writeAheadBytes
            // by up to one block.
            if (m_writes->queuedBytes >= writeAheadBytes) {
                // The disk is behind: the reply's buffer fills, then the server waits. Waiting for the disk
                // is not a silent or slow server.
                m_writes->readerWaits = true;
                m_readingPaused = true;
                m_timer->stop();
                m_rateTimer->stop();
                break;
            }
        }
        // Qt hands over the blocks it received as they are, where a read into a buffer of ours copies them.
        const QByteArray bytes = reply->read(readBufferBytes);
        if (bytes.isEmpty())
            break;
        if (!writeBody(bytes, bytes.constData(), bytes.size()))
            return false;
    }
    return m_state == State::Executing && m_reply == reply;
}

void DownloadRequest::onReadyRead()
{
    if (m_state != State::Executing || m_readingPaused)
        return;
    // Started before reading, because readAvailable() stops it again when the disk is behind. The
    // other order would leave it running during a pause.
    m_timer->start();
    const qint64 before = m_bytesRead;
    if (!readAvailable())
        return;
    // Without a known length there is no fraction to report.
    if (m_contentLength > 0 && m_bytesRead != before) {
        const double value = progress();
        // A slot may delete this object, so nothing of it is touched after the signal until the
        // pointer has been checked.
        QPointer<DownloadRequest> self(this);
        emit progressChanged(value);
        if (!self || m_state != State::Executing)
            return;
        if (const ProgressCallback callback = m_progress)
            callback(this, value);
    }
}

// Counts and hands on one block. The block travels with the data pointer so that the bytes stay
// alive in the queue. m_bytesRead counts bytes taken, not bytes on disk; a disk error shows up
// later in onWritesNotice().
bool DownloadRequest::writeBody(const QByteArray &block, const char *data, qint64 size)
{
    // Nothing over the cap is taken, let alone written.
    if (m_bytesRead + size > m_maximumBodyBytes) {
        fail(Error::TooLarge, QStringLiteral("More than %1 bytes without an announced length from %2")
                                  .arg(m_maximumBodyBytes)
                                  .arg(shown(m_url)));
        return false;
    }
    m_bytesRead += size;
    // Without a destination file there is no queue, and the body gathers in memory.
    if (m_writes)
        m_writes->add({block, data, size});
    else
        m_data.append(data, size);
    return true;
}

void DownloadRequest::onReplyFinished()
{
    if (m_state != State::Executing || !m_reply)
        return;
    // What arrived before the end is still taken, whatever the end was.
    if (!readAvailable(true))
        return;
    // Checked after the remaining bytes are taken, so that a cut transfer keeps them and a resume
    // can continue behind them.
    if (m_reply->error() != QNetworkReply::NoError) {
        failFromReply();
        return;
    }
    // A head that readAvailable() did not take as final is judged here, so a reply without a
    // usable success status cannot end as a finished download.
    if (!m_headAccepted && !acceptHead())
        return;
    // A clean end is not enough when a length was announced. An unknown length of -1 skips this
    // check.
    if (m_contentLength >= 0 && m_bytesRead < m_contentLength) {
        fail(Error::Incomplete, QStringLiteral("%1 of %2 bytes arrived from %3")
                                    .arg(m_bytesRead)
                                    .arg(m_contentLength)
                                    .arg(shown(m_url)));
        return;
    }
    finishTransfer();
}

// Turns Qt's error into one of this class's. The choice also decides what follows: fail() may
// resume after Incomplete, but not after ConnectionFailed.
void DownloadRequest::failFromReply()
{
    const QNetworkReply::NetworkError error = m_reply->error();
    const QString reason = m_reply->errorString();
    // Zero when no response head arrived.
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    switch (error) {
    case QNetworkReply::TooManyRedirectsError:
        fail(Error::TooManyRedirects, QStringLiteral("Too many redirects from %1").arg(shown(m_url)));
        return;
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProtocolUnknownError:
        // Only a redirect status makes this a refused redirect; without one the error falls
        // through to the general cases below.
        if (status >= 300 && status < 400) {
            const QUrl target = m_current.resolved(m_reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl());
            const QString refused =
                error == QNetworkReply::InsecureRedirectError
                    ? QStringLiteral("a redirect from HTTPS to plain HTTP (%1) is refused").arg(shown(target))
                    : QStringLiteral("a redirect to %1 is not followed").arg(shown(target));
            fail(Error::HttpStatus,
                 QStringLiteral("HTTP status %1 from %2: %3").arg(status).arg(shown(m_url), refused));
            return;
        }
        break;
    case QNetworkReply::SslHandshakeFailedError:
        fail(Error::ConnectionFailed,
             QStringLiteral("TLS handshake failed: %1 (%2)")
                 .arg(m_tlsErrors.isEmpty() ? reason : m_tlsErrors.join(QStringLiteral("; ")), shown(m_current)));
        return;
    case QNetworkReply::RemoteHostClosedError:
        // Without a head nothing of this response was received, so it counts as a connection
        // failure and not as a cut body.
        if (!m_headAccepted || status == 0) {
            fail(Error::ConnectionFailed,
                 QStringLiteral("The server closed the connection without a response (%1)").arg(shown(m_current)));
        } else if (m_contentLength >= 0) {
            fail(Error::Incomplete, QStringLiteral("%1 of %2 bytes arrived from %3")
                                        .arg(m_bytesRead)
                                        .arg(m_contentLength)
                                        .arg(shown(m_url)));
        } else {
            fail(Error::Incomplete, QStringLiteral("The body from %1 was cut off after %2 bytes")
                                        .arg(shown(m_url))
                                        .arg(m_bytesRead));
        }
        return;
    case QNetworkReply::ProtocolFailure:
        fail(Error::ConnectionFailed, QStringLiteral("Protocol error from %1: %2").arg(shown(m_current), reason));
        return;
    default:
        break;
    }
    if (status >= 300) {
        // Set before fail(), which looks at this field for a 401 to decide on a sign-in.
        m_statusCode = status;
        fail(Error::HttpStatus, QStringLiteral("HTTP status %1 from %2").arg(status).arg(shown(m_url)));
        return;
    }
    // Cut in the middle of a body, by whatever went wrong with the connection.
    if (m_headAccepted && status != 0 && m_bytesRead > 0) {
        fail(Error::Incomplete, QStringLiteral("%1 (%2), after %3 bytes").arg(reason, shown(m_current)).arg(m_bytesRead));
        return;
    }
    fail(Error::ConnectionFailed, QStringLiteral("%1 (%2)").arg(reason, shown(m_current)));
}

// A body in memory is complete now. A file still has to wait for the queue and the commit, during
// which the state stays Executing and cancel() still works.
void DownloadRequest::finishTransfer()
{
    if (!m_file) {
        succeed();
        return;
    }
    // The transfer is done; the request ends when the file is in place.
    closeReply();
    // Set before the queue is checked, so that a later notice goes on to commitFile(). It also
    // rules out the rate check, a resume and a sign-in from here on.
    m_committing = true;
    if (writesDrained())
        commitFile();
    // The last statement here, since a slot may delete this object.
    if (m_state == State::Executing)
        emit transferFinished(this);
}

bool DownloadRequest::writesDrained()
{
    // Needs m_writes to be set; callers make sure of that.
    return m_writes->drained();
}

// Continues whatever was waiting for the disk. A write error comes first, since it ends the
// request whatever else was pending; then a postponed resume, the commit, and last a paused
// reader.
void DownloadRequest::onWritesNotice()
{
    if (m_state != State::Executing || !m_writes)
        return;
    QString error;
    {
        // The error is copied and the lock released before fail(), because fail() reaches
        // stopWrites(), which takes the same mutex and would deadlock.
        std::lock_guard<std::mutex> guard(m_writes->lock);
        error = m_writes->error;
    }
    if (!error.isEmpty()) {
        fail(Error::FileWrite, error);
        return;
    }
    if (m_resumeWaitsForWrites) {
        if (writesDrained()) {
            m_resumeWaitsForWrites = false;
            sendResume();
        }
        return;
    }
    if (m_committing) {
        if (writesDrained())
            commitFile();
        return;
    }
    if (m_readingPaused) {
        m_readingPaused = false;
        // The wait for the disk must not count as slow transfer, so a full new rate window begins
        // from the current count.
        m_bytesAtRateCheck = m_bytesRead;
        m_rateTimer->start();
        // Called directly, because bytes already buffered in the reply may bring no further
        // readyRead.
        onReadyRead();
        // The reply may have ended while it waited to be read.
        if (m_state == State::Executing && m_reply && m_reply->isFinished() && !m_readingPaused)
            onReplyFinished();
    }
}

void DownloadRequest::commitFile()
{
    // Nothing is written any more: the file goes to the disk and into place.
    stopWrites();
    m_file->commit(this, [this](bool ok, const QString &error) {
        // The request may have been cancelled while the commit ran.
        if (m_state != State::Executing)
            return;
        m_file.reset();
        // The kind of failure is read from the text: a message starting with "Refused" becomes
        // RefusedPath, so that prefix must be kept in the commit's error messages.
        if (ok)
            succeed();
        else
            fail(error.startsWith(QLatin1String("Refused")) ? Error::RefusedPath : Error::FileWrite, error);
    });
}

// Drops everything still queued, so a successful transfer may come here only after the queue has
// drained. Does nothing when there is no queue.
void DownloadRequest::stopWrites()
{
    if (!m_writes)
        return;
    {
        std::lock_guard<std::mutex> guard(m_writes->lock);
        m_writes->stopped = true;
        m_writes->pieces.clear();
        m_writes->queuedBytes = 0;
    }
    // The callback captures this object, while the shared queue may outlive it.
    m_writes->notice = nullptr;
    m_writes.reset();
    m_readingPaused = false;
}

void DownloadRequest::onTimeOut()
{
    if (m_state == State::Executing)
        fail(Error::TimedOut,
             QStringLiteral("No data from %1 for %2 s").arg(shown(m_url)).arg(m_timeOutSeconds));
}

// Compares the bytes of the window just ended with the minimum. With a minimum of 1000, a count
// that went from 5000 to 5900 fails and one that reached 6000 passes. Pauses for the disk and the
// commit are not judged.
void DownloadRequest::onRateCheck()
{
    if (m_state != State::Executing || m_readingPaused || m_committing)
        return;
    if (m_bytesRead - m_bytesAtRateCheck < m_minimumBytes) {
        fail(Error::TimedOut, QStringLiteral("Less than %1 bytes from %2 in %3 s")
                                  .arg(m_minimumBytes)
                                  .arg(shown(m_url))
                                  .arg(m_minimumWindowSeconds));
        return;
    }
    m_bytesAtRateCheck = m_bytesRead;
}

void DownloadRequest::abandonReply()
{
    closeReply();
}

// Detaches from the reply and stops all three timers, even when there is no reply, so it can be
// called repeatedly. A caller that goes on with the request must start its timers afterwards.
void DownloadRequest::closeReply()
{
    m_resumeTimer->stop();
    m_timer->stop();
    m_rateTimer->stop();
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    // Cleared at once, although the reply itself lives on until the event loop runs: the handlers
    // and the reading loop recognise a dropped reply by this field.
    m_reply = nullptr;
    reply->disconnect(this);
    // Each sendRequest() connects to the manager again, so the old connection is removed here and
    // they do not pile up over resumes.
    if (QNetworkAccessManager *manager = reply->manager())
        manager->disconnect(this);
    // Possibly inside one of the reply's own signals, where Qt's reply must not be aborted: it is stopped from
    // the event loop, and goes with its manager if that goes first.
    QMetaObject::invokeMethod(
        reply,
        [reply] {
            if (!reply->isFinished())
                reply->abort();
            reply->deleteLater();
        },
        Qt::QueuedConnection);
}

void DownloadRequest::succeed()
{
    closeReply();
    m_committing = false;
    // Set before anyone is told, so that progress() already gives 1.0 and cancel() has no effect
    // from inside a slot or callback.
    m_state = State::Finished;
    QPointer<DownloadRequest> self(this);
    emit requestFinished(this);
    if (!self)
        return;
    // A copy, since the callback may replace or clear the callbacks.
    if (const Callback callback = m_didFinish)
        callback(this);
}

// Schedules another attempt and returns true when a file download was cut off or timed out and
// attempts remain. A body in memory is not resumed. The queue keeps writing what it holds during
// the delay.
bool DownloadRequest::resumeInstead(Error error)
{
    if ((error != Error::Incomplete && error != Error::TimedOut) || m_resumesMade >= m_resumeAttempts || !m_file ||
        !m_writes || m_committing || m_state != State::Executing)
        return false;
    closeReply();
    m_readingPaused = false;
    // The delay doubles with each attempt: from 500 ms it goes to 1000, then 2000. The shift stops
    // growing at 16.
    const int delay = m_resumeDelayMs << qMin(m_resumesMade, 16);
    // Nothing here sets this back, so the limit holds for the whole download and not for each
    // interruption.
    ++m_resumesMade;
    qInfo().noquote() << QStringLiteral("Download of %1 interrupted after %2 bytes; attempt %3 of %4 in %5 s")
                             .arg(shown(m_url))
                             .arg(m_bytesRead)
                             .arg(m_resumesMade)
                             .arg(m_resumeAttempts)
                             .arg(delay / 1000.0);
    // Has to come after closeReply(), which stops this timer too.
    m_resumeTimer->start(delay);
    return true;
}

void DownloadRequest::onResumeDue()
{
    if (m_state != State::Executing || !m_writes)
        return;
    if (!writesDrained()) {
        // The file may be emptied only while no write is under way, so the resume waits;
        // onWritesNotice() sends it once the queue has drained.
        m_resumeWaitsForWrites = true;
        return;
    }
    sendResume();
}

// Asks for the rest of the file, or for all of it after emptying the file. The queue must be
// drained first, as both the range and the emptying rely on the file holding exactly m_bytesRead
// bytes.
void DownloadRequest::sendResume()
{
    m_headAccepted = false;
    // With 1000 bytes and a validator the request starts at byte 1000. Without a validator nothing
    // shows that the server's content is unchanged, so the held bytes are given up.
    if (m_bytesRead > 0 && !m_validator.isEmpty()) {
        m_rangeFrom = m_bytesRead;
    } else {
        QString reason;
        if (!m_file->truncate(&reason)) {
            fail(Error::FileWrite, reason);
            return;
        }
        m_bytesRead = 0;
        m_rangeFrom = -1;
    }
    // Redirects are followed anew from the first URL.
    m_current = m_url;
    m_bytesAtRateCheck = m_bytesRead;
    m_timer->start(qMax(1, int(m_timeOutSeconds * 1000.0)));
    m_rateTimer->start(m_minimumWindowSeconds * 1000);
    sendRequest();
}

void DownloadRequest::startOver()
{
    closeReply();
    // An empty validator is what makes sendResume() empty the file and ask for the whole body.
    m_validator.clear();
    // Nothing of this response was written: the file holds what the earlier attempts wrote.
    sendResume();
}

// Puts a sign-in in place of a 401 failure and returns true when one was asked for. closeReply()
// stops the timers, so the time the answer takes does not count as a timeout.
bool DownloadRequest::signInInstead()
{
    SignIn *signIn = SignIn::shared();
    if (!signIn || !signIn->canAsk() || m_signInsAsked >= maximumSignIns || m_committing ||
        m_state != State::Executing)
        return false;
    // Read before closeReply(), which clears m_reply. The question is about m_current, the address
    // that answered 401, which may differ from m_url after redirects.
    const QByteArray challenge = m_reply ? m_reply->rawHeader("WWW-Authenticate") : QByteArray();
    closeReply();
    m_readingPaused = false;
    ++m_signInsAsked;
    signIn->ask(m_current, challenge, this, [this](bool answered) { onSignInAnswered(answered); });
    return true;
}

void DownloadRequest::onSignInAnswered(bool answered)
{
    if (m_state != State::Executing)
        return;
    if (!answered) {
        // m_statusCode is still 401, so without using up the allowance fail() would ask again
        // straight away.
        m_signInsAsked = maximumSignIns;
        fail(Error::HttpStatus, QStringLiteral("HTTP status 401 from %1").arg(shown(m_url)));
        return;
    }
    // A file may hold bytes from before an interruption, which sendResume() can build on; a body
    // in memory starts again from nothing below.
    if (m_file) {
        sendResume();
        return;
    }
    m_headAccepted = false;
    m_data.clear();
    m_bytesRead = 0;
    m_rangeFrom = -1;
    m_current = m_url;
    m_bytesAtRateCheck = 0;
    m_timer->start(qMax(1, int(m_timeOutSeconds * 1000.0)));
    m_rateTimer->start(m_minimumWindowSeconds * 1000);
    sendRequest();
}

// The one way to a failed end, with two detours: a 401 may lead to a sign-in, and a cut or
// timed-out file download to a resume. The request can therefore still be running afterwards, and
// callers must return without assuming either outcome.
void DownloadRequest::fail(Error error, const QString &message)
{
    if (error == Error::HttpStatus && m_statusCode == 401 && signInInstead())
        return;
    if (resumeInstead(error))
        return;
    closeReply();
    // A write under way ends before the file is discarded.
    stopWrites();
    if (m_file) {
        m_file->discard();
        m_file.reset();
    }
    m_data.clear();
    m_committing = false;
    // State and error are set before the signal, so that a slot can read them and a cancel() from
    // inside it does nothing.
    m_state = State::Failed;
    m_error = error;
    m_errorString = message;
    QPointer<DownloadRequest> self(this);
    emit requestFailed(this);
    if (!self)
        return;
    if (const Callback callback = m_didFail)
        callback(this);
}
