/*
 * Listens on the loopback address and wraps each accepted socket in a SampleConnection that shares
 * the one router. listen() must succeed before url() gives a usable address, since the port is
 * known from then on. The signals of the connections keep the counters of open connections and
 * stalls.
 */
#include "SampleServer.h"

#include "SampleConnection.h"
#include "SampleRouter.h"

#include <QTcpServer>
#include <QTcpSocket>

SampleServer::SampleServer(const QString &contentRoot, QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this)), m_router(std::make_unique<SampleRouter>(contentRoot))
{
    connect(m_server, &QTcpServer::newConnection, this, &SampleServer::acceptConnections);
}

// The connections (children) outlive the router by a moment here; they do not use it while they are deleted.
SampleServer::~SampleServer() = default;

bool SampleServer::listen(quint16 port)
{
    if (!m_server->listen(QHostAddress::LocalHost, port))
        return false;
    // Port 0 lets the system choose, so the base URL can be built only after listening has begun.
    m_router->setBaseUrl(url(QStringLiteral("/")));
    return true;
}

quint16 SampleServer::port() const
{
    return m_server->serverPort();
}

QString SampleServer::errorString() const
{
    return m_server->errorString();
}

QUrl SampleServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path));
}

QString SampleServer::contentRoot() const
{
    return m_router->contentRoot();
}

void SampleServer::acceptConnections()
{
    // One signal may stand for several waiting clients, so the queue is emptied each time.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        auto *connection = new SampleConnection(socket, *m_router, m_idleTimeoutMs, this);
        ++m_openConnections;
        connect(connection, &SampleConnection::closed, this, [this] {
            --m_openConnections;
            emit connectionClosed();
        });
        connect(connection, &SampleConnection::stalled, this, [this] { ++m_stallsMade; });
    }
}
