#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>

// A null sink of this process alone, recorded from its monitor while the event loop runs, so that what the
// player makes heard can be measured while its timers go on.
class SinkRecorder
{
public:
    static constexpr int sampleRate = 22050;

    SinkRecorder();
    ~SinkRecorder();
    bool isLoaded() const { return !m_module.isEmpty(); }
    // Moves this process's playback stream to the sink; false while there is none.
    bool captureOwnStream();
    bool start();
    // Samples recorded so far (mono, 16 bit).
    qsizetype sampleCount() const { return m_data.size() / 2; }
    // Root mean square (full scale 1.0) of the samples from..to.
    double rms(qsizetype from, qsizetype to) const;
    // Of the last milliseconds recorded.
    double recentRms(int milliseconds) const;

private:
    QString m_name;
    QString m_module;
    QProcess m_recorder;
    QByteArray m_data;
};
