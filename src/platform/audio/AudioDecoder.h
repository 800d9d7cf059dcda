#pragma once

#include "AudioRingBuffer.h"
#include "FfmpegTypes.h"
#include "NetworkReadStream.h"
#include "TempoFilter.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// What is known about an opened source. Durations in seconds; 0 while unknown or for a source without a
// length.
struct AudioSourceInfo
{
    double duration = 0;
    int channels = 0;
    int sampleRate = 0;
    qint64 bitRate = 0;
    // As the container's headers mark them, known once the source is open.
    QList<MediaChapter> chapters;
};

// Demuxes and decodes one source with FFmpeg and resamples it to 16-bit interleaved PCM (mono or stereo, the
// source's rate) into the ring buffer. open*() and run() belong to the decode thread (openFile may also be
// called before that thread starts); the request functions may be called from any thread.
class AudioDecoder
{
public:
    struct Callbacks
    {
        std::function<void(int sampleRate, int channels)> formatReady;
        std::function<void(const AudioSourceInfo &)> infoChanged;
        std::function<void(const QString &)> failed;
        std::function<void(const QByteArray &)> metadata;
        std::function<void()> ended; // the whole source has been decoded
    };

    AudioDecoder(AudioRingBuffer &ring, const std::atomic<bool> &abort);
    ~AudioDecoder();

    // Opens a local file (only the file protocol and audio demuxers). Its duration is known at once when the
    // headers tell it; otherwise (a variable-rate file without a frame index header) it is 0 until a scan of
    // the packets on a thread of its own has counted it, and then durationFound is called on that thread.
    std::optional<QString> openFile(const QString &path);
    // Before openFile.
    void setDurationFound(std::function<void()> callback) { m_durationFound = std::move(callback); }
    // Ends the duration scan, if one runs (the abort flag must be set to cut it short).
    void joinScan();
    // Opens an HTTP stream (only network protocols and audio demuxers), probing as little as it can.
    std::optional<QString> openNetwork(const QString &url, const NetworkReadStream::Options &options);

    AudioSourceInfo info() const;

    // Decodes until the abort flag is set or a failure; at the end of the source it waits for a seek.
    void run(const Callbacks &callbacks);

    // Decoding continues from seconds, into the ring buffer's generation.
    void requestSeek(double seconds, quint64 generation);
    // -1 loops without end, 0 plays once, n plays n more times.
    void setNumberOfLoops(int loops) { m_loops.store(loops); }
    // Playback speed with the pitch kept (1.0: the source as it is); applies from the next decoded frame.
    void setTempo(double tempo) { m_tempo.store(tempo); }
    // Pauses shortened, and a voice boost for quiet recordings; from the next decoded frame.
    void setSkipSilence(bool on) { m_skipSilence.store(on); }
    void setVoiceBoost(bool on) { m_voiceBoost.store(on); }
    // Seconds of the source cut out as silence so far (decoded, perhaps not yet heard).
    double silenceSkipped() const { return m_silenceSkipped.load(); }
    // Wakes a decoder that waits at the end of the source (shutting down).
    void wake();

private:
    std::optional<QString> openCodec();
    // The duration from the headers, or nothing when only a scan can tell it.
    std::optional<double> headerDuration() const;
    void scanDuration(const QByteArray &url, int streamIndex);
    bool restartFromBeginning();
    void seekTo(double seconds);
    bool decodePacket(const AVPacket *packet);
    bool deliver(const AVFrame *frame);
    bool ensureResampler(const AVFrame *frame);
    void updateNetworkInfo();
    // Into the ring buffer, through the tempo filter when the speed is not 1.0.
    void pushPcm(QByteArray pcm, double time);
    void pushPieces(QList<TempoFilter::Piece> pieces);
    void flushTempo();
    void countSkippedSilence();
    void fail(const QString &message);

    AudioRingBuffer &m_ring;
    const std::atomic<bool> &m_abort;
    std::unique_ptr<NetworkReadStream> m_network;
    ffmpeg::FormatContext m_format;
    ffmpeg::CodecContext m_codec;
    ffmpeg::Resampler m_resampler;
    ffmpeg::Frame m_frame;
    int m_stream = -1;
    Callbacks m_callbacks;

    mutable std::mutex m_mutex;
    std::condition_variable m_wakeUp;
    AudioSourceInfo m_info;
    std::optional<double> m_pendingSeek;
    quint64 m_pendingGeneration = 0;
    std::atomic<int> m_loops{0};
    std::function<void()> m_durationFound;
    std::thread m_scan;
    std::atomic<double> m_tempo{1.0};
    std::atomic<bool> m_skipSilence{false};
    std::atomic<bool> m_voiceBoost{false};
    std::atomic<double> m_silenceSkipped{0};

    // Decode-thread state.
    quint64 m_generation = 1;
    int m_loopsDone = 0;
    int m_outRate = 0;
    int m_outChannels = 0;
    int m_inRate = 0;
    int m_inFormat = -1;
    AVChannelLayout m_inLayout{};
    std::optional<double> m_nextTime;
    double m_discardUntil = -1;
    double m_seekTarget = 0;
    int m_badPackets = 0;
    bool m_decodedAny = false;
    TempoFilter m_tempoFilter;
};
