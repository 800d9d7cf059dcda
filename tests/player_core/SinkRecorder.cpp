/*
 * Measures what this process plays by sending it to a null sink of its own and recording that
 * sink's monitor, with the pactl and parec command line tools. The constructor loads the sink,
 * captureOwnStream moves the playing stream there and start begins the recording. The samples pile
 * up in one buffer as the event loop delivers them, and the level methods read from it.
 */
#include "SinkRecorder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace {
// Blocks for up to 5 s; ok turns true only for a run that finished with exit code 0.
QString pactl(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    const bool finished = process.waitForFinished(5000) && process.exitCode() == 0;
    if (ok)
        *ok = finished;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

SinkRecorder::SinkRecorder()
    : m_name(QStringLiteral("listening_sink_%1").arg(QCoreApplication::applicationPid()))
{
    bool ok = false;
    const QString module = pactl({"load-module", "module-null-sink", "sink_name=" + m_name}, &ok);
    // pactl prints the index of the loaded module, which the destructor needs to unload it.
    if (ok)
        m_module = module;
    QObject::connect(&m_recorder, &QProcess::readyReadStandardOutput,
                     [this] { m_data += m_recorder.readAllStandardOutput(); });
}

SinkRecorder::~SinkRecorder()
{
    if (m_recorder.state() != QProcess::NotRunning) {
        m_recorder.kill();
        m_recorder.waitForFinished(1000);
    }
    if (isLoaded())
        pactl({"unload-module", m_module});
}

bool SinkRecorder::captureOwnStream()
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QJsonArray inputs =
        QJsonDocument::fromJson(pactl({"-f", "json", "list", "sink-inputs"}).toUtf8()).array();
    for (const QJsonValue &input : inputs) {
        const QJsonObject object = input.toObject();
        if (object.value("properties").toObject().value("application.process.id").toString() == pid) {
            bool ok = false;
            pactl({"move-sink-input", QString::number(object.value("index").toInt()), m_name}, &ok);
            return ok;
        }
    }
    return false;
}

bool SinkRecorder::start()
{
    m_recorder.start(QStringLiteral("parec"),
                     {"--device=" + m_name + ".monitor", "--format=s16le", "--channels=1",
                      QStringLiteral("--rate=%1").arg(sampleRate), "--raw", "--latency-msec=20"});
    return m_recorder.waitForStarted(3000);
}

double SinkRecorder::rms(qsizetype from, qsizetype to) const
{
    // Clamping from first keeps to from falling below it: 100 to 50 becomes an empty range, which
    // gives 0.
    from = std::clamp<qsizetype>(from, 0, sampleCount());
    to = std::clamp<qsizetype>(to, from, sampleCount());
    if (to == from)
        return 0;
    const auto *samples = reinterpret_cast<const qint16 *>(m_data.constData());
    double sum = 0;
    for (qsizetype i = from; i < to; ++i) {
        const double v = samples[i] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / double(to - from));
}

double SinkRecorder::recentRms(int milliseconds) const
{
    // 200 ms are 4410 samples; with fewer recorded, the clamp in rms shortens the stretch.
    return rms(sampleCount() - qsizetype(milliseconds) * sampleRate / 1000, sampleCount());
}
