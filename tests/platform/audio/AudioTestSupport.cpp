/*
 * Observes playback from outside the player by running the sound server's command-line tools and
 * reading /proc. ownSinkInput() finds this process's stream, captureOwnStream() uses its index to
 * move it to the null sink, and rms() records that sink's monitor. The sink must be loaded and the
 * stream moved before a level means anything. These calls block while the tools run.
 */
#include "AudioTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <cmath>

namespace AudioTestSupport {

QString fixture(const QString &name)
{
    return QStringLiteral(AUDIO_FIXTURES_DIR "/") + name;
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return -1;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "VmRSS:  5120 kB" becomes "5120 kB", then 5120, and 5120 * 1024 gives 5242880 bytes.
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
    }
    return -1;
}

std::optional<QJsonObject> ownSinkInput()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("-f"), QStringLiteral("json"),
                                          QStringLiteral("list"), QStringLiteral("sink-inputs")});
    // A missing pactl, a timeout and an error exit all look to the caller like having no stream.
    if (!pactl.waitForFinished(5000) || pactl.exitCode() != 0) {
        return std::nullopt;
    }
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QJsonArray inputs = QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
    for (const QJsonValue &input : inputs) {
        const QJsonObject object = input.toObject();
        if (object.value("properties").toObject().value("application.process.id").toString() == pid) {
            return object;
        }
    }
    return std::nullopt;
}

} // namespace AudioTestSupport

namespace AudioTestSupport {

namespace {
QString run(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    const bool finished = pactl.waitForFinished(5000) && pactl.exitCode() == 0;
    if (ok) {
        *ok = finished;
    }
    return QString::fromUtf8(pactl.readAllStandardOutput()).trimmed();
}
} // namespace

// The process id in the name keeps test programs running side by side apart. If loading fails,
// m_module stays empty, which is what isLoaded() tests and what keeps the destructor from
// unloading anything.
PrivateSink::PrivateSink() : m_name(QStringLiteral("test_sink_%1").arg(QCoreApplication::applicationPid()))
{
    bool ok = false;
    const QString module = run({"load-module", "module-null-sink", "sink_name=" + m_name}, &ok);
    if (ok) {
        m_module = module;
    }
}

PrivateSink::~PrivateSink()
{
    if (isLoaded()) {
        run({"unload-module", m_module});
    }
}

bool PrivateSink::captureOwnStream()
{
    const auto input = ownSinkInput();
    if (!input) {
        return false;
    }
    bool ok = false;
    run({"move-sink-input", QString::number(input->value("index").toInt()), m_name}, &ok);
    return ok;
}

// Returns -1 when nothing could be recorded, which keeps failure distinct from silence at 0.
double PrivateSink::rms(int milliseconds)
{
    QProcess recorder;
    recorder.start(QStringLiteral("parec"), {"--device=" + m_name + ".monitor", "--format=s16le",
                                             "--channels=1", "--rate=22050", "--raw", "--latency-msec=20"});
    if (!recorder.waitForStarted(3000)) {
        return -1;
    }
    QByteArray data;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds + 200) {
        recorder.waitForReadyRead(50);
        data += recorder.readAllStandardOutput();
    }
    recorder.kill();
    recorder.waitForFinished(1000);
    // The first 200 ms are the recorder's own start-up.
    const qsizetype skip = std::min<qsizetype>(data.size(), 22050 * 2 / 5);
    const auto *samples = reinterpret_cast<const qint16 *>(data.constData() + skip);
    const qsizetype count = (data.size() - skip) / 2;
    if (count == 0) {
        return -1;
    }
    double sum = 0;
    for (qsizetype i = 0; i < count; ++i) {
        // Scales to -1..1: a constant sample of 16384 gives 0.5.
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / double(count));
}

} // namespace AudioTestSupport
