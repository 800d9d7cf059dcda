#include "HttpRequest.h"

#include "DestinationFile.h"
#include "HttpResponse.h"

#include "platform/system/ThreadHandOver.h"

#include <QCoreApplication>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <vector>
#include <mutex>

namespace {

// The threads that write bodies to their files. Destroyed at exit after their tasks have run.
class WriteThreadPool : public QThreadPool
{
public:
    WriteThreadPool() { setMaxThreadCount(8); }
};

QThreadPool *writeThreadPool()
{
    static WriteThreadPool pool;
    return &pool;
}

// Qt's pool and event queue hand work over under locks of their own that the thread sanitizer cannot see.
char writeHandOver;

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

bool isEncrypted(const QUrl &url)
{
    return url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

quint16 portOf(const QUrl &url)
{
    return quint16(url.port(isEncrypted(url) ? 443 : 80));
}

} // namespace

// The body on its way to the file: pieces written in order by one task at a time on the write pool, so that
// the copy into the file runs beside the reading of the socket. The owner is told when the queue runs low
// after it stopped reading, when it has emptied while the owner waits to commit, and when a write fails.
struct HttpRequest::WriteQueue : std::enable_shared_from_this<WriteQueue>
{
    static constexpr qint64 batchBytes = 512 * 1024;
    static constexpr size_t maximumSpareBlocks = 4;

    // On the owner's thread: a buffer for the next read of the socket.
    QByteArray spareBlock()
    {
        QByteArray block;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (!spareBlocks.empty()) {
                block = std::move(spareBlocks.back());
                spareBlocks.pop_back();
            }
        }
        return block;
    }

    struct Piece
    {
        // Holds the bytes; the piece is a part of it.
        QByteArray block;
        const char *data = nullptr;
        qint64 size = 0;
    };

    explicit WriteQueue(HttpRequest *request, DestinationFile::Writer fileWriter)
        : owner(request), writer(std::move(fileWriter))
    {
    }

    // Used on the owner's thread only; cleared when the owner is done with the queue.
    HttpRequest *owner;
    const DestinationFile::Writer writer;

    std::mutex lock;
    std::deque<Piece> pieces;
    // Read buffers the writes are done with. Reused, so that the memory of a body already has its pages
    // instead of faulting in new ones for every read.
    std::vector<QByteArray> spareBlocks;
    qint64 queuedBytes = 0;
    bool running = false;
    bool stopped = false;
    bool readerWaits = false;
    bool committerWaits = false;
    QString error;

    // On the owner's thread. The pieces wait until they make a batch worth waking a thread for.
    void add(Piece piece)
    {
        bool start = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            queuedBytes += piece.size;
            pieces.push_back(std::move(piece));
            start = queuedBytes >= batchBytes && !std::exchange(running, true);
        }
        if (start)
            startTask();
    }

    // On the owner's thread, the body being whole: true when everything is written, otherwise the owner is
    // told when it is.
    bool drained()
    {
        bool start = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (queuedBytes == 0)
                return true;
            committerWaits = true;
            start = !std::exchange(running, true);
        }
        if (start)
            startTask();
        return false;
    }

    void startTask()
    {
        std::function<void()> task = [queue = shared_from_this()] {
            ThreadHandOver::acquire(&writeHandOver);
            queue->run();
        };
        ThreadHandOver::release(&writeHandOver);
        writeThreadPool()->start(std::move(task));
    }

    void run()
    {
        for (;;) {
            Piece piece;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (stopped || !error.isEmpty() || pieces.empty()) {
                    running = false;
                    return;
                }
                piece = std::move(pieces.front());
                pieces.pop_front();
            }
            QString reason;
            const bool ok = writer.write(piece.data, piece.size, &reason);
            const qint64 size = piece.size;
            // A block nothing else holds any more goes back to the owner for its next read.
            QByteArray block = std::move(piece.block);
            piece = Piece();
            bool notify = false;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (block.isDetached() && spareBlocks.size() < maximumSpareBlocks)
                    spareBlocks.push_back(std::move(block));
                queuedBytes -= size;
                if (!ok && !stopped) {
                    error = reason;
                    notify = true;
                }
                if (readerWaits && queuedBytes <= writeAheadBytes / 2) {
                    readerWaits = false;
                    notify = true;
                }
                if (committerWaits && queuedBytes == 0) {
                    committerWaits = false;
                    notify = true;
                }
            }
            if (notify)
                tellOwner();
        }
    }

    void tellOwner()
    {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        ThreadHandOver::release(&writeHandOver);
        // Posted to the application object, which outlives the owner; the owner is checked there.
        ThreadHandOver::post(app, [queue = shared_from_this()] {
            ThreadHandOver::acquire(&writeHandOver);
            if (HttpRequest *request = queue->owner)
                request->onWritesNotice();
        });
    }
};

HttpRequest::HttpRequest(const QUrl &url, QObject *parent)
    : QObject(parent), m_url(url), m_current(url), m_timer(new QTimer(this)), m_lingerTimer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &HttpRequest::onTimeOut);
    m_lingerTimer->setSingleShot(true);
    m_lingerTimer->setInterval(lingerMs);
    connect(m_lingerTimer, &QTimer::timeout, this, [this] {
        if (m_state == State::Executing && m_lingering)
            finishTransfer();
    });
}

HttpRequest::~HttpRequest()
{
    abandonReply();
    stopWrites();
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
    if (!isHttpUrl(m_url)) {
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
        m_writes = std::make_shared<WriteQueue>(this, m_file->writer());
    }
    m_timer->start(qMax(1, int(m_timeOutSeconds * 1000.0)));
    // Connecting may fail at once (a refused loopback connection does); that too is reported from the event
    // loop.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (m_state == State::Executing && !m_socket)
                openConnection();
        },
        Qt::QueuedConnection);
}

void HttpRequest::openConnection()
{
    m_head.clear();
    m_body.reset();
    m_lingering = false;
    m_tlsErrors.clear();
    m_statusCode = 0;
    const QString host = m_current.host(QUrl::FullyEncoded);
    const bool encrypted = isEncrypted(m_current);
    QAbstractSocket *socket = nullptr;
    if (encrypted) {
        auto *tls = new QSslSocket(this);
        connect(tls, &QSslSocket::encrypted, this, &HttpRequest::sendRequest);
        connect(tls, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            for (const QSslError &error : errors)
                m_tlsErrors.append(error.errorString());
        });
        socket = tls;
    } else {
        socket = new QTcpSocket(this);
        connect(socket, &QAbstractSocket::connected, this, &HttpRequest::sendRequest);
    }
    m_socket = socket;
    // The socket takes no more from the system than this until the bytes are read (and written).
    socket->setReadBufferSize(readBufferBytes);
    connect(socket, &QAbstractSocket::readyRead, this, &HttpRequest::onReadyRead);
    connect(socket, &QAbstractSocket::disconnected, this, &HttpRequest::onConnectionEnd);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpRequest::onSocketError);
    if (encrypted)
        static_cast<QSslSocket *>(socket)->connectToHostEncrypted(host, portOf(m_current));
    else
        socket->connectToHost(host, portOf(m_current));
}

void HttpRequest::sendRequest()
{
    QByteArray host = m_current.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_current.port() != -1 && m_current.port() != (isEncrypted(m_current) ? 443 : 80))
        host += ':' + QByteArray::number(m_current.port());
    QByteArray target = m_current.path(QUrl::FullyEncoded).toLatin1();
    if (!target.startsWith('/'))
        target.prepend('/');
    if (m_current.hasQuery())
        target += '?' + m_current.query(QUrl::FullyEncoded).toLatin1();
    // Identity, so that the announced length is the length of the bytes written, for progress and for the
    // check that the body arrived whole; and one request per connection, so that its end ends the body.
    // A name with a line break in it would end the head early.
    const QByteArray agent = m_userAgent.contains('\r') || m_userAgent.contains('\n') || m_userAgent.isEmpty()
                                 ? QByteArray()
                                 : "User-Agent: " + m_userAgent + "\r\n";
    const QByteArray head = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + agent +
                            "Accept: */*\r\nAccept-Encoding: identity\r\nConnection: close\r\n\r\n";
    m_socket->write(head);
}

void HttpRequest::cancel()
{
    if (hasEnded())
        return;
    fail(Error::Cancelled, QStringLiteral("The request was cancelled"));
}

bool HttpRequest::readAvailable(bool toTheEnd)
{
    QAbstractSocket *socket = m_socket;
    while (socket && m_socket == socket && socket->bytesAvailable() > 0) {
        // Once the body is whole, what comes is read at once: it can only fail the request.
        if (m_writes && !toTheEnd && !m_lingering) {
            std::lock_guard<std::mutex> guard(m_writes->lock);
            if (m_writes->queuedBytes >= writeAheadBytes) {
                // The disk is behind: the socket's buffer fills, then the server waits. Waiting for the disk
                // is not a silent server.
                m_writes->readerWaits = true;
                m_readingPaused = true;
                m_timer->stop();
                break;
            }
        }
        QByteArray bytes;
        if (m_writes) {
            bytes = m_writes->spareBlock();
            // Within the capacity of a block used before: no new memory.
            bytes.resize(qMin(socket->bytesAvailable(), readBufferBytes));
            bytes.resize(socket->read(bytes.data(), bytes.size()));
        } else {
            // A read as large as the buffer hands over the socket's own block of data, without a copy.
            bytes = socket->read(readBufferBytes);
        }
        if (bytes.isEmpty())
            break;
        if (!take(bytes))
            return false;
    }
    return m_state == State::Executing && m_socket == socket;
}

void HttpRequest::onReadyRead()
{
    if (m_state != State::Executing || m_readingPaused)
        return;
    if (!m_lingering)
        m_timer->start();
    const qint64 before = m_bytesRead;
    if (!readAvailable())
        return;
    if (m_contentLength > 0 && m_bytesRead != before) {
        const double value = progress();
        QPointer<HttpRequest> self(this);
        emit progressChanged(value);
        if (!self || m_state != State::Executing)
            return;
        if (const ProgressCallback callback = m_progress)
            callback(this, value);
    }
}

bool HttpRequest::take(const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qint64 size = bytes.size();
    while (!m_body) {
        // The head may come in pieces; what follows it in the same read is the start of the body.
        const qsizetype had = m_head.size();
        const qint64 room = HttpResponseHead::maximumBytes - had;
        const qint64 piece = qMin(size, room);
        m_head.append(data, piece);
        const qsizetype end = HttpResponseHead::endOf(m_head, had);
        if (end < 0) {
            if (m_head.size() >= HttpResponseHead::maximumBytes) {
                failProtocol(QStringLiteral("response head over %1 bytes").arg(HttpResponseHead::maximumBytes));
                return false;
            }
            return true;
        }
        const qint64 used = end - had;
        data += used;
        size -= used;
        m_head.truncate(end);
        if (!acceptHead(m_head))
            return false;
        m_head.clear();
    }
    const HttpBodyDecoder::Result result =
        m_body->feed(data, size, [&](const char *piece, qint64 length) { return writeBody(bytes, piece, length); });
    switch (result) {
    case HttpBodyDecoder::Result::More:
        return true;
    case HttpBodyDecoder::Result::Complete:
        bodyComplete();
        return m_state == State::Executing;
    case HttpBodyDecoder::Result::Excess:
        if (m_body->framing() == HttpBodyDecoder::Framing::Length)
            fail(Error::TooLarge, QStringLiteral("More than the announced %1 bytes from %2")
                                      .arg(m_contentLength)
                                      .arg(m_url.toString()));
        else
            fail(Error::TooLarge,
                 QStringLiteral("More data after the last chunk of the body from %1").arg(m_url.toString()));
        return false;
    case HttpBodyDecoder::Result::Malformed:
        failProtocol(m_body->error());
        return false;
    case HttpBodyDecoder::Result::Stopped:
        return false;
    }
    return false;
}

bool HttpRequest::acceptHead(const QByteArray &bytes)
{
    HttpResponseHead head;
    QString reason;
    if (!HttpResponseHead::parse(bytes, &head, &reason)) {
        failProtocol(reason);
        return false;
    }
    // An interim response; the real one follows.
    if (head.status >= 100 && head.status < 200 && head.status != 101)
        return true;
    m_statusCode = head.status;
    switch (head.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        if (!head.field("location").isEmpty())
            return followRedirect(head.field("location"));
        break;
    default:
        break;
    }
    if (head.status < 200 || head.status > 299) {
        // The body of an error status is not read.
        fail(Error::HttpStatus, QStringLiteral("HTTP status %1 from %2").arg(head.status).arg(m_url.toString()));
        return false;
    }
    const QString type = bareContentType(QString::fromLatin1(head.field("content-type")));
    if (!type.isEmpty() && m_refusedContentTypes.contains(type)) {
        fail(Error::RefusedContentType,
             QStringLiteral("Refused content type %1 from %2").arg(type, m_url.toString()));
        return false;
    }
    HttpBodyDecoder::Framing framing;
    qint64 length = -1;
    if (!HttpBodyDecoder::framingOf(head, &framing, &length, &reason)) {
        failProtocol(reason);
        return false;
    }
    m_contentLength = framing == HttpBodyDecoder::Framing::Length ? length : -1;
    m_body = std::make_unique<HttpBodyDecoder>(framing, length);
    return true;
}

bool HttpRequest::followRedirect(const QByteArray &location)
{
    const QUrl next = m_current.resolved(QUrl(QString::fromUtf8(location)));
    QString refused;
    if (!isHttpUrl(next))
        refused = QStringLiteral("a redirect to %1 is not followed").arg(next.toString());
    else if (isEncrypted(m_current) && !isEncrypted(next))
        refused = QStringLiteral("a redirect from HTTPS to plain HTTP (%1) is refused").arg(next.toString());
    if (!refused.isEmpty()) {
        fail(Error::HttpStatus,
             QStringLiteral("HTTP status %1 from %2: %3").arg(m_statusCode).arg(m_url.toString(), refused));
        return false;
    }
    if (++m_redirects > maximumRedirects) {
        fail(Error::TooManyRedirects, QStringLiteral("Too many redirects from %1").arg(m_url.toString()));
        return false;
    }
    // The body of the redirect is dropped with its connection.
    releaseConnection();
    m_timer->start();
    m_current = next;
    openConnection();
    return false;
}

bool HttpRequest::writeBody(const QByteArray &block, const char *data, qint64 size)
{
    m_bytesRead += size;
    if (m_contentLength < 0 && m_bytesRead > m_maximumBodyBytes) {
        fail(Error::TooLarge, QStringLiteral("More than %1 bytes without an announced length from %2")
                                  .arg(m_maximumBodyBytes)
                                  .arg(m_url.toString()));
        return false;
    }
    if (m_writes) {
        m_writes->add({block, data, size});
    } else {
        m_data.append(data, size);
    }
    return true;
}

void HttpRequest::bodyComplete()
{
    if (m_lingering)
        return;
    // Anything the server sends from here on fails the request; it is done when the server closes, or when
    // it has stayed silent a moment.
    m_lingering = true;
    m_timer->stop();
    m_lingerTimer->start();
}

void HttpRequest::onSocketError()
{
    if (m_state != State::Executing || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    if (error == QAbstractSocket::RemoteHostClosedError) {
        onConnectionEnd();
        return;
    }
    // What arrived before the error is still taken.
    if (!readAvailable(true))
        return;
    QString reason = m_socket->errorString();
    if (!m_tlsErrors.isEmpty())
        reason = QStringLiteral("TLS handshake failed: %1").arg(m_tlsErrors.join(QStringLiteral("; ")));
    const QString message = QStringLiteral("%1 (%2)").arg(reason, m_current.toString());
    if (m_body && !m_lingering)
        fail(Error::Incomplete, message);
    else if (m_lingering)
        finishTransfer();
    else
        fail(Error::ConnectionFailed, message);
}

void HttpRequest::onConnectionEnd()
{
    if (m_state != State::Executing || !m_socket)
        return;
    // Bytes still in the buffer came before the end.
    if (!readAvailable(true))
        return;
    if (!m_body) {
        if (m_head.isEmpty())
            fail(Error::ConnectionFailed,
                 QStringLiteral("The server closed the connection without a response (%1)").arg(m_current.toString()));
        else
            failProtocol(QStringLiteral("the connection closed within the response head"));
        return;
    }
    if (!m_body->isCompleteAtClose()) {
        if (m_body->framing() == HttpBodyDecoder::Framing::Length)
            fail(Error::Incomplete, QStringLiteral("%1 of %2 bytes arrived from %3")
                                        .arg(m_bytesRead)
                                        .arg(m_contentLength)
                                        .arg(m_url.toString()));
        else
            fail(Error::Incomplete, QStringLiteral("The chunked body from %1 ended before its last chunk, after %2 bytes")
                                        .arg(m_url.toString())
                                        .arg(m_bytesRead));
        return;
    }
    finishTransfer();
}

void HttpRequest::finishTransfer()
{
    if (!m_file) {
        succeed();
        return;
    }
    // The transfer is done; the request ends when the file is in place.
    releaseConnection();
    m_committing = true;
    if (writesDrained())
        commitFile();
    if (m_state == State::Executing)
        emit transferFinished(this);
}

bool HttpRequest::writesDrained()
{
    return m_writes->drained();
}

void HttpRequest::onWritesNotice()
{
    if (m_state != State::Executing || !m_writes)
        return;
    QString error;
    {
        std::lock_guard<std::mutex> guard(m_writes->lock);
        error = m_writes->error;
    }
    if (!error.isEmpty()) {
        fail(Error::FileWrite, error);
        return;
    }
    if (m_committing) {
        if (writesDrained())
            commitFile();
        return;
    }
    if (m_readingPaused) {
        m_readingPaused = false;
        onReadyRead();
    }
}

void HttpRequest::commitFile()
{
    // Nothing is written any more: the file goes to the disk and into place.
    stopWrites();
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

void HttpRequest::stopWrites()
{
    if (!m_writes)
        return;
    {
        std::lock_guard<std::mutex> guard(m_writes->lock);
        m_writes->stopped = true;
        m_writes->pieces.clear();
        m_writes->queuedBytes = 0;
    }
    m_writes->owner = nullptr;
    m_writes.reset();
    m_readingPaused = false;
}

void HttpRequest::onTimeOut()
{
    if (m_state == State::Executing)
        fail(Error::TimedOut,
             QStringLiteral("No data from %1 for %2 s").arg(m_url.toString()).arg(m_timeOutSeconds));
}

void HttpRequest::abandonReply()
{
    closeSocket(true);
}

void HttpRequest::releaseConnection()
{
    // Possibly inside one of the socket's own signals.
    closeSocket(false);
}

void HttpRequest::closeSocket(bool now)
{
    m_timer->stop();
    m_lingerTimer->stop();
    if (!m_socket)
        return;
    QAbstractSocket *socket = m_socket;
    m_socket = nullptr;
    socket->disconnect(this);
    socket->abort();
    if (now)
        delete socket;
    else
        socket->deleteLater();
}

void HttpRequest::succeed()
{
    releaseConnection();
    m_committing = false;
    m_state = State::Finished;
    QPointer<HttpRequest> self(this);
    emit requestFinished(this);
    if (!self)
        return;
    // A copy, since the callback may replace or clear the callbacks.
    if (const Callback callback = m_didFinish)
        callback(this);
}

void HttpRequest::failProtocol(const QString &reason)
{
    fail(Error::ConnectionFailed, QStringLiteral("Protocol error from %1: %2").arg(m_current.toString(), reason));
}

void HttpRequest::fail(Error error, const QString &message)
{
    releaseConnection();
    // A write under way ends before the file is discarded.
    stopWrites();
    if (m_file) {
        m_file->discard();
        m_file.reset();
    }
    m_data.clear();
    m_committing = false;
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
