/*
 * Runs one client socket as a loop of request and reply, driven wholly by socket signals and
 * timers. Input collects until a request parses, the router turns it into a reply, and startReply
 * writes the head and hands over to pump. Pump is entered again whenever the socket drains, a pace
 * tick fires or a pause ends, and takes body bytes from nextBodyBytes until that returns nothing.
 * finishReply then either closes or goes back to reading. A set m_reply marks a reply in progress
 * and holds off further parsing.
 */
#include "SampleConnection.h"

#include "SampleRouter.h"

#include <QLoggingCategory>
#include <QTcpSocket>

Q_LOGGING_CATEGORY(sampleServerLog, "harkwell.sampleserver", QtInfoMsg)

namespace {
// Pump checks the high-water mark before each chunk, so the queued body can overshoot it by just
// under one chunk, to about 320 KiB.
constexpr qint64 chunkBytes = 64 * 1024;
constexpr qint64 socketHighWater = 256 * 1024;
constexpr int paceIntervalMs = 20;
constexpr qint64 readBufferBytes = 16 * 1024;
// A closing connection whose client reads nothing more is cut off after this.
constexpr int closeGraceMs = 10000;
} // namespace

SampleConnection::SampleConnection(QTcpSocket *socket, const SampleRouter &router, int idleTimeoutMs,
                                   QObject *parent)
    : QObject(parent), m_socket(socket), m_router(router)
{
    // The socket becomes a child, so it is destroyed together with this object.
    m_socket->setParent(this);
    // The bound makes unread input back up to the client through TCP flow control instead of
    // growing in memory.
    m_socket->setReadBufferSize(readBufferBytes);
    m_idleTimer.setSingleShot(true);
    m_idleTimer.setInterval(idleTimeoutMs);
    m_paceTimer.setInterval(paceIntervalMs);
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setInterval(stallLimitMs);
    m_resumeTimer.setSingleShot(true);
    connect(&m_resumeTimer, &QTimer::timeout, this, [this] {
        if (!m_reply)
            return;
        // The pause is taken off the pace clock; otherwise a paced reply would catch up afterwards
        // by sending the paused time's bytes in one burst.
        m_pausedMs += m_reply->stallForMs;
        m_nextStallAt += m_reply->stallEvery;
        if (m_reply->bytesPerSecond > 0)
            m_paceTimer.start();
        pump();
    });
    connect(&m_idleTimer, &QTimer::timeout, this, &SampleConnection::close);
    connect(&m_stallTimer, &QTimer::timeout, this, &SampleConnection::close);
    connect(&m_paceTimer, &QTimer::timeout, this, &SampleConnection::pump);
    connect(m_socket, &QTcpSocket::readyRead, this, &SampleConnection::readRequests);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &SampleConnection::pump);
    // Every way of ending, by either side, comes through here. Deletion is deferred because the
    // socket, a child of this object, is still emitting its signal.
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_paceTimer.stop();
        m_idleTimer.stop();
        m_stallTimer.stop();
        m_resumeTimer.stop();
        emit closed();
        deleteLater();
    });
    m_idleTimer.start();
    // Bytes that arrived before readyRead was connected would not be announced again, so they are
    // looked for once here.
    readRequests();
}

SampleConnection::~SampleConnection() = default;

void SampleConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_paceTimer.stop();
    m_idleTimer.stop();
    m_stallTimer.stop();
    m_resumeTimer.stop();
    // Data already written is still sent before the socket disconnects, which is why a final reply
    // can be queued and close called straight after it.
    m_socket->disconnectFromHost();
    if (m_socket->state() != QAbstractSocket::UnconnectedState)
        QTimer::singleShot(closeGraceMs, this, [this] { m_socket->abort(); });
}

void SampleConnection::readRequests()
{
    // A pipelined request waits in the socket (whose buffer is bounded) until the current reply is done.
    if (m_closing || m_reply)
        return;
    // The room left caps m_input at the header limit plus 4 bytes, whatever the client sends.
    const qint64 room = SampleRequest::maxHeaderBytes + 4 - m_input.size();
    if (room > 0)
        m_input += m_socket->read(room);
    // The idle limit is not restarted here: a request must arrive whole within it, however slowly it
    // trickles.
    if (m_input.isEmpty())
        return;

    SampleRequest request;
    switch (SampleRequest::parse(m_input, request)) {
    case SampleRequest::ParseResult::NeedMore:
        return;
    case SampleRequest::ParseResult::Invalid:
        refuse(400);
        return;
    case SampleRequest::ParseResult::LineTooLong:
        refuse(414);
        return;
    case SampleRequest::ParseResult::HeadersTooLarge:
        refuse(431);
        return;
    case SampleRequest::ParseResult::Complete:
        startReply(request, m_router.route(request));
        return;
    }
}

void SampleConnection::refuse(int status)
{
    // The rest of the input cannot be trusted to start a request: answer, then close.
    m_input.clear();
    // No request was parsed, so dashes fill its places in the log line.
    SampleRequest request;
    request.method = "-";
    request.target = "-";
    request.version = "-";
    SampleReply reply;
    reply.status = status;
    reply.fixedBody = QByteArray::number(status) + ' ' + SampleReply::reasonPhrase(status) + '\n';
    reply.setHeader("Content-Type", "text/plain; charset=utf-8");
    reply.setHeader("Content-Length", QByteArray::number(reply.fixedBody.size()));
    reply.setHeader("Connection", "close");
    reply.closeAfter = true;
    startReply(request, reply);
}

void SampleConnection::startReply(const SampleRequest &request, SampleReply reply)
{
    // The idle limit covers only the wait for a request; a long reply must not be cut off by it.
    m_idleTimer.stop();
    if (!reply.filePath.isEmpty()) {
        m_file = std::make_unique<QFile>(reply.filePath);
        // The file is opened before anything is logged or written, so a failure can still replace
        // the whole reply with a 500.
        if (!m_file->open(QIODevice::ReadOnly) || !m_file->seek(reply.start)) {
            m_file.reset();
            reply = SampleReply();
            reply.status = 500;
            reply.fixedBody = "500 Internal Server Error\n";
            reply.setHeader("Content-Type", "text/plain; charset=utf-8");
            reply.setHeader("Content-Length", QByteArray::number(reply.fixedBody.size()));
            reply.setHeader("Connection", "close");
            reply.closeAfter = true;
        }
    }
    logRequest(request, reply);
    m_socket->write(reply.head());
    m_position = reply.start;
    m_sinceBlock = 0;
    m_previousBlock = -1;
    m_sent = 0;
    m_pausedMs = 0;
    m_nextStallAt = reply.stallEvery;
    m_pending = reply.filePath.isEmpty() || !m_file ? reply.fixedBody : QByteArray();
    const bool paced = reply.bytesPerSecond > 0;
    m_reply = std::move(reply);
    // The head has already been written with its headers intact; only the body is left out.
    if (m_reply->headOnly) {
        finishReply();
        return;
    }
    m_clock.start();
    if (paced)
        m_paceTimer.start();
    pump();
}

QByteArray SampleConnection::nextBodyBytes(qint64 max)
{
    SampleReply &reply = *m_reply;
    // A block is due after exactly metaInterval audio bytes. The check waits for m_pending to
    // empty, so a block split by a small budget is finished before audio resumes.
    if (m_pending.isEmpty() && reply.icy && m_sinceBlock == reply.metaInterval) {
        m_pending = reply.icy->block(m_position, m_previousBlock);
        m_previousBlock = m_position;
        m_sinceBlock = 0;
    }
    if (!m_pending.isEmpty()) {
        const QByteArray out = m_pending.left(max);
        m_pending.remove(0, out.size());
        return out;
    }
    if (!m_file)
        return {};
    // Looping needs end to lie beyond loopStart; with an empty range the reply ends instead of
    // seeking forever.
    if (m_position >= reply.end && reply.loop && reply.end > reply.loopStart) {
        m_position = reply.loopStart;
        m_file->seek(m_position);
    }
    qint64 wanted = qMin(max, reply.end - m_position);
    // Reading stops at the block boundary: with an interval of 16000 and 15000 bytes since the
    // last block, at most 1000 are read.
    if (reply.icy)
        wanted = qMin(wanted, reply.metaInterval - m_sinceBlock);
    if (wanted <= 0)
        return {};
    const QByteArray out = m_file->read(wanted);
    m_position += out.size();
    m_sinceBlock += out.size();
    return out;
}

void SampleConnection::pump()
{
    // The socket keeps reporting written bytes during a pause, so an active resume timer must
    // block sending here.
    if (!m_reply || m_closing || m_reply->headOnly || m_resumeTimer.isActive())
        return;
    const SampleReply &reply = *m_reply;
    while (m_socket->bytesToWrite() < socketHighWater) {
        qint64 budget = chunkBytes;
        if (reply.stallAfter >= 0)
            budget = qMin(budget, reply.stallAfter - m_sent);
        if (reply.dropAfter >= 0)
            budget = qMin(budget, reply.dropAfter - m_sent);
        if (m_nextStallAt >= 0) {
            if (m_sent >= m_nextStallAt) {
                m_paceTimer.stop();
                m_resumeTimer.start(reply.stallForMs);
                emit stalled();
                return;
            }
            // The cap makes m_sent land exactly on the pause point: with a pause every 100000
            // bytes, a full chunk of 65536 is followed by at most 34464.
            budget = qMin(budget, m_nextStallAt - m_sent);
        }
        if (reply.bytesPerSecond > 0) {
            // Example: a burst of 10000 at 20000 bytes per second, 500 ms in with 15000 sent,
            // allows 10000 + 10000 - 15000 = 5000 bytes.
            const qint64 allowed = reply.burstBytes +
                                   reply.bytesPerSecond * (m_clock.elapsed() - m_pausedMs) / 1000 - m_sent;
            if (allowed <= 0)
                return; // the pace timer calls again
            budget = qMin(budget, allowed);
        }
        // Only the stall or drop limit can bring the budget to zero here, and a drop wins if both
        // are reached. The stall timer is started once, so later calls do not extend the limit.
        if (budget <= 0) {
            if (reply.dropAfter >= 0 && m_sent >= reply.dropAfter) {
                close();
            } else if (!m_stallTimer.isActive()) {
                m_paceTimer.stop();
                m_stallTimer.start();
            }
            return;
        }
        const QByteArray bytes = nextBodyBytes(budget);
        if (bytes.isEmpty()) {
            finishReply();
            return;
        }
        m_socket->write(bytes);
        m_sent += bytes.size();
    }
}

void SampleConnection::finishReply()
{
    m_paceTimer.stop();
    m_resumeTimer.stop();
    // Copied out because the reset on the next line destroys the reply.
    const bool closeAfter = m_reply->closeAfter;
    m_reply.reset();
    m_file.reset();
    m_pending.clear();
    if (closeAfter) {
        close();
        return;
    }
    m_idleTimer.start();
    // Input that is already buffered raises no new readyRead. The call is queued so that a run of
    // pipelined requests does not nest readRequests, pump and finishReply ever deeper on the
    // stack.
    if (!m_input.isEmpty() || m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &SampleConnection::readRequests, Qt::QueuedConnection);
}

void SampleConnection::logRequest(const SampleRequest &request, const SampleReply &reply) const
{
    QByteArray length;
    for (const auto &[name, value] : reply.headers) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value;
    }
    qCInfo(sampleServerLog).noquote()
        << QStringLiteral("%1:%2 \"%3 %4 %5\" %6 %7%8")
               .arg(m_socket->peerAddress().toString())
               .arg(m_socket->peerPort())
               .arg(QString::fromLatin1(request.method), QString::fromUtf8(request.target.left(200)),
                    QString::fromLatin1(request.version))
               .arg(reply.status)
               .arg(length.isEmpty() ? QStringLiteral("-") : QString::fromLatin1(length))
               .arg(reply.logNote);
}
