#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// The PulseAudio server the benchmark plays into. A running server is used when its default sink is a null
// sink; otherwise (no server, or one that would play through a real device) a private server of this run is
// started on its own socket with one null sink, and stopped when this object goes.
class PulseServer
{
public:
    PulseServer() = default;
    ~PulseServer();
    PulseServer(const PulseServer &) = delete;
    PulseServer &operator=(const PulseServer &) = delete;

    // Call before anything in this process talks to the sound server: it may point the environment
    // (PULSE_SERVER, PULSE_COOKIE) at the private server, which FFmpeg then inherits too.
    bool ensure(QString *error);

    // The null sink this process's default output is, by its PulseAudio name.
    QString sinkName() const { return m_sink; }
    // One line on where the sink came from.
    QString description() const { return m_description; }

private:
    bool startPrivate(QString *error);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_daemon;
    QString m_sink;
    QString m_description;
};
