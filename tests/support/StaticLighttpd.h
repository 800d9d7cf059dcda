#pragma once

#include "TestSupport.h"

#include <QCryptographicHash>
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

// lighttpd on loopback with a private configuration, serving a folder whose books/ folder asks for a password
// with HTTP Digest (the one Debian web server here that offers it); its access log names each request and its
// status.
class StaticLighttpd
{
public:
    static QString binary()
    {
        return QStandardPaths::findExecutable(QStringLiteral("lighttpd"), {"/usr/sbin", "/usr/bin"});
    }

    bool start(const QByteArray &user, const QByteArray &password)
    {
        if (!m_dir.isValid() || !QDir().mkpath(root() + QStringLiteral("/books")))
            return false;
        // htdigest's line: the user, the realm and the hash of the three.
        const QByteArray realm = "books";
        QFile users(m_dir.filePath(QStringLiteral("users")));
        const QByteArray hash =
            QCryptographicHash::hash(user + ':' + realm + ':' + password, QCryptographicHash::Md5).toHex();
        if (!users.open(QIODevice::WriteOnly) || users.write(user + ':' + realm + ':' + hash + '\n') < 0)
            return false;
        users.close();
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
        probe.close();
        const QString dir = m_dir.path();
        QFile config(m_dir.filePath(QStringLiteral("lighttpd.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write(QStringLiteral(
                         "server.document-root = \"%1/www\"\nserver.bind = \"127.0.0.1\"\nserver.port = %2\n"
                         "server.errorlog = \"%1/error.log\"\n"
                         "server.modules += (\"mod_auth\", \"mod_authn_file\", \"mod_accesslog\")\n"
                         "accesslog.filename = \"%1/access.log\"\naccesslog.format = \"%r %s\"\n"
                         "mimetype.assign = (\".mp3\" => \"audio/mpeg\")\n"
                         "auth.backend = \"htdigest\"\nauth.backend.htdigest.userfile = \"%3\"\n"
                         // A refusal comes at once: the delay that slows password guessing only slows the tests.
                         "server.feature-flags += (\"auth.delay-invalid-creds\" => \"disable\")\n"
                         "auth.require = (\"/books/\" => (\"method\" => \"digest\", \"realm\" => \"%4\", "
                         "\"require\" => \"valid-user\"))\n")
                         .arg(dir)
                         .arg(m_port)
                         .arg(users.fileName(), QString::fromLatin1(realm))
                         .toLocal8Bit());
        config.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(binary(), {QStringLiteral("-D"), QStringLiteral("-f"), config.fileName()});
        if (!m_process.waitForStarted(20000))
            return false;
        return TestSupport::waitUntilListening(m_process, m_port);
    }
    ~StaticLighttpd()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    // The served folder; what lies in its books/ folder asks for the password.
    QString root() const { return m_dir.filePath(QStringLiteral("www")); }
    quint16 port() const { return m_port; }
    QString url(const QString &path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path); }
    // One request a line: "GET /books/one.mp3 HTTP/1.1 401".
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
