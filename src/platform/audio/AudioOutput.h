#pragma once

#include "AudioRingBuffer.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class PulseStream;
class QTimer;

// The sound card end of the pipeline: a stream on the sound server fed from the ring buffer by a timer, quick
// while audio is being started and slow while it plays steadily. Lives on the pipeline thread; its public
// slots are invoked there (queued). The played position and the levels are read from any thread through
// atomics, and they follow what the sink has played, not what was decoded.
class AudioOutput : public QObject
{
    Q_OBJECT
public:
    struct Events
    {
        std::function<void()> started;  // audio is being heard (after a start, a seek or a refill)
        std::function<void()> starved;  // the sink ran dry before the end of the source
        std::function<void()> finished; // everything of the source has been played
        std::function<void(const QString &)> failed;
        std::function<void()> lost;     // the device went away while playing
        std::function<void()> restored; // and came back
    };

    AudioOutput(AudioRingBuffer &ring, const Events &events);
    ~AudioOutput() override;

    // Seconds of the source at the sample being heard now.
    double position() const;
    // Called (any thread) just before the ring buffer is cleared for a seek to seconds: until the output has
    // dropped what its sink holds, the position reads as the target.
    void prepareRestart(double seconds)
    {
        m_restartPosition.store(seconds);
        if (!std::isnan(m_heldPosition.load())) {
            m_heldPosition.store(seconds);
        }
    }
    // Called on the caller's thread with a pause, before the output's thread corks the sink: from then until
    // releasePosition() the position reads as it was at the pause, not as the few samples more that are
    // played before the cork takes effect.
    void holdPosition()
    {
        if (std::isnan(m_heldPosition.load())) {
            m_heldPosition.store(position());
        }
    }
    void releasePosition() { m_heldPosition.store(std::nan("")); }
    float level(int channel) const { return m_levels[channel == 1 ? 1 : 0].load(); }
    // Seconds of audio the current (or the next) refill after a stall waits for.
    double refillThreshold() const { return m_refillThreshold.load(); }
    // Times the sink ran dry before the end of the source.
    int stallCount() const { return m_stalls.load(); }
    int channelCount() const { return m_format.channelCount(); }

public slots:
    void setFormat(int sampleRate, int channels);
    void setPlaying(bool playing);
    void setVolume(float volume);
    void setMetering(bool on);
    // Minimum of buffered audio before the sink starts, so a network stream does not stutter at once.
    void setStartThreshold(double seconds) { m_startThreshold = seconds; }
    // After the sink ran dry, audio to gather before it plays again: first after the first stall, doubled
    // after each further one up to most. A stream that keeps starving thus pauses less and less often.
    // 0 and 0 (the default) resume as soon as there is anything to play.
    void setRefillThresholds(double first, double most);
    // Looks at the ring buffer now rather than at the next tick (after a seek, which drops what the sink holds).
    void poll();
    void shutDown();

private:
    void tick();
    bool startSink();
    void releaseSink();
    void watchDevices(bool on);
    void write();
    // After a change of volume: what the sink has not played yet goes to the server again, scaled anew.
    void rewriteUnplayed();
    void updatePosition(qint64 playedBytes);
    // What position() needs to follow the sink between ticks, which come seldom while playing steadily.
    void publishPosition();
    void updateLevels(qint64 playedBytes);
    qint64 playedBytes();
    void runClock(bool on);
    void advanceClock();
    void checkDevices();
    void suspendForRefill(qint64 playedBytes);
    void resumeSink();
    void restartTick();
    // The slow tick once the sink holds enough, the quick one otherwise.
    void adjustTick(qint64 playedBytes);
    bool refilled() const;
    bool sinkOpen() const;
    void streamLost();

    AudioRingBuffer &m_ring;
    Events m_events;
    // 16-bit interleaved samples.
    struct Format
    {
        int rate = 0;
        int channels = 0;
        int sampleRate() const { return rate; }
        int channelCount() const { return channels; }
        int bytesPerFrame() const { return channels * 2; }
    };
    Format m_format;
    int m_bytesPerSecond = 0;
    std::unique_ptr<PulseStream> m_stream;
    std::unique_ptr<QTimer> m_timer;
    QMetaObject::Connection m_devicesWatch;

    struct Marker
    {
        qint64 sinkByte;
        double mediaTime;
        double timeScale;
    };
    struct MeterBlock
    {
        qint64 endByte;
        double sumSquares[2];
        int frames;
    };
    std::deque<Marker> m_markers;
    // The clock and the markers ahead as of the last tick (or change of the clock), for position() on any
    // thread: it counts on from them at the real-time rate while the clock runs, up to what was written.
    struct PositionSnapshot
    {
        static constexpr int mostMarkers = 8;
        Marker markers[mostMarkers];
        int markerCount = 0;
        double clockBytes = 0;
        qint64 limitBytes = 0;
        int bytesPerSecond = 0;
        bool running = false;
        QElapsedTimer since;
        // The furthest position() has counted to: a tick that finds the sink behind that does not take the
        // position back (across a marker, back past a loop's start).
        mutable double reportedBytes = 0;
    };
    mutable std::mutex m_snapshotLock;
    PositionSnapshot m_snapshot;
    std::deque<MeterBlock> m_meter;
    qint64 m_written = 0;
    bool m_playing = false;
    bool m_heard = false;
    bool m_finished = false;
    bool m_failed = false;
    bool m_lost = false;
    bool m_metering = false;
    float m_volume = 1.0f;
    double m_startThreshold = 0;
    double m_firstRefill = 0;
    double m_mostRefill = 0;
    // Suspended (not released) after running dry, until enough has been gathered again.
    bool m_refilling = false;
    qint64 m_heardUpTo = 0; // played bytes when the refill began: "started" follows once more than that
    std::atomic<double> m_refillThreshold{0};
    std::atomic<int> m_stalls{0};
    std::atomic<double> m_position{0};
    std::atomic<double> m_restartPosition{0};
    std::atomic<double> m_heldPosition{std::nan("")}; // not a number while not held
    std::atomic<quint64> m_activeGeneration{0};
    QByteArray m_pending;
    quint64 m_pendingGeneration = 0;
    double m_pendingTime = 0;
    double m_pendingScale = 1;
    // Bytes of the sink's stream counted as played, and the clock that counts them while it plays.
    double m_clockBytes = 0;
    bool m_clockRunning = false;
    QElapsedTimer m_clock;
    // The tick is the slow one: only then does position() count on between ticks.
    bool m_steady = false;
    int m_idleMs = 0; // since the server reported the sink empty, with nothing left to write
    // The last bytes written, unscaled, from m_unplayedBegin to m_unplayedEnd, ending at m_written: what the
    // server may not have played yet. Twice the server's buffer, allocated once, so that it never grows.
    QByteArray m_unplayed;
    qsizetype m_unplayedBegin = 0;
    qsizetype m_unplayedEnd = 0;
    std::atomic<float> m_levels[2]{0.0f, 0.0f};
};
