/*
 * Loads a null sink through pactl and keeps parec recording its monitor into one growing buffer.
 * Positions in that buffer are sample counts, so a check takes a mark, waits with the event loop
 * running until enough samples follow it, and computes the level over exactly that range. The
 * playback stream must first be moved to the sink with captureOwnStream().
 */
#include "SinkRecorder.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <atomic>
#include <cmath>

namespace {
QString pactl(const QStringList &arguments, bool *ok = nullptr)
{
    QProcess process;
    process.start(QStringLiteral("pactl"), arguments);
    // Success needs all three: finished in time, no crash and exit code 0. The output is returned
    // even on failure, so callers go by `ok`.
    const bool finished = process.waitForFinished(SinkRecorder::patienceMs) &&
                          process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (ok)
        *ok = finished;
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Together with the process id this keeps sink names distinct between recorders of one process and
// between tests running in parallel.
int nextNumber()
{
    static std::atomic<int> number{0};
    return number++;
}
} // namespace

SinkRecorder::SinkRecorder()
    : m_name(QStringLiteral("test_sink_%1_%2").arg(QCoreApplication::applicationPid()).arg(nextNumber()))
{
    bool ok = false;
    const QString module = pactl({"load-module", "module-null-sink", "sink_name=" + m_name}, &ok);
    if (!ok)
        return;
    // pactl prints the index of the loaded module. It is kept only on success, so an empty
    // `m_module` means there is nothing to unload.
    m_module = module;
    // Samples reach the buffer only when this signal is delivered, which is why the waits below
    // run the event loop.
    QObject::connect(&m_recorder, &QProcess::readyReadStandardOutput,
                     [this] { m_data += m_recorder.readAllStandardOutput(); });
    m_recorder.start(QStringLiteral("parec"),
                     {"--device=" + m_name + ".monitor", "--format=s16le", "--channels=1",
                      QStringLiteral("--rate=%1").arg(sampleRate), "--raw", "--latency-msec=20"});
    m_recorder.waitForStarted(patienceMs);
}

SinkRecorder::~SinkRecorder()
{
    if (m_recorder.state() != QProcess::NotRunning) {
        // The recorder ends while `m_data` still exists, as its last output may yet be appended,
        // and before the sink it records is unloaded.
        m_recorder.kill();
        m_recorder.waitForFinished(patienceMs);
    }
    if (!m_module.isEmpty())
        pactl({"unload-module", m_module});
}

std::optional<QJsonObject> SinkRecorder::ownSinkInput()
{
    bool ok = false;
    const QString listed = pactl({"-f", "json", "list", "sink-inputs"}, &ok);
    if (!ok)
        return std::nullopt;
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QJsonArray inputs = QJsonDocument::fromJson(listed.toUtf8()).array();
    for (const QJsonValue &input : inputs) {
        const QJsonObject object = input.toObject();
        // The property is a string in the JSON, hence the comparison with the process id as text.
        if (object.value("properties").toObject().value("application.process.id").toString() == pid)
            return object;
    }
    return std::nullopt;
}

bool SinkRecorder::captureOwnStream()
{
    const auto input = ownSinkInput();
    if (!input)
        return false;
    bool ok = false;
    pactl({"move-sink-input", QString::number(input->value("index").toInt()), m_name}, &ok);
    return ok;
}

double SinkRecorder::rmsAfter(qsizetype from, int milliseconds)
{
    // At 16000 samples a second, 500 ms after mark 4000 ends at 4000 + 8000 = 12000.
    const qsizetype to = from + samples(milliseconds);
    if (!QTest::qWaitFor([&] { return mark() >= to; }, patienceMs))
        return -1;
    return rms(from, to);
}

bool SinkRecorder::skip(int milliseconds)
{
    const qsizetype to = mark() + samples(milliseconds);
    return QTest::qWaitFor([&] { return mark() >= to; }, patienceMs);
}

double SinkRecorder::recentRms(int milliseconds) const
{
    const qsizetype from = mark() - samples(milliseconds);
    // With 1000 samples recorded, asking for 100 ms (1600 samples) gives a start of -600, so there
    // is no level yet.
    return from < 0 ? -1 : rms(from, mark());
}

double SinkRecorder::rms(qsizetype from, qsizetype to) const
{
    if (to <= from)
        return -1;
    const auto *recorded = reinterpret_cast<const qint16 *>(m_data.constData());
    double sum = 0;
    for (qsizetype i = from; i < to; ++i) {
        // Scales to full scale 1.0: a sample of 16384 becomes 0.5, and a steady run of them gives
        // a level of 0.5.
        const double v = recorded[i] / 32768.0;
        sum += v * v;
    }
    return std::sqrt(sum / double(to - from));
}
