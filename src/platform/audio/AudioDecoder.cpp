/*
 * Opens a local file or a network stream through FFmpeg and turns its audio into 16-bit
 * interleaved PCM of one or two channels, pushed to a ring buffer together with its source time.
 * One of the open methods must succeed before run(), which then holds its thread until abort or
 * failure. Each packet goes through decodePacket(), deliver() and pushPcm(), with resampling,
 * trimming after a seek and tempo effects on the way. Other threads step in through the abort
 * flag, the atomic settings and a pending seek. The mutex guards that seek and the source
 * information, which a second thread may complete by measuring the length of a file.
 */
#include "AudioDecoder.h"

#include <cmath>

#include <QFileInfo>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace {
// A decoder that rejects this many packets in a row before any audio came out is not reading audio.
constexpr int maxBadPacketsBeforeAudio = 32;
// Passed to the demuxer as its probe limit, so that a stream is recognised from little data
// instead of a long download before the first sound.
constexpr int networkProbeBytes = 4096;
} // namespace

// The address of the abort flag is handed to FFmpeg's interrupt callbacks, so the flag has to
// outlive the decoder and its scan thread.
AudioDecoder::AudioDecoder(AudioRingBuffer &ring, const std::atomic<bool> &abort)
    : m_ring(ring), m_abort(abort)
{
    // Without the libraries nothing opens: open*() say why.
    if (const FfmpegLibrary *ff = FfmpegLibrary::load())
        m_frame.reset(ff->av_frame_alloc());
}

AudioDecoder::~AudioDecoder()
{
    // The scan thread uses members of this object, so it must end before any of them goes.
    // Destroying a std::thread that is still joinable would also terminate the program.
    joinScan();
    if (const FfmpegLibrary *ff = FfmpegLibrary::load())
        ff->av_channel_layout_uninit(&m_inLayout);
    // The format context refers to the custom I/O context of the network stream: close it first.
    m_format.reset();
    m_network.reset();
}

// Returns a copy made under the lock, because the scan thread and the decode loop may change the
// fields at the same time.
AudioSourceInfo AudioDecoder::info() const
{
    std::lock_guard lock(m_mutex);
    return m_info;
}

// Returns nothing on success and a message for the user otherwise. The codec is opened before the
// length is settled, because the scan needs the stream index that openCodec() chooses.
std::optional<QString> AudioDecoder::openFile(const QString &path)
{
    const QFileInfo file(path);
    if (!file.exists()) {
        return QStringLiteral("The file %1 does not exist").arg(path);
    }
    if (!file.isFile() || !file.isReadable()) {
        return QStringLiteral("The file %1 cannot be read").arg(path);
    }
    QString loadError;
    const FfmpegLibrary *library = FfmpegLibrary::load(&loadError);
    if (!library) {
        return QStringLiteral("The file %1 cannot be played: %2").arg(path, loadError);
    }
    const FfmpegLibrary &ff = *library;
    AVDictionary *options = nullptr;
    // The whitelists bound the protocols and container formats FFmpeg may use, whatever the
    // content of the file asks for.
    ff.av_dict_set(&options, "protocol_whitelist", ffmpeg::fileProtocolWhitelist, 0);
    ff.av_dict_set(&options, "format_whitelist", ffmpeg::audioFormatWhitelist, 0);
    // The protocol prefix keeps a file name such as "concat:x" or "data:x" from being read as a protocol.
    const QByteArray url = "file:" + file.absoluteFilePath().toUtf8();
    AVFormatContext *raw = ff.avformat_alloc_context();
    // FFmpeg polls this callback during blocking work and gives up once it returns 1. It is set
    // before the open, so that the open itself can be aborted too.
    raw->interrupt_callback = {
        [](void *abort) { return static_cast<std::atomic<bool> *>(abort)->load() ? 1 : 0; },
        const_cast<std::atomic<bool> *>(&m_abort)};
    int ret = ff.avformat_open_input(&raw, url.constData(), nullptr, &options);
    // The open takes out the options it used and leaves the others in the dictionary, which
    // therefore has to be freed on success and on failure alike.
    ff.av_dict_free(&options);
    if (ret < 0) {
        return QStringLiteral("The file %1 is not audio: %2").arg(path, ffmpeg::errorText(ret));
    }
    // Ownership passes only now, since a failed open has already freed the context.
    m_format.reset(raw);
    // Reads ahead to fill in missing stream parameters and to estimate the length;
    // headerDuration() then judges how that estimate was made.
    ret = ff.avformat_find_stream_info(raw, nullptr);
    if (ret < 0) {
        return QStringLiteral("The file %1 cannot be probed: %2").arg(path, ffmpeg::errorText(ret));
    }
    if (auto error = openCodec()) {
        return QStringLiteral("The file %1 has no playable audio: %2").arg(path, *error);
    }
    {
        std::lock_guard lock(m_mutex);
        m_info.chapters = ffmpeg::chaptersOf(raw);
    }
    // A reliable length is stored at once. Otherwise the scan thread gets its own copies of the
    // URL and the stream index, so it needs neither the format context nor m_stream while decoding
    // uses them.
    if (const std::optional<double> duration = headerDuration()) {
        std::lock_guard lock(m_mutex);
        m_info.duration = *duration;
    } else {
        // Counting the packets of hours of audio takes a while: not on the caller's (the interface's) thread.
        m_scan = std::thread([this, url, stream = m_stream] { scanDuration(url, stream); });
    }
    return std::nullopt;
}

// Does nothing when no scan was started, as for a network stream or a file whose length was known.
// Otherwise it blocks until the scan ends, which is soon only if the abort flag is set.
void AudioDecoder::joinScan()
{
    if (m_scan.joinable()) {
        m_scan.join();
    }
}

// Differs from openFile() in that the bytes come from m_network and no stream-info pass is made.
// The sample rate, channels and bit rate may thus still be unknown on return; updateNetworkInfo()
// fills them in later.
std::optional<QString> AudioDecoder::openNetwork(const QString &url,
                                                 const NetworkReadStream::Options &options)
{
    QString loadError;
    const FfmpegLibrary *library = FfmpegLibrary::load(&loadError);
    if (!library) {
        return QStringLiteral("%1 cannot be played: %2").arg(url, loadError);
    }
    const FfmpegLibrary &ff = *library;
    m_network = std::make_unique<NetworkReadStream>(url, options, m_abort);
    if (auto error = m_network->open()) {
        return error;
    }
    // Seeking is off only while the demuxer opens the stream, and is allowed again right after,
    // before the codec is opened.
    m_network->allowSeeking(false);
    AVFormatContext *raw = ff.avformat_alloc_context();
    // The I/O context must be in place before the open. The flag tells FFmpeg that it belongs to
    // the caller, so closing the format context leaves it to m_network.
    raw->pb = m_network->ioContext();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    raw->interrupt_callback = {
        [](void *abort) { return static_cast<std::atomic<bool> *>(abort)->load() ? 1 : 0; },
        const_cast<std::atomic<bool> *>(&m_abort)};
    AVDictionary *formatOptions = nullptr;
    ff.av_dict_set(&formatOptions, "protocol_whitelist", ffmpeg::networkProtocolWhitelist, 0);
    ff.av_dict_set(&formatOptions, "format_whitelist", ffmpeg::audioFormatWhitelist, 0);
    ff.av_dict_set_int(&formatOptions, "probesize", networkProbeBytes, 0);
    // With a custom I/O context FFmpeg does not open this URL itself; the name can only help it to
    // recognise the format.
    const QByteArray name = url.toUtf8();
    int ret = ff.avformat_open_input(&raw, name.constData(), nullptr, &formatOptions);
    ff.av_dict_free(&formatOptions);
    if (ret < 0) {
        // avformat_open_input frees the context on failure.
        return QStringLiteral("%1 is not an audio stream: %2").arg(url, ffmpeg::errorText(ret));
    }
    m_format.reset(raw);
    m_network->allowSeeking(true);
    if (auto error = openCodec()) {
        return QStringLiteral("%1 has no playable audio: %2").arg(url, *error);
    }
    const AVStream *stream = m_format->streams[m_stream];
    std::lock_guard lock(m_mutex);
    m_info.chapters = ffmpeg::chaptersOf(m_format.get());
    // The stream gives its length in units of its time base: 441000 units of 1/44100 s are 10
    // seconds. If it gives none, updateNetworkInfo() may estimate one.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        m_info.duration = stream->duration * av_q2d(stream->time_base);
    }
    return std::nullopt;
}

// Needs m_format to be set. Chooses the stream and its decoder, opens the codec and records the
// audio parameters; returns an error text on failure, which the open methods wrap in their own
// message.
std::optional<QString> AudioDecoder::openCodec()
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    const AVCodec *decoder = nullptr;
    m_stream = ff.av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (m_stream < 0) {
        // Without a stream-info pass (network streams start sooner without it) the sample rate and the
        // channels are not known yet, and the best-stream search passes over such streams: take the first
        // audio stream.
        for (unsigned i = 0; i < m_format->nb_streams && m_stream < 0; ++i) {
            const AVCodecParameters *par = m_format->streams[i]->codecpar;
            if (par->codec_type == AVMEDIA_TYPE_AUDIO && (decoder = ff.avcodec_find_decoder(par->codec_id))) {
                m_stream = int(i);
            }
        }
    }
    if (m_stream < 0 || !decoder) {
        return QStringLiteral("no audio stream");
    }
    // Other streams, such as a cover picture or video, are dropped in the demuxer, so run() spends
    // no work on their packets.
    for (unsigned i = 0; i < m_format->nb_streams; ++i) {
        if (int(i) != m_stream) {
            m_format->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    m_codec.reset(ff.avcodec_alloc_context3(decoder));
    int ret = ff.avcodec_parameters_to_context(m_codec.get(), m_format->streams[m_stream]->codecpar);
    if (ret >= 0) {
        ret = ff.avcodec_open2(m_codec.get(), decoder, nullptr);
    }
    if (ret < 0) {
        return ffmpeg::errorText(ret);
    }
    const AVCodecParameters *par = m_format->streams[m_stream]->codecpar;
    std::lock_guard lock(m_mutex);
    m_info.sampleRate = par->sample_rate;
    m_info.channels = par->ch_layout.nb_channels;
    // If the stream states no bit rate, the overall rate of the container stands in; it can be 0
    // when that is unknown too.
    m_info.bitRate = par->bit_rate > 0 ? par->bit_rate : m_format->bit_rate;
    return std::nullopt;
}

std::optional<double> AudioDecoder::headerDuration() const
{
    // A length guessed from the bit rate is wrong for a variable-rate file without a frame index header.
    if (m_format->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE && m_format->duration > 0) {
        // The container length counts microseconds, so 90500000 gives 90.5 seconds. An unknown
        // length is a negative marker and fails the test above.
        return m_format->duration / double(AV_TIME_BASE);
    }
    return std::nullopt;
}

// Runs on the scan thread. It measures from the first timestamp to the latest packet end, and
// leaves the length unset if the file cannot be opened, the run is aborted or no packet of the
// stream has a timestamp.
void AudioDecoder::scanDuration(const QByteArray &url, int streamIndex)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    // A context of its own, so that decoding may start meanwhile. Packets are counted, not decoded.
    AVDictionary *options = nullptr;
    ff.av_dict_set(&options, "protocol_whitelist", ffmpeg::fileProtocolWhitelist, 0);
    ff.av_dict_set(&options, "format_whitelist", ffmpeg::audioFormatWhitelist, 0);
    AVFormatContext *raw = ff.avformat_alloc_context();
    raw->interrupt_callback = {
        [](void *abort) { return static_cast<std::atomic<bool> *>(abort)->load() ? 1 : 0; },
        const_cast<std::atomic<bool> *>(&m_abort)};
    const int ret = ff.avformat_open_input(&raw, url.constData(), nullptr, &options);
    ff.av_dict_free(&options);
    if (ret < 0) {
        return;
    }
    ffmpeg::FormatContext format(raw);
    // The index was found in another context that had been probed further, so it is checked
    // against the streams this one knows.
    if (streamIndex < 0 || unsigned(streamIndex) >= format->nb_streams) {
        return;
    }
    const AVStream *stream = format->streams[streamIndex];
    ffmpeg::Packet packet(ff.av_packet_alloc());
    int64_t first = AV_NOPTS_VALUE;
    int64_t end = 0;
    while (!m_abort.load() && ff.av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE) {
            if (first == AV_NOPTS_VALUE) {
                first = packet->pts;
            }
            // The maximum is kept because packets need not arrive in order of time. With a time
            // base of 1/1000, a first stamp of 1000 and a last packet at 89000 lasting 1000 give
            // 90000 - 1000, or 89 seconds.
            end = std::max(end, packet->pts + packet->duration);
        }
        ff.av_packet_unref(packet.get());
    }
    // A count cut short by an abort would give too small a length, so it is not published.
    if (m_abort.load() || first == AV_NOPTS_VALUE) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_info.duration = std::max(0.0, (end - first) * av_q2d(stream->time_base));
    }
    // Called on the scan thread and after the lock is released, so that the listener can call
    // info(), which takes the same mutex.
    if (m_durationFound) {
        m_durationFound();
    }
}

// Used for looping and for a seek to zero. The decoder is flushed and the clock set to 0 even if
// the demuxer cannot seek; the result tells run() whether another loop is possible.
bool AudioDecoder::restartFromBeginning()
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    const int ret = ff.avformat_seek_file(m_format.get(), -1, INT64_MIN, 0, 0, 0);
    if (m_codec) {
        ff.avcodec_flush_buffers(m_codec.get());
    }
    m_nextTime = 0.0;
    m_discardUntil = -1;
    m_tempoFilter.reset();
    return ret >= 0;
}

// Only leaves a note for run(), which takes it up between two packets. A newer request replaces
// one not yet taken up, and a negative time counts as 0. The generation marks the audio pushed
// after the seek, which sets it apart from audio decoded before.
void AudioDecoder::requestSeek(double seconds, quint64 generation)
{
    std::lock_guard lock(m_mutex);
    m_pendingSeek = std::max(0.0, seconds);
    m_pendingGeneration = generation;
    m_wakeUp.notify_all();
}

// Gets run() out of its wait after the abort flag was set. Taking the mutex matters: without it
// the notification could fall between run()'s check of the flag and its going to sleep, and be
// lost.
void AudioDecoder::wake()
{
    std::lock_guard lock(m_mutex);
    m_wakeUp.notify_all();
}

// Runs on the decoding thread, without the lock. The target is also kept in m_seekTarget, as the
// time to assume if the first frame after the seek has no timestamp.
void AudioDecoder::seekTo(double seconds)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    m_seekTarget = seconds;
    m_tempoFilter.reset();
    if (seconds <= 0) {
        restartFromBeginning();
        return;
    }
    const AVStream *stream = m_format->streams[m_stream];
    // Converts to the stream's units and adds its start offset: 12 seconds with a time base of
    // 1/1000 and a start of 500 give 12500. As the target is also the upper limit of the seek, the
    // landing point is not meant to lie past it.
    const int64_t target = int64_t(seconds / av_q2d(stream->time_base)) +
                           (stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0);
    ff.avformat_seek_file(m_format.get(), m_stream, INT64_MIN, target, target, 0);
    ff.avcodec_flush_buffers(m_codec.get());
    // The demuxer lands on a frame at or before the target; the time comes from the first frame's stamp.
    m_nextTime.reset();
    // Tells deliver() to drop the samples before the requested time.
    m_discardUntil = seconds;
}

// Silent after an abort, when errors are merely the result of the interrupted reading.
void AudioDecoder::fail(const QString &message)
{
    if (!m_abort.load() && m_callbacks.failed) {
        m_callbacks.failed(message);
    }
}

// The decode loop. It returns on abort or after a failure; at the end of the source it stays and
// waits, so that a later seek can resume playback.
void AudioDecoder::run(const Callbacks &callbacks)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    m_callbacks = callbacks;
    m_generation = m_ring.generation();
    ffmpeg::Packet packet(ff.av_packet_alloc());
    bool ended = false;
    if (m_network) {
        updateNetworkInfo();
    }
    while (!m_abort.load()) {
        {
            std::unique_lock lock(m_mutex);
            if (ended && !m_pendingSeek) {
                m_wakeUp.wait(lock, [&] { return m_abort.load() || m_pendingSeek.has_value(); });
            }
            if (m_abort.load()) {
                break;
            }
            if (m_pendingSeek) {
                const double target = *m_pendingSeek;
                m_generation = m_pendingGeneration;
                m_pendingSeek.reset();
                // Released before the seek, which may wait for input; requestSeek() and info()
                // would otherwise block their callers for that time.
                lock.unlock();
                seekTo(target);
                m_loopsDone = 0;
                ended = false;
            }
        }
        const int ret = ff.av_read_frame(m_format.get(), packet.get());
        // No packet is ready yet. Going round again also checks for an abort or a new seek.
        if (ret == AVERROR(EAGAIN)) {
            continue;
        }
        if (ret < 0) {
            if (m_abort.load()) {
                break;
            }
            if (ret != AVERROR_EOF) {
                // The stream's own error says more than the general code FFmpeg returns, so it is
                // preferred if there is one.
                fail(m_network && !m_network->lastError().isEmpty() ? m_network->lastError()
                                                                    : ffmpeg::errorText(ret));
                return;
            }
            decodePacket(nullptr); // drain the decoder's delayed frames
            // Comes after the drain, because the frames drained last pass through the tempo filter
            // too.
            flushTempo();
            if (!m_decodedAny) {
                fail(QStringLiteral("The source ended before any audio could be decoded"));
                return;
            }
            const int loops = m_loops.load();
            // A negative count loops without end. A count of 2 plays the source three times:
            // m_loopsDone goes from 0 to 1 to 2, and then the test fails. Network streams do not
            // loop, and a failed restart is treated as the end.
            if (!m_network && (loops < 0 || m_loopsDone < loops) && restartFromBeginning()) {
                ++m_loopsDone;
                continue;
            }
            m_ring.markEnd(m_generation);
            ended = true;
            if (m_callbacks.ended) {
                m_callbacks.ended();
            }
            continue;
        }
        if (packet->stream_index == m_stream) {
            if (!decodePacket(packet.get())) {
                ff.av_packet_unref(packet.get());
                return;
            }
        }
        ff.av_packet_unref(packet.get());
        if (m_network) {
            // One packet may have read past several metadata blocks, so they are taken until none
            // is left.
            while (auto block = m_network->takeMetadataBlock()) {
                if (m_callbacks.metadata) {
                    m_callbacks.metadata(*block);
                }
            }
        }
    }
}

// Sends one packet and delivers each frame it yields; null drains the decoder. False means that
// decoding cannot go on and run() has to return, fail() having been called already.
bool AudioDecoder::decodePacket(const AVPacket *packet)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    int ret = ff.avcodec_send_packet(m_codec.get(), packet);
    if (ret < 0 && ret != AVERROR_EOF) {
        // A damaged frame is skipped; only a source that never yields audio is a failure.
        if (!m_decodedAny && ++m_badPackets > maxBadPacketsBeforeAudio) {
            fail(QStringLiteral("The audio cannot be decoded: %1").arg(ffmpeg::errorText(ret)));
            return false;
        }
        return true;
    }
    for (;;) {
        ret = ff.avcodec_receive_frame(m_codec.get(), m_frame.get());
        // Either the decoder needs another packet or, when draining, it has given its last frame.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            break;
        }
        if (ret < 0) {
            fail(QStringLiteral("The audio cannot be decoded: %1").arg(ffmpeg::errorText(ret)));
            return false;
        }
        const bool first = !m_decodedAny;
        m_decodedAny = true;
        const bool ok = deliver(m_frame.get());
        ff.av_frame_unref(m_frame.get());
        // Decoding the first frame can reveal the rate and channels that the network open left
        // unknown.
        if (first && m_network) {
            updateNetworkInfo();
        }
        if (!ok) {
            return false;
        }
    }
    if (packet == nullptr) {
        // A drained decoder accepts no more packets until it is flushed, and a loop or a seek back
        // sends more.
        ff.avcodec_flush_buffers(m_codec.get());
    }
    return true;
}

// The first frame fixes the output rate and channel count for good, and later frames are converted
// to them. After a six-channel start at 44100 Hz, a mono frame at 22050 Hz still comes out as
// stereo at 44100 Hz, so the output need not be reopened.
bool AudioDecoder::ensureResampler(const AVFrame *frame)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    if (m_outRate == 0) {
        m_outRate = frame->sample_rate;
        m_outChannels = std::clamp(frame->ch_layout.nb_channels, 1, 2);
        m_ring.setCapacity(qint64(m_outRate) * m_outChannels * 2); // about one second
        if (m_callbacks.formatReady) {
            m_callbacks.formatReady(m_outRate, m_outChannels);
        }
    }
    // The converter is kept while the input format stays the same; a source may change its rate,
    // sample format or layout midway.
    if (m_resampler && frame->sample_rate == m_inRate && frame->format == m_inFormat &&
        ff.av_channel_layout_compare(&frame->ch_layout, &m_inLayout) == 0) {
        return true;
    }
    AVChannelLayout outLayout{};
    ff.av_channel_layout_default(&outLayout, m_outChannels);
    SwrContext *raw = nullptr;
    int ret = ff.swr_alloc_set_opts2(&raw, &outLayout, AV_SAMPLE_FMT_S16, m_outRate,
                                  const_cast<AVChannelLayout *>(&frame->ch_layout),
                                  AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
    ff.av_channel_layout_uninit(&outLayout);
    m_resampler.reset(raw);
    if (ret >= 0) {
        ret = ff.swr_init(raw);
    }
    if (ret < 0) {
        fail(QStringLiteral("The audio cannot be converted: %1").arg(ffmpeg::errorText(ret)));
        return false;
    }
    m_inRate = frame->sample_rate;
    m_inFormat = frame->format;
    ff.av_channel_layout_uninit(&m_inLayout);
    ff.av_channel_layout_copy(&m_inLayout, &frame->ch_layout);
    return true;
}

// Converts one frame, gives it its source time and trims it after a seek. Frames without samples
// or a rate are passed over, not treated as errors.
bool AudioDecoder::deliver(const AVFrame *frame)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    if (frame->nb_samples <= 0 || frame->sample_rate <= 0) {
        return true;
    }
    if (!ensureResampler(frame)) {
        return false;
    }
    // Empty only after a seek. The first frame then sets the clock from its timestamp, relative to
    // the stream's start; from there the clock advances by the samples decoded, 1152 of them at
    // 48000 Hz being 0.024 seconds.
    if (!m_nextTime) {
        const AVStream *stream = m_format->streams[m_stream];
        const int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        m_nextTime = frame->best_effort_timestamp != AV_NOPTS_VALUE
                         ? std::max(0.0, (frame->best_effort_timestamp - start) * av_q2d(stream->time_base))
                         : m_seekTarget;
    }
    const double frameTime = *m_nextTime;
    *m_nextTime += double(frame->nb_samples) / frame->sample_rate;

    // This is an upper bound that includes samples held in the converter, so the buffer is cut to
    // the converted size afterwards.
    const int capacity = ff.swr_get_out_samples(m_resampler.get(), frame->nb_samples);
    const int frameBytes = m_outChannels * 2;
    QByteArray pcm(qsizetype(capacity) * frameBytes, Qt::Uninitialized);
    uint8_t *out[] = {reinterpret_cast<uint8_t *>(pcm.data())};
    const int converted = ff.swr_convert(m_resampler.get(), out, capacity,
                                      const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
    if (converted <= 0) {
        return true;
    }
    pcm.resize(qsizetype(converted) * frameBytes);
    double time = frameTime;
    // With a target of 10 s, a frame at 9.984375 s and 48000 Hz, 750 of 1152 samples per channel
    // are dropped and the other 402 start at exactly 10 s. A frame wholly before the target is
    // dropped entirely, and the mark stays for the next one.
    if (m_discardUntil > frameTime) {
        // Samples between the frame the demuxer landed on and the requested time.
        const qint64 skip = std::min<qint64>(qint64((m_discardUntil - frameTime) * m_outRate), converted);
        pcm.remove(0, skip * frameBytes);
        time = frameTime + double(skip) / m_outRate;
        if (skip < converted) {
            m_discardUntil = -1;
        }
    }
    if (!pcm.isEmpty()) {
        pushPcm(std::move(pcm), time);
    }
    return true;
}

// Reads the settings afresh for each block, so a change made while playing applies from the next
// block on. Without effects the audio goes straight to the ring buffer.
void AudioDecoder::pushPcm(QByteArray pcm, double time)
{
    TempoFilter::Effects effects;
    effects.tempo = m_tempo.load();
    effects.skipSilence = m_skipSilence.load();
    effects.voiceBoost = m_voiceBoost.load();
    if (effects.isPlain()) {
        m_tempoFilter.reset();
        m_ring.push(std::move(pcm), time, m_generation);
        return;
    }
    if (!m_tempoFilter.isConfigured() || !(m_tempoFilter.effects() == effects)) {
        // Storing the neutral values after a failure also keeps the following blocks from trying
        // the same setup again.
        if (auto error = m_tempoFilter.configure(m_outRate, m_outChannels, effects)) {
            // Without the filters the audio still plays, as it is.
            m_tempo.store(1.0);
            m_skipSilence.store(false);
            m_voiceBoost.store(false);
            m_ring.push(std::move(pcm), time, m_generation);
            return;
        }
    }
    pushPieces(m_tempoFilter.process(pcm, time));
    countSkippedSilence();
}

void AudioDecoder::pushPieces(QList<TempoFilter::Piece> pieces)
{
    // The filters' pieces are small; those that follow on in source time go to the ring buffer as one, which
    // takes a lock and wakes the output less often.
    const int frameBytes = m_outChannels * 2;
    std::optional<TempoFilter::Piece> run;
    for (TempoFilter::Piece &piece : pieces) {
        // A piece joins the run if it starts within half a millisecond of the run's end in source
        // time. A run at 10 s with 4800 sample frames at 48000 Hz and a time scale of 2 ends at
        // 10.2 s; a piece at 10.5 s, after removed silence, begins a new run.
        if (run && run->timeScale == piece.timeScale && m_outRate > 0 && frameBytes > 0 &&
            std::abs(run->time + double(run->pcm.size() / frameBytes) / m_outRate * run->timeScale - piece.time) <
                0.0005) {
            run->pcm.append(piece.pcm);
            continue;
        }
        if (run) {
            m_ring.push(std::move(run->pcm), run->time, m_generation, run->timeScale);
        }
        run = std::move(piece);
    }
    if (run) {
        m_ring.push(std::move(run->pcm), run->time, m_generation, run->timeScale);
    }
}

// The load and the store are separate steps, so the sum is right only while a single thread adds
// to it; both callers run in the decode loop.
void AudioDecoder::countSkippedSilence()
{
    if (const double removed = m_tempoFilter.takeRemovedSeconds(); removed > 0) {
        m_silenceSkipped.store(m_silenceSkipped.load() + removed);
    }
}

// Brings out what the filter still holds at the end of the source, before the ring buffer is told
// of the end or a loop restarts. The silence is counted after the flush, which may remove some
// more.
void AudioDecoder::flushTempo()
{
    if (!m_tempoFilter.isConfigured()) {
        return;
    }
    QList<TempoFilter::Piece> rest = m_tempoFilter.flush();
    countSkippedSilence();
    pushPieces(std::move(rest));
}

// Called when run() starts and again after the first decoded frame. Values the codec knows replace
// those from the header, while unknown ones leave the header's in place.
void AudioDecoder::updateNetworkInfo()
{
    AudioSourceInfo info;
    {
        std::lock_guard lock(m_mutex);
        if (m_codec->bit_rate > 0) {
            m_info.bitRate = m_codec->bit_rate;
        }
        if (m_codec->sample_rate > 0) {
            m_info.sampleRate = m_codec->sample_rate;
            m_info.channels = m_codec->ch_layout.nb_channels;
        }
        // Without a frame index header the length follows from the byte count and the bit rate.
        if (m_info.duration <= 0 && m_network->size() > 0 && m_info.bitRate > 0) {
            // For example, 6000000 bytes at 128000 bits per second give 375 seconds. A length
            // already known is kept.
            m_info.duration = double(m_network->size()) * 8.0 / double(m_info.bitRate);
        }
        info = m_info;
    }
    // The listener gets a copy after the lock is released, so it may call info() without a
    // deadlock.
    if (m_callbacks.infoChanged) {
        m_callbacks.infoChanged(info);
    }
}
