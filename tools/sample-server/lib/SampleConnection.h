#pragma once

#include "SampleReply.h"
#include "SampleRequest.h"

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QTimer>
#include <memory>
#include <optional>

class QTcpSocket;
class SampleRouter;

// One client connection: reads requests (keep-alive and pipelining), sends each reply's body in chunks as the
// socket drains, at the reply's rate, and applies the reply's stall and drop faults.
class SampleConnection : public QObject
{
    Q_OBJECT

public:
    SampleConnection(QTcpSocket *socket, const SampleRouter &router, int idleTimeoutMs, QObject *parent);
    ~SampleConnection() override;

    // A stalled reply is closed after this long at the latest, so a forgotten client cannot pin the server.
    static constexpr int stallLimitMs = 120000;

signals:
    void closed();
    // A stallEvery pause begins.
    void stalled();

private:
    void readRequests();
    void startReply(const SampleRequest &request, SampleReply reply);
    void refuse(int status);
    void pump();
    QByteArray nextBodyBytes(qint64 max);
    void finishReply();
    void logRequest(const SampleRequest &request, const SampleReply &reply) const;
    void close();

    QTcpSocket *m_socket;
    const SampleRouter &m_router;
    QByteArray m_input;
    QTimer m_idleTimer;
    QTimer m_paceTimer;
    QTimer m_stallTimer;
    QTimer m_resumeTimer; // ends a stallEvery pause

    std::optional<SampleReply> m_reply;
    std::unique_ptr<QFile> m_file;
    qint64 m_position = 0;       // next file byte to send
    qint64 m_sinceBlock = 0;     // audio bytes since the last ICY block
    qint64 m_previousBlock = -1; // file position of the last ICY block
    qint64 m_sent = 0;           // body bytes handed to the socket
    QByteArray m_pending;        // body bytes made but not yet sent
    QElapsedTimer m_clock;
    qint64 m_pausedMs = 0;      // time spent in stallEvery pauses, not counted by the pace
    qint64 m_nextStallAt = -1;  // body bytes at which the next stallEvery pause starts
    bool m_closing = false;
};
