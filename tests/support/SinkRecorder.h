#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <optional>

// A null sink of this process alone, recorded from its monitor by one recorder that runs for the object's
// whole life. Checks read what was recorded: the last milliseconds, or the milliseconds that arrive after a
// mark, waited for with the event loop running. Nothing depends on how fast a process starts or how soon
// the recorder's output is read, only on the order of the samples.
class SinkRecorder
{
public:
    static constexpr int sampleRate = 16000;
    // How long a check waits for samples to arrive: generous, for a loaded two-core machine.
    static constexpr int patienceMs = 30000;

    SinkRecorder();
    ~SinkRecorder();
    SinkRecorder(const SinkRecorder &) = delete;
    SinkRecorder &operator=(const SinkRecorder &) = delete;

    // The sink exists and its recorder runs.
    bool isLoaded() const { return !m_module.isEmpty() && m_recorder.state() == QProcess::Running; }
    // Moves this process's playback stream to the sink; false while there is none.
    bool captureOwnStream();
    // This process's playback stream as the sound server lists it (pactl), or nothing when it has none.
    static std::optional<QJsonObject> ownSinkInput();

    // Samples recorded so far (mono, 16 bit): a mark for the calls below.
    qsizetype mark() const { return m_data.size() / 2; }
    // Root mean square (full scale 1.0) of the milliseconds recorded after the mark, once they have arrived;
    // -1 when they do not arrive within the patience.
    double rmsAfter(qsizetype mark, int milliseconds);
    // Of the milliseconds the sink plays from now on.
    double nextRms(int milliseconds) { return rmsAfter(mark(), milliseconds); }
    // Waits until the milliseconds from now on have been recorded, so that what the sink held plays out.
    bool skip(int milliseconds);
    // Of the last milliseconds recorded, without waiting; -1 while fewer were recorded.
    double recentRms(int milliseconds) const;

private:
    double rms(qsizetype from, qsizetype to) const;
    static qsizetype samples(int milliseconds) { return qsizetype(milliseconds) * sampleRate / 1000; }

    QString m_name;
    QString m_module;
    QProcess m_recorder;
    QByteArray m_data;
};
