/*
 * Runs a child process to its end and reports whether it started, its exit code and its merged
 * output. A failed start, a timeout and a crash each leave the exit code at -1.
 */
#include "InstallTools.h"

#include <QProcess>

namespace InstallTools {

Result run(const QString &program, const QStringList &arguments, int timeoutMs, const QString &workingDirectory)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    Result result;
    result.started = process.waitForStarted();
    if (!result.started) {
        result.output = process.errorString();
        return result;
    }
    if (!process.waitForFinished(timeoutMs)) {
        // The second wait lets the killed child end, so that readAll can add what it wrote before
        // the kill and the QProcess is not destroyed while it still runs.
        process.kill();
        process.waitForFinished();
        result.output = QStringLiteral("timed out: ") + QString::fromLocal8Bit(process.readAll());
        return result;
    }
    result.output = QString::fromLocal8Bit(process.readAll());
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return result;
}

QString buildDir()
{
    return qEnvironmentVariable("HARKWELL_BINARY_DIR");
}

} // namespace InstallTools
