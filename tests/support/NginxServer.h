#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

// Debian's nginx serving a folder on 127.0.0.1, on a free port, with a private configuration, logs and
// temporary files in a folder of its own. Extra lines go into the server block (locations of a test).
class NginxServer
{
public:
    NginxServer() = default;
    ~NginxServer();

    // Where the nginx binary is, or an empty text when it is not installed.
    static QString binary();

    // Starts serving `root` and waits until it answers; false with the reason otherwise.
    bool start(const QString &root, const QString &serverLines = {}, QString *error = nullptr);
    void stop();
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

    quint16 port() const { return m_port; }
    QUrl url(const QString &path) const;
    // The access log so far, one request a line: "<method> <path> <status>".
    QString accessLog() const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QString m_root;
    QString m_serverLines;
    quint16 m_port = 0;
};
