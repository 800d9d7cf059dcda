#pragma once

#include <QByteArray>
#include <algorithm>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

// One playback stream on the PulseAudio server, written from a single thread (the pipeline's), while the
// client library's own thread talks to the server. Used instead of a QAudioSink because that one wakes its
// thread every 20 ms for its own bookkeeping whatever its buffer, and those wake-ups were most of the cost of
// playing; here the writer decides how often it comes back, and the server asks for data only once a quarter
// of the buffer has played.
class PulseStream
{
public:
    // Called on the client library's thread when the server or the stream went away.
    explicit PulseStream(std::function<void()> lost);
    ~PulseStream();
    PulseStream(const PulseStream &) = delete;
    PulseStream &operator=(const PulseStream &) = delete;

    // Starts connecting to the server without waiting, so that a later open() finds it ready.
    void connectServer();
    // A stream of 16-bit interleaved samples on the default sink, holding about bufferBytes, playing at
    // once; waits until the server has it. The reason when it cannot.
    std::optional<QString> open(int sampleRate, int channels, qint64 bufferBytes);
    void close();
    bool isOpen() const { return m_stream != nullptr; }

    // Bytes the server's buffer has room for now.
    qint64 bytesFree() const;
    // The buffer the server keeps for the stream, and the least it asks for at a time (once open).
    qint64 bufferBytes() const { return m_bufferBytes; }
    qint64 requestBytes() const { return m_requestBytes; }
    // What of the buffer the server leaves to the sink's own latency: the sink takes its data in blocks of up
    // to that much, so it may have taken that much beyond a request before the request arrives.
    qint64 sinkLatencyBytes() const { return std::max<qint64>(0, m_bufferBytes - 2 * m_requestBytes); }
    // Scaled by volume (0.0 to 1.0); all of it is taken. With replacing, the data starts that many bytes
    // before the end of what was written so far and overwrites them: what of it the sink has not yet played
    // is heard anew (a change of volume need not wait for the buffer to play out).
    qint64 write(const char *data, qint64 bytes, float volume, qint64 replacing = 0);
    void setCorked(bool corked);
    // The server reported that the buffer ran empty since the last write.
    bool underflowed() const { return m_underflow.load(); }

private:
    void disconnectServer();
    bool waitForContext();

    std::function<void()> m_lost;
    QString m_loadError;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    std::atomic<bool> m_underflow{false};
    std::atomic<bool> m_lostReported{false};
    int m_frameBytes = 2;
    qint64 m_bufferBytes = 0;
    qint64 m_requestBytes = 0;
    QByteArray m_scaled;
};
