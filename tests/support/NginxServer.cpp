/*
 * Writes an nginx configuration into a temporary folder, runs nginx on it as a child process in
 * the foreground and waits until its port accepts connections. The folder, port, root and extra
 * server lines outlive stop(), so a later start() can bring the same server back at the same
 * address. The logs stay in that folder too, which lets accessLog() be read after the server has
 * stopped.
 */
#include "NginxServer.h"

#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <unistd.h>

namespace {

// nginx's own MIME list lacks the audiobook formats; the catalogue and covers need only these.
const char types[] = R"(types {
        text/html html;
        application/x-plist plist;
        image/png png;
        image/jpeg jpg jpeg;
        audio/mpeg mp3;
        audio/mp4 m4a m4b;
        audio/ogg ogg opus;
        audio/flac flac;
    })";

quint16 freePort()
{
    // Port 0 lets the system choose. The probe closes when it goes out of scope, so the port is
    // free again, but not reserved, once the caller has it.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

} // namespace

NginxServer::~NginxServer()
{
    stop();
}

QString NginxServer::binary()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    if (!found.isEmpty())
        return found;
    // The sbin folders are often missing from an ordinary user's PATH, so the usual place is tried
    // as well.
    return QFileInfo::exists(QStringLiteral("/usr/sbin/nginx")) ? QStringLiteral("/usr/sbin/nginx")
                                                                : QString();
}

bool NginxServer::start(const QString &root, const QString &serverLines, QString *error)
{
    // An empty root keeps the one from the previous start.
    if (!root.isEmpty())
        m_root = root;
    // Only a null text keeps the former lines; an empty text that is not null clears them.
    m_serverLines = serverLines.isNull() ? m_serverLines : serverLines;
    if (!m_dir)
        m_dir = std::make_unique<QTemporaryDir>();
    const QString dir = m_dir->path();
    // A port picked and freed can be taken meanwhile: try another then.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt reuses the port of an earlier start, so URLs already handed out stay
        // valid across a restart. Later attempts, and the very first start, pick a new one.
        if (attempt > 0 || m_port == 0)
            m_port = freePort();
        QFile config(dir + QStringLiteral("/nginx.conf"));
        if (!config.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            if (error)
                *error = config.errorString();
            return false;
        }
        QString text =
            QStringLiteral(
                "%1worker_processes 1;\npid %2/nginx.pid;\nerror_log %2/error.log;\n"
                "events { worker_connections 64; }\n"
                "http {\n    %3\n    default_type application/octet-stream;\n"
                "    access_log %2/access.log format;\n"
                "    client_body_temp_path %2/body;\n    proxy_temp_path %2/proxy;\n"
                "    fastcgi_temp_path %2/fastcgi;\n    uwsgi_temp_path %2/uwsgi;\n"
                "    scgi_temp_path %2/scgi;\n"
                "    server {\n        listen 127.0.0.1:%4;\n        root %5;\n        %6\n    }\n}\n")
                // Run as root, the workers would drop to "nobody", who cannot read a private folder.
                .arg(geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), dir,
                     QString::fromLatin1(types) +
                         QStringLiteral("\n    log_format format '$request_method $uri $status';"))
                .arg(m_port)
                .arg(m_root, m_serverLines);
        // The file must be complete and closed before nginx starts, since nginx reads it at once.
        config.write(text.toUtf8());
        config.close();

        m_process = std::make_unique<QProcess>();
        m_process->setProcessChannelMode(QProcess::MergedChannels);
        // With "daemon off" nginx stays the direct child, so its state and terminate() apply to
        // the server itself. The -e option sends errors from before the configuration is read to
        // the private log too.
        m_process->start(binary(), {QStringLiteral("-p"), dir, QStringLiteral("-e"),
                                    dir + QStringLiteral("/error.log"), QStringLiteral("-c"),
                                    config.fileName(), QStringLiteral("-g"), QStringLiteral("daemon off;")});
        // A binary that cannot be launched fails the same way on any port, so this returns without
        // another attempt.
        if (!m_process->waitForStarted(30000)) {
            if (error)
                *error = m_process->errorString();
            return false;
        }
        // Ready when it accepts a connection; gone when the port was taken.
        if (TestSupport::waitUntilListening(*m_process, m_port, 60000))
            return true;
        // Gives nginx time to exit, so that its last messages are in the log and the pipe before
        // both are read. A later attempt overwrites `error`, and a success may leave an earlier
        // attempt's text in it.
        m_process->waitForFinished(5000);
        QFile log(dir + QStringLiteral("/error.log"));
        if (error && log.open(QIODevice::ReadOnly))
            *error = QString::fromUtf8(log.readAll()) + QString::fromUtf8(m_process->readAll());
        m_process.reset();
    }
    return false;
}

void NginxServer::stop()
{
    if (!m_process)
        return;
    // Asks first and kills only after 30 seconds; the second wait collects the killed process
    // before its object is destroyed.
    m_process->terminate();
    if (!m_process->waitForFinished(30000))
        m_process->kill();
    m_process->waitForFinished(5000);
    m_process.reset();
}

QUrl NginxServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path));
}

QString NginxServer::accessLog() const
{
    QFile log(m_dir ? m_dir->path() + QStringLiteral("/access.log") : QString());
    return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
}
