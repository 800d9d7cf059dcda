/*
 * Runs a sample server on its own thread and hands back only whether it came to listen. The start
 * call builds the server on the caller's thread, moves it over, and waits while the worker opens
 * the port. The server pointer is set only after that succeeds, so it doubles as the "serving"
 * flag. Stopping the thread, on failure or in the destructor, also disposes of the server.
 */
#include "BundledContentServer.h"

#include "SampleServer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>

namespace {
Q_LOGGING_CATEGORY(lcBundled, "harkwell.bundled")
}

BundledContentServer::~BundledContentServer()
{
    // quit() only asks the event loop to end; wait() holds on until it has, since a QThread must
    // not be destroyed while running.
    m_thread.quit();
    m_thread.wait();
}

bool BundledContentServer::start(const QString &contentFolder, quint16 port)
{
    // Once serving, a further call changes nothing, even with another folder or port.
    if (m_server)
        return true;
    if (contentFolder.isEmpty() || !QFileInfo(contentFolder).isDir()) {
        qCWarning(lcBundled, "no sample content to serve the bundled books from");
        return false;
    }
    // One log line per request is for the sample server's own console; QT_LOGGING_RULES still turns it on.
    QLoggingCategory::setFilterRules(QStringLiteral("harkwell.sampleserver.info=false"));
    auto *server = new SampleServer(contentFolder);
    m_thread.setObjectName(QStringLiteral("bundled books"));
    server->moveToThread(&m_thread);
    // Its connections are its children and live on its thread: they are closed there, as the thread ends.
    QObject::connect(&m_thread, &QThread::finished, server, &QObject::deleteLater);
    m_thread.start();
    bool listening = false;
    QString error;
    QMetaObject::invokeMethod(
        server,
        [&] {
            // The caller is blocked until this returns, so capturing its locals by reference
            // holds.
            listening = server->listen(port);
            if (!listening)
                error = server->errorString();
        },
        Qt::BlockingQueuedConnection);
    if (!listening) {
        m_thread.quit();
        m_thread.wait();
        qCWarning(lcBundled,
                  "cannot serve the bundled books on 127.0.0.1:%u (%s); they play from whatever "
                  "serves that address",
                  unsigned(port), qPrintable(error));
        return false;
    }
    m_server = server;
    qCInfo(lcBundled, "serving the bundled books from %s on 127.0.0.1:%u", qPrintable(contentFolder),
           unsigned(port));
    return true;
}

QString BundledContentServer::contentFolder()
{
    const QString installed = QDir(QCoreApplication::applicationDirPath())
                                  .absoluteFilePath(QStringLiteral(HARKWELL_INSTALLED_SAMPLE_CONTENT));
    // The installed folder wins; ListAlbum.plist marks a folder as real sample content.
    for (const QString &folder : {installed, QStringLiteral(HARKWELL_BUILD_SAMPLE_CONTENT)}) {
        if (QFileInfo(folder + QStringLiteral("/ListAlbum.plist")).isFile())
            return QDir::cleanPath(folder);
    }
    return {};
}

quint16 BundledContentServer::bundledPort()
{
    return quint16(HARKWELL_SAMPLE_PORT);
}
