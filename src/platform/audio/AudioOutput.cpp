#include "AudioOutput.h"

#include "AudioDevices.h"
#include "PulseStream.h"

#include <QTimer>
#include <cmath>
#include <cstring>

namespace {
// The sound server's buffer for this stream: the more it holds, the less often this thread and the client
// library's wake up while playing steadily. Pausing and seeking do not wait for it to play out (the stream is
// corked, or dropped), and a change of volume rewrites what it has not yet played.
constexpr double sinkBufferSeconds = 2.0;
// While audio is being started (a start, a seek, a refill), the tick comes often, so that the first samples go
// out as soon as they are decoded and the first sound is noticed at once.
constexpr int tickMs = 20;
// Once the server holds more than steadyHeldSeconds, playing goes on with a slower tick: at least
// steadyTickMs, and longer while the server holds more, so that each wake-up comes with steadyReserveSeconds
// still to play. A local file keeps the buffer full and wakes this thread about twice a second; a stream that
// is barely ahead of the sound keeps the 100 ms tick.
constexpr int steadyTickMs = 100;
constexpr int longestTickMs = 500;
constexpr double steadyHeldSeconds = 0.25;
constexpr double steadyReserveSeconds = 0.25;
// While paused nothing is written: the tick only watches for a seek or the end of a refill.
constexpr int pausedTickMs = 100;
// How long the server's report of an empty buffer must stand before the end counts as played.
constexpr int idleMsBeforeDrained = 200;
constexpr int meterBlockFrames = 512;
constexpr double meterWindowSeconds = 0.1;
constexpr double meterFloorDb = -60.0;

} // namespace

AudioOutput::AudioOutput(AudioRingBuffer &ring, const Events &events) : m_ring(ring), m_events(events) {}

AudioOutput::~AudioOutput()
{
    releaseSink();
    watchDevices(false);
}

void AudioOutput::watchDevices(bool on)
{
    if (!on) {
        disconnect(m_devicesWatch);
        m_devicesWatch = {};
    } else if (!m_devicesWatch) {
        // Queued to this thread: the watch speaks on the client library's.
        m_devicesWatch = connect(&AudioDevices::instance(), &AudioDevices::outputsChanged, this,
                                 &AudioOutput::checkDevices, Qt::QueuedConnection);
    }
}

double AudioOutput::position() const
{
    if (const double held = m_heldPosition.load(); !std::isnan(held)) {
        return held;
    }
    if (m_ring.generation() != m_activeGeneration.load()) {
        return m_restartPosition.load();
    }
    const std::lock_guard locked(m_snapshotLock);
    const PositionSnapshot &s = m_snapshot;
    if (s.markerCount == 0 || s.bytesPerSecond == 0) {
        return m_position.load();
    }
    double bytes = s.clockBytes;
    if (s.running) {
        bytes += double(s.since.nsecsElapsed()) * s.bytesPerSecond / 1e9;
    }
    bytes = std::max(std::min(bytes, double(s.limitBytes)), s.reportedBytes);
    s.reportedBytes = bytes;
    if (bytes < double(s.markers[0].sinkByte)) {
        return m_position.load();
    }
    int at = 0;
    while (at + 1 < s.markerCount && double(s.markers[at + 1].sinkByte) <= bytes) {
        ++at;
    }
    const Marker &m = s.markers[at];
    return m.mediaTime + (bytes - double(m.sinkByte)) / s.bytesPerSecond * m.timeScale;
}

void AudioOutput::publishPosition()
{
    const std::lock_guard locked(m_snapshotLock);
    PositionSnapshot &s = m_snapshot;
    s.markerCount = int(std::min<size_t>(m_markers.size(), PositionSnapshot::mostMarkers));
    std::copy_n(m_markers.begin(), s.markerCount, s.markers);
    s.clockBytes = m_clockBytes;
    // Counting on between ticks goes no further than what was written. The bound the server's requests give
    // (see playedBytes) holds at the tick only: the server plays on at the real-time rate from there, as the
    // count does, so it is no bound a tick later (kept as one, the position stood still until the next tick,
    // for up to half a second, then jumped).
    s.limitBytes = m_written;
    if (m_markers.size() > size_t(PositionSnapshot::mostMarkers)) {
        s.limitBytes = std::min(s.limitBytes, m_markers[PositionSnapshot::mostMarkers].sinkByte);
    }
    s.bytesPerSecond = m_bytesPerSecond;
    s.running = m_clockRunning && m_steady;
    if (m_written == 0) {
        s.reportedBytes = 0;
    }
    s.since.start();
}

void AudioOutput::setFormat(int sampleRate, int channels)
{
    m_format.rate = sampleRate;
    m_format.channels = channels;
    m_bytesPerSecond = sampleRate * channels * 2;
    if (!m_stream) {
        m_stream = std::make_unique<PulseStream>([this] {
            // On the client library's thread: the rest happens on this one.
            QMetaObject::invokeMethod(this, [this] { streamLost(); }, Qt::QueuedConnection);
        });
    }
    // Connecting takes a round trip to the server: under way while the first audio is decoded.
    m_stream->connectServer();
    if (!m_timer) {
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        connect(m_timer.get(), &QTimer::timeout, this, &AudioOutput::tick);
        restartTick();
    }
    watchDevices(true);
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
    if (!sinkOpen()) {
        return;
    }
    if (!playing) {
        m_stream->setCorked(true);
        runClock(false);
    } else if (!m_refilling) {
        resumeSink();
    }
}

void AudioOutput::setVolume(float volume)
{
    // Applied to the samples as they are written; what the server holds is written again at the new volume.
    if (volume == m_volume) {
        return;
    }
    m_volume = volume;
    rewriteUnplayed();
}

void AudioOutput::rewriteUnplayed()
{
    if (!sinkOpen() || m_written == 0) {
        return;
    }
    const qint64 frameBytes = m_format.bytesPerFrame();
    qint64 replacing = std::min<qint64>(m_written - playedBytes(), m_unplayedEnd - m_unplayedBegin);
    replacing -= replacing % frameBytes;
    if (replacing > 0) {
        m_stream->write(m_unplayed.constData() + m_unplayedEnd - replacing, replacing, m_volume, replacing);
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
    watchDevices(false);
    releaseSink();
    m_stream.reset();
}

void AudioOutput::poll()
{
    tick();
}

bool AudioOutput::sinkOpen() const
{
    return m_stream && m_stream->isOpen();
}

void AudioOutput::streamLost()
{
    if (m_lost || !sinkOpen()) {
        return;
    }
    // The device or the sound server went away under us: an interruption until it returns.
    m_lost = true;
    m_playing = false;
    releaseSink();
    if (m_events.lost) {
        m_events.lost();
    }
}

bool AudioOutput::startSink()
{
    AudioDevices &devices = AudioDevices::instance();
    if (!devices.hasDefaultOutput()) {
        m_failed = true;
        if (m_events.failed) {
            m_events.failed(
                QStringLiteral("No audio output device is available (is a sound server running?)"));
        }
        return false;
    }
    const qint64 bufferBytes = qint64(sinkBufferSeconds * m_format.sampleRate()) * m_format.bytesPerFrame();
    if (m_stream->open(m_format.sampleRate(), m_format.channelCount(), bufferBytes)) {
        m_failed = true;
        if (m_events.failed) {
            m_events.failed(QStringLiteral("The audio output %1 cannot be opened").arg(devices.defaultOutputDescription()));
        }
        return false;
    }
    m_written = 0;
    m_unplayedBegin = 0;
    m_unplayedEnd = 0;
    if (m_unplayed.size() != 2 * m_stream->bufferBytes()) {
        m_unplayed = QByteArray(2 * m_stream->bufferBytes(), '\0');
    }
    m_markers.clear();
    m_meter.clear();
    m_clockBytes = 0;
    runClock(true);
    m_heard = false;
    m_heardUpTo = 0;
    m_refilling = false;
    m_idleMs = 0;
    restartTick();
    return true;
}

void AudioOutput::releaseSink()
{
    if (m_stream) {
        m_stream->close();
    }
    runClock(false);
    m_clockBytes = 0;
    m_written = 0;
    m_unplayedBegin = 0;
    m_unplayedEnd = 0;
    m_markers.clear();
    m_meter.clear();
    m_steady = false;
    publishPosition();
}

void AudioOutput::runClock(bool on)
{
    advanceClock();
    m_clockRunning = on;
    m_clock.restart();
    publishPosition();
}

void AudioOutput::advanceClock()
{
    if (!m_clockRunning || m_bytesPerSecond == 0) {
        return;
    }
    const qint64 elapsed = m_clock.nsecsElapsed();
    m_clock.restart();
    m_clockBytes = std::min(double(m_written), m_clockBytes + double(elapsed) * m_bytesPerSecond / 1e9);
}

qint64 AudioOutput::playedBytes()
{
    // Counted here at the real-time rate while the stream plays, and kept within what the server's requests
    // for more tell: it keeps its buffer full, asking for what it has taken once that is at least a request's
    // size, so it has taken between written + room - buffer and a request more (and a block of the sink's,
    // which takes its data a latency's worth at a time, while that request is on its way). Its own clock would cost a
    // round trip each time, and it includes the sink's latency, which an idle null sink holds at seconds
    // before it plays its first sample.
    if (!sinkOpen() || m_bytesPerSecond == 0) {
        return 0;
    }
    advanceClock();
    const qint64 frameBytes = m_format.bytesPerFrame();
    if (!m_clockRunning) {
        // Corked (paused, or waiting for a refill): what was heard stands. The server's answer to a request
        // it sent before the cork reached it still comes in, and counted, it moved a paused position on.
        const auto bytes = std::min(qint64(m_clockBytes), m_written);
        return bytes - bytes % frameBytes;
    }
    const qint64 taken = std::max<qint64>(0, m_written + m_stream->bytesFree() - m_stream->bufferBytes());
    const qint64 mostTaken = std::min(m_written, taken + m_stream->requestBytes() + m_stream->sinkLatencyBytes());
    m_clockBytes = std::clamp(m_clockBytes, double(std::min(taken, mostTaken)), double(mostTaken));
    const auto bytes = qint64(m_clockBytes);
    return std::min(bytes - bytes % frameBytes, m_written);
}

void AudioOutput::checkDevices()
{
    if (m_lost && AudioDevices::instance().hasDefaultOutput()) {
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
        // What write() already took of the new generation's audio stays.
        if (m_pendingGeneration != generation) {
            m_pending.clear();
        }
        m_finished = false;
        m_heard = false;
        m_refilling = false;
        m_position.store(m_restartPosition.load());
        m_activeGeneration.store(generation);
    }
    if (m_lost) {
        return;
    }
    if (!sinkOpen()) {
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
    qint64 played = playedBytes();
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
    adjustTick(played);
    if (!m_playing || m_ring.bufferedBytes() > 0 || !m_pending.isEmpty()) {
        m_idleMs = 0;
        return;
    }
    // Nothing left to write: wait until the sink has played what it holds.
    if (m_stream->underflowed()) {
        m_idleMs += m_timer ? m_timer->interval() : tickMs;
    }
    const bool drained = played >= m_written - m_bytesPerSecond / 100 || m_idleMs > idleMsBeforeDrained;
    if (!drained) {
        return;
    }
    // The server's clock may not have caught up with the end yet, but everything written has been heard.
    played = m_written;
    updatePosition(played);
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
    m_idleMs = 0;
    m_stream->setCorked(true);
    runClock(false);
    restartTick();
    if (m_events.starved) {
        m_events.starved();
    }
}

void AudioOutput::resumeSink()
{
    m_stream->setCorked(false);
    runClock(true);
    restartTick();
}

void AudioOutput::restartTick()
{
    // Wake-ups of this thread, and of the client library's that each write causes, cost more than the work
    // done in them: as few as keep the server's buffer from running dry.
    m_steady = false;
    if (m_timer) {
        m_timer->start(m_playing ? tickMs : pausedTickMs);
    }
}

void AudioOutput::adjustTick(qint64 played)
{
    if (!m_timer || !m_playing) {
        return;
    }
    const qint64 held = m_written - played;
    const bool steady = m_heard && !m_refilling && held >= qint64(steadyHeldSeconds * m_bytesPerSecond);
    const int heldMs = int((held * 1000 / m_bytesPerSecond) - qint64(steadyReserveSeconds * 1000));
    // Whole tens of milliseconds, so that the timer is not restarted at every tick for a few samples' change.
    // The levels are worked out at the ticks: shown, they move ten times a second.
    const int longest = m_metering ? steadyTickMs : longestTickMs;
    const int interval = steady ? std::clamp(heldMs - heldMs % 10, steadyTickMs, longest) : tickMs;
    if (steady != m_steady) {
        m_steady = steady;
        publishPosition();
    }
    if (m_timer->interval() != interval) {
        m_timer->start(interval);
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
    qint64 room = m_stream->bytesFree();
    room -= room % frameBytes;
    // Everything that fits goes to the server in one write: each write wakes the client library's thread.
    // What was written stays here (unscaled) for as long as the server may still hold it: at most its buffer.
    if (m_unplayedEnd + room > m_unplayed.size()) {
        const qsizetype keep = std::min<qsizetype>(m_unplayedEnd - m_unplayedBegin, m_stream->bufferBytes());
        std::memmove(m_unplayed.data(), m_unplayed.constData() + m_unplayedEnd - keep, size_t(keep));
        m_unplayedBegin = 0;
        m_unplayedEnd = keep;
    }
    room = std::min<qint64>(room, m_unplayed.size() - m_unplayedEnd);
    room -= room % frameBytes;
    const qsizetype batchStart = m_unplayedEnd;
    // The filters hand over pieces of a few hundred samples: enough of them to fill the room.
    for (int guard = 0; guard < 4096 && room > 0; ++guard) {
        if (m_pending.isEmpty()) {
            auto piece = m_ring.take(room, m_bytesPerSecond);
            if (!piece) {
                break;
            }
            m_pending = std::move(piece->data);
            m_pendingTime = piece->mediaTime;
            m_pendingScale = piece->timeScale;
            m_pendingGeneration = piece->generation;
            if (piece->generation != m_activeGeneration.load()) {
                // A seek came in since this tick looked: its restart position is already set. A sink that
                // holds nothing yet takes it as it is; otherwise the next tick drops the sink first.
                if (m_written > 0) {
                    break;
                }
                m_position.store(m_restartPosition.load());
                m_activeGeneration.store(piece->generation);
            }
        }
        const qint64 n = std::min<qint64>(room, m_pending.size());
        if (m_markers.empty() || m_markers.back().timeScale != m_pendingScale ||
            std::abs(m_markers.back().mediaTime +
                     double(m_written - m_markers.back().sinkByte) / m_bytesPerSecond * m_pendingScale -
                     m_pendingTime) > 0.002) {
            m_markers.push_back({m_written, m_pendingTime, m_pendingScale});
        }
        if (m_metering) {
            const auto *samples = reinterpret_cast<const qint16 *>(m_pending.constData());
            const int channels = m_format.channelCount();
            const qint64 frames = n / frameBytes;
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
        std::memcpy(m_unplayed.data() + m_unplayedEnd, m_pending.constData(), size_t(n));
        m_unplayedEnd += n;
        m_written += n;
        m_pendingTime += double(n) / m_bytesPerSecond * m_pendingScale;
        m_pending.remove(0, n);
        room -= n;
    }
    if (m_unplayedEnd > batchStart) {
        m_stream->write(m_unplayed.constData() + batchStart, m_unplayedEnd - batchStart, m_volume);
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
    publishPosition();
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
