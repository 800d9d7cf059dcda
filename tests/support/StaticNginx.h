/*
 * Runs a private nginx as a child process: start() writes the configuration and an optional
 * password file into a temporary folder, picks a port, launches the server and waits until it
 * answers. Files put under root() are then served at url(), and accessLog() reads back what the
 * server recorded. The port is 0 until start() has chosen one, so a URL built earlier leads
 * nowhere.
 */
#pragma once

#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

// nginx on loopback with a private configuration, serving a folder, to a signed-in user when given one; its
// access log names each request's Range.
class StaticNginx
{
public:
    static QString binary() { return QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"}); }

    bool start(const QByteArray &user = QByteArray(), const QByteArray &password = QByteArray())
    {
        if (!m_dir.isValid() || !QDir().mkpath(root()) || !QDir().mkpath(m_dir.filePath("tmp")))
            return false;
        QString signIn;
        // Without a user signIn stays empty, so %3 below becomes nothing and the folder is open.
        // {PLAIN} marks a password stored unhashed: "ann" and "tide" give ann:{PLAIN}tide. Leaving
        // this block flushes the file, before nginx reads it.
        if (!user.isEmpty()) {
            QFile users(m_dir.filePath(QStringLiteral("users")));
            if (!users.open(QIODevice::WriteOnly) || users.write(user + ":{PLAIN}" + password + "\n") < 0)
                return false;
            signIn = QStringLiteral("auth_basic \"books\"; auth_basic_user_file %1;").arg(users.fileName());
        }
        // Port 0 lets the system pick a free one; the probe must let go of it before nginx can
        // bind it.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
        probe.close();
        const QString dir = m_dir.path();
        QFile config(m_dir.filePath(QStringLiteral("nginx.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        // With no daemon and no master process, the child that QProcess holds is the server
        // itself, so its state and terminate() apply to nginx directly. The temporary paths stay
        // in the private folder.
        config.write(QStringLiteral(
                         "daemon off; master_process off; pid %1/nginx.pid; error_log %1/error.log;\n"
                         "events { worker_connections 64; }\n"
                         "http { log_format ranges '$request $status \"$http_range\"'; access_log %1/access.log ranges;\n"
                         "  client_body_temp_path %1/tmp; proxy_temp_path %1/tmp; fastcgi_temp_path %1/tmp;\n"
                         "  uwsgi_temp_path %1/tmp; scgi_temp_path %1/tmp; types { audio/mpeg mp3; }\n"
                         "  server { listen 127.0.0.1:%2; root %1/www; %3 } }\n")
                         .arg(dir)
                         .arg(m_port)
                         .arg(signIn)
                         .toLocal8Bit());
        config.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(binary(), {QStringLiteral("-p"), dir, QStringLiteral("-c"), config.fileName()});
        if (!m_process.waitForStarted(20000))
            return false;
        return TestSupport::waitUntilListening(m_process, m_port);
    }
    ~StaticNginx()
    {
        // This runs before the members are destroyed, so nginx is told to stop before its folder
        // is removed.
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    QString root() const { return m_dir.filePath(QStringLiteral("www")); }
    quint16 port() const { return m_port; }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    QStringList accessLog() const
    {
        QFile log(m_dir.filePath(QStringLiteral("access.log")));
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts)
                                             : QStringList();
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
