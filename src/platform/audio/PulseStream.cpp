#include "PulseStream.h"

#include "PulseLibrary.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace {
QString serverError(pa_context *context)
{
    return QString::fromUtf8(pulse().pa_strerror(context ? pulse().pa_context_errno(context) : PA_ERR_UNKNOWN));
}
} // namespace

PulseStream::PulseStream(std::function<void()> lost) : m_lost(std::move(lost)) {}

PulseStream::~PulseStream()
{
    close();
    disconnectServer();
}

void PulseStream::connectServer()
{
    if (m_context) {
        const pa_context_state_t state = [&] {
            const PulseLock locked(m_loop);
            return pulse().pa_context_get_state(m_context);
        }();
        if (PA_CONTEXT_IS_GOOD(state)) {
            return;
        }
        // The server went away: a new connection, once it is back.
        disconnectServer();
    }
    QString loadError;
    if (!PulseLibrary::load(&loadError)) {
        m_loadError = loadError;
        return;
    }
    m_loop = pulse().pa_threaded_mainloop_new();
    if (!m_loop) {
        return;
    }
    QByteArray name = QCoreApplication::applicationName().toUtf8();
    if (name.isEmpty()) {
        name = QByteArrayLiteral("Harkwell");
    }
    m_context = pulse().pa_context_new(pulse().pa_threaded_mainloop_get_api(m_loop), name.constData());
    if (!m_context) {
        pulse().pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
        return;
    }
    pulse().pa_context_set_state_callback(
        m_context,
        [](pa_context *context, void *self) {
            auto *me = static_cast<PulseStream *>(self);
            const pa_context_state_t state = pulse().pa_context_get_state(context);
            if (!PA_CONTEXT_IS_GOOD(state) && me->m_stream && !me->m_lostReported.exchange(true)) {
                me->m_lost();
            }
            pulse().pa_threaded_mainloop_signal(me->m_loop, 0);
        },
        this);
    pulse().pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr);
    pulse().pa_threaded_mainloop_start(m_loop);
}

void PulseStream::disconnectServer()
{
    if (!m_loop) {
        return;
    }
    pulse().pa_threaded_mainloop_stop(m_loop);
    if (m_context) {
        pulse().pa_context_set_state_callback(m_context, nullptr, nullptr);
        pulse().pa_context_disconnect(m_context);
        pulse().pa_context_unref(m_context);
        m_context = nullptr;
    }
    pulse().pa_threaded_mainloop_free(m_loop);
    m_loop = nullptr;
}

bool PulseStream::waitForContext()
{
    const PulseLock locked(m_loop);
    for (;;) {
        const pa_context_state_t state = pulse().pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY) {
            return true;
        }
        if (!PA_CONTEXT_IS_GOOD(state)) {
            return false;
        }
        pulse().pa_threaded_mainloop_wait(m_loop);
    }
}

std::optional<QString> PulseStream::open(int sampleRate, int channels, qint64 bufferBytes)
{
    close();
    connectServer();
    if (!m_context) {
        return m_loadError.isEmpty() ? QStringLiteral("the sound server's client library cannot start") : m_loadError;
    }
    if (!waitForContext()) {
        return serverError(m_context);
    }
    const PulseLock locked(m_loop);
    m_frameBytes = 2 * channels;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, uint32_t(sampleRate), uint8_t(channels)};
    pa_stream *stream = pulse().pa_stream_new(m_context, "Playback", &spec, nullptr);
    if (!stream) {
        return serverError(m_context);
    }
    pulse().pa_stream_set_state_callback(
        stream,
        [](pa_stream *, void *self) { pulse().pa_threaded_mainloop_signal(static_cast<PulseStream *>(self)->m_loop, 0); },
        this);
    pulse().pa_stream_set_underflow_callback(
        stream, [](pa_stream *, void *self) { static_cast<PulseStream *>(self)->m_underflow.store(true); }, this);
    const auto target = uint32_t(std::max<qint64>(bufferBytes - bufferBytes % m_frameBytes, m_frameBytes));
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.tlength = target;
    // Playback starts with the first samples written: the writer decides when there is enough.
    attr.prebuf = uint32_t(m_frameBytes);
    // The server asks for more (and wakes the client library's thread) once minreq has played, and it sets
    // the sink's own latency to what is left of tlength after twice that: a quarter of a second, so that what
    // the server has taken stays close to what is heard however large the buffer.
    const auto sinkLatency = uint32_t(sampleRate / 4) * uint32_t(m_frameBytes);
    const uint32_t request = target > sinkLatency ? (target - sinkLatency) / 2 : target / 4;
    attr.minreq = std::max<uint32_t>(request - request % m_frameBytes, m_frameBytes);
    attr.fragsize = uint32_t(-1);
    // No timing updates: the writer keeps its own clock (see AudioOutput::playedBytes), and each update would
    // be a round trip to the server.
    if (pulse().pa_stream_connect_playback(stream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr, nullptr) < 0) {
        const QString error = serverError(m_context);
        pulse().pa_stream_unref(stream);
        return error;
    }
    for (;;) {
        const pa_stream_state_t state = pulse().pa_stream_get_state(stream);
        if (state == PA_STREAM_READY) {
            break;
        }
        if (!PA_STREAM_IS_GOOD(state)) {
            const QString error = serverError(m_context);
            pulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
            pulse().pa_stream_set_underflow_callback(stream, nullptr, nullptr);
            pulse().pa_stream_unref(stream);
            return error;
        }
        pulse().pa_threaded_mainloop_wait(m_loop);
    }
    // From here on a failed stream is a lost one (the server killed it, or went away).
    pulse().pa_stream_set_state_callback(
        stream,
        [](pa_stream *s, void *self) {
            auto *me = static_cast<PulseStream *>(self);
            if (!PA_STREAM_IS_GOOD(pulse().pa_stream_get_state(s)) && !me->m_lostReported.exchange(true)) {
                me->m_lost();
            }
        },
        this);
    // The server may have settled on other sizes than those asked for.
    const pa_buffer_attr *granted = pulse().pa_stream_get_buffer_attr(stream);
    m_bufferBytes = granted ? granted->tlength : attr.tlength;
    m_requestBytes = granted ? granted->minreq : attr.minreq;
    m_stream = stream;
    m_underflow.store(false);
    m_lostReported.store(false);
    return std::nullopt;
}

void PulseStream::close()
{
    if (!m_stream) {
        return;
    }
    const PulseLock locked(m_loop);
    pulse().pa_stream_set_state_callback(m_stream, nullptr, nullptr);
    pulse().pa_stream_set_underflow_callback(m_stream, nullptr, nullptr);
    pulse().pa_stream_disconnect(m_stream);
    pulse().pa_stream_unref(m_stream);
    m_stream = nullptr;
}

qint64 PulseStream::bytesFree() const
{
    if (!m_stream) {
        return 0;
    }
    const PulseLock locked(m_loop);
    const size_t room = pulse().pa_stream_writable_size(m_stream);
    return room == size_t(-1) ? 0 : qint64(room);
}

qint64 PulseStream::write(const char *data, qint64 bytes, float volume, qint64 replacing)
{
    if (!m_stream || bytes <= 0) {
        return 0;
    }
    if (volume < 1.0f) {
        m_scaled.resize(bytes);
        const auto *in = reinterpret_cast<const qint16 *>(data);
        auto *out = reinterpret_cast<qint16 *>(m_scaled.data());
        const qint64 samples = bytes / 2;
        const float gain = std::max(volume, 0.0f);
        for (qint64 i = 0; i < samples; ++i) {
            out[i] = qint16(float(in[i]) * gain);
        }
        data = m_scaled.constData();
    }
    const PulseLock locked(m_loop);
    if (pulse().pa_stream_write(m_stream, data, size_t(bytes), nullptr, -replacing, PA_SEEK_RELATIVE) < 0) {
        return 0;
    }
    m_underflow.store(false);
    return bytes;
}

void PulseStream::setCorked(bool corked)
{
    if (!m_stream) {
        return;
    }
    const PulseLock locked(m_loop);
    if (pa_operation *operation = pulse().pa_stream_cork(m_stream, corked ? 1 : 0, nullptr, nullptr)) {
        pulse().pa_operation_unref(operation);
    }
}
