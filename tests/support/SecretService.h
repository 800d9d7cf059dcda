/*
 * Starts a keyring daemon as a child process and polls the session bus until the secrets service
 * name is registered. A service that is already there is used as it is and left running by the
 * destructor, because only a process started here is ever terminated.
 */
#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// A secret service (gnome-keyring-daemon) on the test's session bus, its login keyring unlocked.
class SecretService
{
public:
    static QString binary() { return QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon")); }
    static bool isRunning()
    {
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        return bus && bus->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
    }
    bool start()
    {
        if (isRunning())
            return true;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(binary(), {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                                   QStringLiteral("--components=secrets")});
        if (!m_process.waitForStarted(20000))
            return false;
        // The login keyring's password, made up for this run.
        m_process.write("test-keyring");
        // The daemon reads the password from its standard input up to the end, so the channel must
        // be closed for the unlocking to go ahead.
        m_process.closeWriteChannel();
        QDeadlineTimer deadline(30000);
        // Stops early if the daemon exits, rather than sitting out the 30 seconds; the bus has the
        // final say either way.
        while (!isRunning() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            QTest::qWait(50);
        return isRunning();
    }
    ~SecretService()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        m_process.waitForFinished(5000);
    }

private:
    QProcess m_process;
};
