/*
 * Prepares what a test needs around it, from fixture paths and a simulated screen to a child
 * server that is ready for connections.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QProcess>
#include <QTcpSocket>
#include <QTest>
#include <QDir>
#include <QFile>

namespace TestSupport {

QString fixturePath(const QString &relative)
{
    return QStringLiteral(HARKWELL_FIXTURES_DIR "/") + relative;
}

QString useOneOffscreenScreen(QSize pixels)
{
    // The process id keeps test programs that run at the same time from overwriting one another's
    // screen file.
    const QString config = QDir::temp().filePath(
        QStringLiteral("harkwell-screen-%1.json").arg(QCoreApplication::applicationPid()));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write(QStringLiteral(R"({"screens": [{"name": "test", "x": 0, "y": 0, "width": %1, "height": %2,
                              "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})")
                   .arg(pixels.width())
                   .arg(pixels.height())
                   .toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    return config;
}

bool waitUntilListening(const QProcess &server, quint16 port, int timeoutMs)
{
    const auto listening = [&] {
        // A fresh socket for each try, given 50 ms, so a failed try leaves nothing behind for the
        // next.
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        return socket.waitForConnected(50);
    };
    // Ends as soon as it listens, or as soon as its process has ended.
    QTest::qWaitFor([&] { return server.state() != QProcess::Running || listening(); }, timeoutMs);
    // The wait also ends when the process does or time runs out, so both are asked again; another
    // program answering on the port does not count once the server has ended.
    return server.state() == QProcess::Running && listening();
}

} // namespace TestSupport
