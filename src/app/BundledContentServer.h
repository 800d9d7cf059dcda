#pragma once

#include <QString>
#include <QThread>

class SampleServer;

// Serves the sample books the bundled catalogue names (their audio and covers, at the address that catalogue
// gives: 127.0.0.1 and the sample port) from the content installed beside the player, for as long as the
// object lives. The server runs on a thread of its own, so that a busy screen never holds up a stream.
class BundledContentServer
{
public:
    BundledContentServer() = default;
    ~BundledContentServer();
    BundledContentServer(const BundledContentServer &) = delete;
    BundledContentServer &operator=(const BundledContentServer &) = delete;

    // Starts serving `contentFolder` on 127.0.0.1:port; false, with a log line saying why, when the folder is
    // missing or the port is taken (then whatever listens there, harkwell-demo's server for one, serves).
    bool start(const QString &contentFolder, quint16 port);
    bool isServing() const { return m_server != nullptr; }

    // The installed sample content (relative to the running program), else the one of the build tree; empty
    // when neither is there.
    static QString contentFolder();
    // The port the bundled catalogue's addresses name.
    static quint16 bundledPort();

private:
    QThread m_thread;
    SampleServer *m_server = nullptr;
};
