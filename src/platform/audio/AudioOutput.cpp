#include "AudioOutput.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>
#include <QMutex>
#include <QTimer>
#include <cmath>

namespace {
// Often enough to keep the sink's buffer (about 0.15 s) topped up; the same period as the sink's own timer,
// so that the two can share one wake-up (see restartTick).
constexpr int tickMs = 20;
// While paused nothing is written: the tick only watches for a seek or the end of a refill.
constexpr int pausedTickMs = 100;
constexpr int idleTicksBeforeDrained = 200 / tickMs;
constexpr int meterBlockFrames = 512;
constexpr double meterWindowSeconds = 0.1;
constexpr double meterFloorDb = -60.0;

// Qt keeps every QMediaDevices object in one list, changed without a lock as each is made or destroyed; outputs
// made on several pipeline threads at once corrupted it (a double free, with eight streams starting together).
QMutex &mediaDevicesLock()
{
    static QMutex lock;
    return lock;
}
} // namespace

AudioOutput::AudioOutput(AudioRingBuffer &ring, const Events &events) : m_ring(ring), m_events(events) {}

AudioOutput::~AudioOutput()
{
    releaseSink();
    releaseDevices();
}

void AudioOutput::releaseDevices()
{
    const QMutexLocker locked(&mediaDevicesLock());
    m_devices.reset();
}

double AudioOutput::position() const
{
    if (m_ring.generation() != m_activeGeneration.load()) {
        return m_restartPosition.load();
    }
    return m_position.load();
}

void AudioOutput::setFormat(int sampleRate, int channels)
{
    m_format.setSampleRate(sampleRate);
    m_format.setChannelCount(channels);
    m_format.setSampleFormat(QAudioFormat::Int16);
    m_bytesPerSecond = sampleRate * channels * 2;
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer.get(), &QTimer::timeout, this, &AudioOutput::tick);
        restartTick();
    }
    if (!m_devices) {
        {
            const QMutexLocker locked(&mediaDevicesLock());
            m_devices = std::make_unique<QMediaDevices>();
        }
        connect(m_devices.get(), &QMediaDevices::audioOutputsChanged, this, &AudioOutput::checkDevices);
    }
}

void AudioOutput::setRefillThresholds(double first, double most)
{
    m_firstRefill = std::max(0.0, first);
    m_mostRefill = std::max(m_firstRefill, most);
    m_refillThreshold.store(m_firstRefill);
}

void AudioOutput::setPlaying(bool playing)
{
    m_playing = playing;
    restartTick();
    if (!m_sink) {
        return;
    }
    if (!playing) {
        m_sink->suspend();
    } else if (!m_refilling) {
        resumeSink();
    }
}

void AudioOutput::setVolume(float volume)
{
    m_volume = volume;
    if (m_sink) {
        m_sink->setVolume(volume);
    }
}

void AudioOutput::setMetering(bool on)
{
    m_metering = on;
    if (!on) {
        m_meter.clear();
        m_levels[0].store(0);
        m_levels[1].store(0);
    }
}

void AudioOutput::shutDown()
{
    // Everything bound to the pipeline thread goes while that thread still runs.
    m_timer.reset();
    releaseDevices();
    releaseSink();
}

bool AudioOutput::startSink()
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        m_failed = true;
        if (m_events.failed) {
            m_events.failed(
                QStringLiteral("No audio output device is available (is a sound server running?)"));
        }
        return false;
    }
    m_sink = std::make_unique<QAudioSink>(device, m_format);
    m_sink->setVolume(m_volume);
    m_device = m_sink->start();
    restartTick();
    if (!m_device || m_sink->error() == QAudio::OpenError || m_sink->error() == QAudio::FatalError) {
        m_sink.reset();
        m_device = nullptr;
        m_failed = true;
        if (m_events.failed) {
            m_events.failed(QStringLiteral("The audio output %1 cannot be opened").arg(device.description()));
        }
        return false;
    }
    connect(m_sink.get(), &QAudioSink::stateChanged, this, [this](QAudio::State state) {
        if (state == QAudio::StoppedState && m_sink && m_sink->error() == QAudio::FatalError && !m_lost) {
            // The device or the sound server went away under us: an interruption until it returns.
            m_lost = true;
            m_playing = false;
            QTimer::singleShot(0, this, [this] { releaseSink(); });
            if (m_events.lost) {
                m_events.lost();
            }
        }
    });
    m_written = 0;
    m_markers.clear();
    m_meter.clear();
    m_heard = false;
    m_heardUpTo = 0;
    m_refilling = false;
    m_idleTicks = 0;
    return true;
}

void AudioOutput::releaseSink()
{
    if (m_sink) {
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink.reset();
    }
    m_device = nullptr;
    m_written = 0;
    m_markers.clear();
    m_meter.clear();
}

qint64 AudioOutput::playedBytes() const
{
    if (!m_sink || m_bytesPerSecond == 0) {
        return 0;
    }
    const qint64 frameBytes = m_format.bytesPerFrame();
    const qint64 bytes = m_sink->processedUSecs() * m_bytesPerSecond / 1000000;
    return std::min(bytes - bytes % frameBytes, m_written);
}

void AudioOutput::checkDevices()
{
    if (m_lost && !QMediaDevices::defaultAudioOutput().isNull()) {
        m_lost = false;
        m_failed = false;
        if (m_events.restored) {
            m_events.restored();
        }
    }
}

void AudioOutput::tick()
{
    if (m_bytesPerSecond == 0) {
        return;
    }
    const quint64 generation = m_ring.generation();
    if (generation != m_activeGeneration.load()) {
        // A seek: what the sink still holds belongs to the old position.
        releaseSink();
        m_pending.clear();
        m_finished = false;
        m_heard = false;
        m_refilling = false;
        m_position.store(m_restartPosition.load());
        m_activeGeneration.store(generation);
    }
    if (m_lost) {
        return;
    }
    if (!m_sink) {
        if (!m_playing || m_failed || m_finished) {
            return;
        }
        const qint64 buffered = m_ring.bufferedBytes() + m_pending.size();
        if (buffered == 0 && m_ring.isEnded()) {
            // Nothing is left to play (a seek to the very end, or past it): the source has been played.
            m_finished = true;
            if (m_events.finished) {
                m_events.finished();
            }
            return;
        }
        const bool enough = buffered >= qint64(m_startThreshold * m_bytesPerSecond) || m_ring.isEnded();
        if (buffered == 0 || !enough || !startSink()) {
            return;
        }
    }
    if (m_refilling) {
        if (!m_playing || !refilled()) {
            return;
        }
        m_refilling = false;
        resumeSink();
    }
    if (m_playing) {
        write();
    }
    const qint64 played = playedBytes();
    updatePosition(played);
    if (m_metering) {
        updateLevels(played);
    }
    if (!m_heard && played > m_heardUpTo) {
        m_heard = true;
        if (m_events.started) {
            m_events.started();
        }
    }
    if (!m_playing || m_ring.bufferedBytes() > 0 || !m_pending.isEmpty()) {
        m_idleTicks = 0;
        return;
    }
    // Nothing left to write: wait until the sink has played what it holds.
    const bool drained = played >= m_written - m_bytesPerSecond / 100 ||
                         (m_sink->state() == QAudio::IdleState && ++m_idleTicks > idleTicksBeforeDrained);
    if (!drained) {
        return;
    }
    if (m_ring.isEnded()) {
        m_finished = true;
        releaseSink();
        if (m_events.finished) {
            m_events.finished();
        }
    } else {
        suspendForRefill(played);
    }
}

void AudioOutput::suspendForRefill(qint64 played)
{
    // The sink stays: rebuilding it costs a new sound-server stream each time, and a stream that keeps
    // running dry would rebuild it several times a second.
    const int stalls = m_stalls.fetch_add(1) + 1;
    double threshold = m_firstRefill;
    for (int i = 1; i < stalls && threshold < m_mostRefill; ++i) {
        threshold *= 2;
    }
    threshold = std::min(threshold, m_mostRefill);
    m_refillThreshold.store(threshold);
    // The buffer (about a second while all goes well) grows to hold the refill and a second beyond it.
    const qint64 wanted = qint64((threshold + 1.0) * m_format.sampleRate()) * m_format.bytesPerFrame();
    if (m_ring.capacity() < wanted) {
        m_ring.setCapacity(wanted);
    }
    m_refilling = true;
    m_heard = false;
    m_heardUpTo = played;
    m_idleTicks = 0;
    m_sink->suspend();
    if (m_events.starved) {
        m_events.starved();
    }
}

void AudioOutput::resumeSink()
{
    // The sink's own report that it ran dry can come in after it was suspended and turn it to idle while it
    // stays suspended at the sound server; resume() does nothing from there, and the stream would hang,
    // playing nothing, for ever. Suspending it again first makes the resume take.
    if (m_sink->state() == QAudio::IdleState) {
        m_sink->suspend();
    }
    m_sink->resume();
    restartTick();
}

void AudioOutput::restartTick()
{
    // The sink wakes this thread every 20 ms from the moment it starts or resumes, for its own bookkeeping.
    // Restarting the tick right after puts both timers in the same wake-up: half the wake-ups of this thread,
    // which cost more than all the work done in them.
    if (m_timer) {
        m_timer->start(m_playing ? tickMs : pausedTickMs);
    }
}

bool AudioOutput::refilled() const
{
    if (m_ring.isEnded()) {
        return true;
    }
    const qint64 buffered = m_ring.bufferedBytes() + m_pending.size();
    // Never more than the buffer can hold, or the refill would wait for ever.
    const qint64 wanted = std::min<qint64>(qint64(m_refillThreshold.load() * m_bytesPerSecond),
                                           m_ring.capacity() * 9 / 10);
    return buffered > 0 && buffered >= wanted;
}

void AudioOutput::write()
{
    const qint64 frameBytes = m_format.bytesPerFrame();
    for (int guard = 0; guard < 64; ++guard) {
        qint64 room = m_sink->bytesFree();
        room -= room % frameBytes;
        if (room <= 0) {
            return;
        }
        if (m_pending.isEmpty()) {
            auto piece = m_ring.take(room, m_bytesPerSecond);
            if (!piece) {
                return;
            }
            m_pending = std::move(piece->data);
            m_pendingTime = piece->mediaTime;
            m_pendingScale = piece->timeScale;
        }
        const qint64 n = std::min<qint64>(room, m_pending.size());
        const qint64 written = m_device->write(m_pending.constData(), n);
        if (written <= 0) {
            return;
        }
        if (m_markers.empty() || m_markers.back().timeScale != m_pendingScale ||
            std::abs(m_markers.back().mediaTime +
                     double(m_written - m_markers.back().sinkByte) / m_bytesPerSecond * m_pendingScale -
                     m_pendingTime) > 0.002) {
            m_markers.push_back({m_written, m_pendingTime, m_pendingScale});
        }
        if (m_metering) {
            const auto *samples = reinterpret_cast<const qint16 *>(m_pending.constData());
            const int channels = m_format.channelCount();
            const qint64 frames = written / frameBytes;
            for (qint64 start = 0; start < frames; start += meterBlockFrames) {
                const qint64 end = std::min<qint64>(frames, start + meterBlockFrames);
                MeterBlock block{m_written + end * frameBytes, {0, 0}, int(end - start)};
                for (qint64 f = start; f < end; ++f) {
                    for (int c = 0; c < channels; ++c) {
                        const double v = samples[f * channels + c] / 32768.0;
                        block.sumSquares[c] += v * v;
                    }
                }
                if (channels == 1) {
                    block.sumSquares[1] = block.sumSquares[0];
                }
                m_meter.push_back(block);
            }
        }
        m_written += written;
        m_pendingTime += double(written) / m_bytesPerSecond * m_pendingScale;
        m_pending.remove(0, written);
    }
}

void AudioOutput::updatePosition(qint64 played)
{
    if (m_markers.empty()) {
        return;
    }
    while (m_markers.size() > 1 && m_markers[1].sinkByte <= played) {
        m_markers.pop_front();
    }
    const Marker &m = m_markers.front();
    if (played < m.sinkByte) {
        return;
    }
    m_position.store(m.mediaTime + double(played - m.sinkByte) / m_bytesPerSecond * m.timeScale);
}

void AudioOutput::updateLevels(qint64 played)
{
    const qint64 windowStart = played - qint64(meterWindowSeconds * m_bytesPerSecond);
    while (!m_meter.empty() && m_meter.front().endByte <= windowStart) {
        m_meter.pop_front();
    }
    double sums[2] = {0, 0};
    qint64 frames = 0;
    for (const MeterBlock &block : m_meter) {
        if (block.endByte > played) {
            break;
        }
        sums[0] += block.sumSquares[0];
        sums[1] += block.sumSquares[1];
        frames += block.frames;
    }
    for (int c = 0; c < 2; ++c) {
        float level = 0;
        if (frames > 0 && sums[c] > 0) {
            // Average power in decibels below full scale, drawn from the floor (0.0) up to full scale (1.0).
            const double db = 10.0 * std::log10(sums[c] / double(frames));
            level = float(std::clamp(1.0 - db / meterFloorDb, 0.0, 1.0));
        }
        m_levels[c].store(level);
    }
}
