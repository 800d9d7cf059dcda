/*
 * Finds or starts a sound server whose default output discards what is played, by running the
 * pactl and pulseaudio programs. ensure() first asks pactl about the server the environment
 * already points at and keeps it when its default sink is a null sink. Otherwise startPrivate()
 * launches a daemon in a temporary folder, points this process's environment at its socket and
 * polls it through the same pactl() helper, which then reaches the new server. The destructor
 * stops only a daemon started here.
 */
#include "PulseServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <optional>

namespace {

const QString privateSinkName = QStringLiteral("bench_audio_null");

// The standard output of a pactl call, or nothing when it fails (no server, unknown command).
std::optional<QString> pactl(const QStringList &arguments)
{
    // No environment is set on the process, so it inherits the current one: once startPrivate()
    // has set PULSE_SERVER, the same call reaches the private server.
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // waitForFinished() is also false when the program could not be started, so a missing pactl
    // and one that hangs for 5 s both end as nothing.
    if (!process.waitForFinished(5000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The default sink of the server, when it is a null sink (pactl's short list: index, name, driver, ...).
std::optional<QString> defaultNullSink()
{
    const auto name = pactl({QStringLiteral("get-default-sink")});
    const auto sinks = pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sinks")});
    if (!name || !sinks) {
        return std::nullopt;
    }
    for (const QString &line : sinks->split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        // The short list is split at tabs: field 1 is the name and field 2 the module, matched by
        // prefix because it may carry an ending such as ".c".
        if (fields.size() >= 3 && fields[1] == *name &&
            fields[2].startsWith(QLatin1String("module-null-sink"))) {
            return *name;
        }
    }
    return std::nullopt;
}

} // namespace

PulseServer::~PulseServer()
{
    // Runs before the members are destroyed, so the temporary folder with the socket and log still
    // exists while the daemon shuts down. It gets 3 s to leave by itself before it is killed.
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(3000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(1000);
        }
    }
}

bool PulseServer::ensure(QString *error)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pactl")).isEmpty()) {
        *error = QStringLiteral("pactl is missing (install pulseaudio-utils)");
        return false;
    }
    // Kept apart from the sink check, because the description must tell "no server" from "a server
    // with another kind of default sink".
    const bool running = pactl({QStringLiteral("info")}).has_value();
    if (running) {
        if (const auto sink = defaultNullSink()) {
            m_sink = *sink;
            m_description = QStringLiteral("the running PulseAudio server, its null sink %1").arg(m_sink);
            return true;
        }
    }
    if (!startPrivate(error)) {
        return false;
    }
    m_description = QStringLiteral("a private PulseAudio server of this run (%1), its null sink %2")
                        .arg(running ? QStringLiteral("the running one's default sink is not a null sink")
                                     : QStringLiteral("none was running"),
                             m_sink);
    return true;
}

bool PulseServer::startPrivate(QString *error)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()) {
        *error = QStringLiteral("no PulseAudio server is running and pulseaudio is not installed");
        return false;
    }
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid()) {
        *error = QStringLiteral("cannot make a temporary folder");
        return false;
    }
    const QString runtime = m_dir->filePath(QStringLiteral("runtime"));
    const QString home = m_dir->filePath(QStringLiteral("home"));
    const QString socket = m_dir->filePath(QStringLiteral("native"));
    QDir().mkpath(runtime);
    QDir().mkpath(home);
    // Owner-only access, as the XDG rules ask of a runtime folder.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // The server keeps its state in folders of its own; this process and FFmpeg reach it by its socket, with
    // a cookie file of this run, so nothing under the real home folder is touched.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("HOME"), home);
    m_daemon = std::make_unique<QProcess>();
    m_daemon->setProcessEnvironment(environment);
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    // With the channels merged, errors land in this file too. A file cannot fill up and block the
    // daemon as an unread pipe could, and it is read back for the error message below.
    m_daemon->setStandardOutputFile(m_dir->filePath(QStringLiteral("pulseaudio.log")));
    // A generous idle exit: should this program die, the server does not outlive it for long.
    m_daemon->start(
        QStringLiteral("pulseaudio"),
        {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=30"),
         QStringLiteral("--use-pid-file=no"),
         QStringLiteral("--load=module-native-protocol-unix socket=%1 auth-anonymous=1").arg(socket),
         QStringLiteral("--load=module-null-sink sink_name=%1").arg(privateSinkName)});
    if (!m_daemon->waitForStarted(5000)) {
        *error = QStringLiteral("pulseaudio did not start: %1").arg(m_daemon->errorString());
        return false;
    }
    // Set after the daemon has been given its own copy of the environment, so these two reach this
    // process and its later children, not the daemon.
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socket));
    qputenv("PULSE_COOKIE", QFile::encodeName(m_dir->filePath(QStringLiteral("cookie"))));
    // A started process need not have its socket open yet, so it is asked up to 100 times with 50
    // ms between: about 5 s, plus the time of the pactl calls.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (m_daemon->state() == QProcess::NotRunning) {
            break;
        }
        if (pactl({QStringLiteral("info")})) {
            // With -n no default script is loaded, so the one null sink from the command line is
            // also the default, and its name need not be asked for.
            m_sink = privateSinkName;
            return true;
        }
        QThread::msleep(50);
    }
    QFile log(m_dir->filePath(QStringLiteral("pulseaudio.log")));
    log.open(QIODevice::ReadOnly);
    *error = QStringLiteral("the private PulseAudio server did not answer:\n%1")
                 .arg(QString::fromUtf8(log.readAll()).trimmed());
    return false;
}
