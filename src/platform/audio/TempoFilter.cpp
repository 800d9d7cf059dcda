#include "TempoFilter.h"

#include "FfmpegTypes.h"
#include "FilterLibrary.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>

namespace {
constexpr qsizetype minimumChainFrames = 1024;
} // namespace

QString TempoFilter::silenceDescription()
{
    // Pauses over a second are cut to half a second: speech keeps its breaths, long gaps go.
    return QStringLiteral("silenceremove=stop_periods=-1:stop_duration=1:stop_threshold=-50dB:stop_silence=0.5");
}

QString TempoFilter::chainDescription(const Effects &effects)
{
    QStringList filters;
    // Short frames and a narrow window keep the look-ahead (and so the delay before a stream is heard) under
    // a second; the peak target keeps the loudest moments below full scale.
    if (effects.voiceBoost)
        filters << QStringLiteral("dynaudnorm=f=200:g=5:p=0.9:m=20");
    if (effects.tempo != 1.0)
        filters << QStringLiteral("atempo=%1").arg(effects.tempo, 0, 'f', 4);
    return filters.join(QLatin1Char(','));
}

TempoFilter::TempoFilter() = default;

double TempoFilter::takeRemovedSeconds()
{
    const double seconds = m_sampleRate > 0 ? double(m_removedFrames) / m_sampleRate : 0.0;
    m_removedFrames = 0;
    return seconds;
}

TempoFilter::~TempoFilter()
{
    reset();
}

void TempoFilter::release(Graph &graph)
{
    if (graph.graph)
        m_library->graphFree(&graph.graph);
    graph.source = nullptr;
    graph.sink = nullptr;
    graph.pts = 0;
}

void TempoFilter::reset()
{
    release(m_silence);
    release(m_chain);
    m_configured = false;
    m_unmatched.clear();
    m_segments.clear();
    m_chainPending.clear();
    m_nextMatchedTime = -1;
    m_chainIn = 0;
    m_chainOut = 0;
}

std::optional<QString> TempoFilter::build(Graph &graph, const QString &description)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    graph.graph = m_library->graphAlloc();
    if (!graph.graph)
        return QStringLiteral("out of memory");
    // One filter thread: the decode thread is the only one that works here.
    graph.graph->nb_threads = 1;
    char layout[64] = {};
    AVChannelLayout channelLayout{};
    ff.av_channel_layout_default(&channelLayout, m_channels);
    ff.av_channel_layout_describe(&channelLayout, layout, sizeof layout);
    ff.av_channel_layout_uninit(&channelLayout);
    const QByteArray sourceArgs = QStringLiteral("sample_rate=%1:sample_fmt=s16:channel_layout=%2:time_base=1/%1")
                                      .arg(m_sampleRate)
                                      .arg(QString::fromLatin1(layout))
                                      .toLatin1();
    int ret = m_library->graphCreateFilter(&graph.source, m_library->getByName("abuffer"), "in",
                                           sourceArgs.constData(), nullptr, graph.graph);
    if (ret >= 0)
        ret = m_library->graphCreateFilter(&graph.sink, m_library->getByName("abuffersink"), "out", nullptr,
                                           nullptr, graph.graph);
    if (ret >= 0) {
        const AVSampleFormat formats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
        // The list without its terminator, as av_opt_set_int_list would pass it.
        ret = ff.av_opt_set_bin(graph.sink, "sample_fmts", reinterpret_cast<const uint8_t *>(formats),
                                int(sizeof formats - sizeof formats[0]), AV_OPT_SEARCH_CHILDREN);
    }
    if (ret >= 0) {
        AVFilterInOut *outputs = m_library->inOutAlloc();
        AVFilterInOut *inputs = m_library->inOutAlloc();
        if (!outputs || !inputs) {
            ret = AVERROR(ENOMEM);
        } else {
            outputs->name = ff.av_strdup("in");
            outputs->filter_ctx = graph.source;
            inputs->name = ff.av_strdup("out");
            inputs->filter_ctx = graph.sink;
            const QByteArray text = description.toLatin1();
            ret = m_library->graphParse(graph.graph, text.constData(), &inputs, &outputs, nullptr);
        }
        m_library->inOutFree(&inputs);
        m_library->inOutFree(&outputs);
    }
    if (ret >= 0)
        ret = m_library->graphConfig(graph.graph, nullptr);
    if (ret < 0) {
        release(graph);
        return ffmpeg::errorText(ret);
    }
    return std::nullopt;
}

std::optional<QString> TempoFilter::configure(int sampleRate, int channels, const Effects &effects)
{
    reset();
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_effects = effects;
    QString loadError;
    m_library = FilterLibrary::load(&loadError);
    if (!m_library)
        return loadError;
    if (effects.skipSilence) {
        if (auto error = build(m_silence, silenceDescription())) {
            reset();
            return error;
        }
    }
    const QString chain = chainDescription(effects);
    if (!chain.isEmpty()) {
        if (auto error = build(m_chain, chain)) {
            reset();
            return error;
        }
    }
    m_configured = true;
    return std::nullopt;
}

bool TempoFilter::feed(Graph &graph, const QByteArray *pcm)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    if (!pcm) // the end of the input
        return m_library->sourceAddFrame(graph.source, nullptr, 0) >= 0;
    const int frameBytes = m_channels * 2;
    ffmpeg::Frame frame(ff.av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = m_sampleRate;
    ff.av_channel_layout_default(&frame->ch_layout, m_channels);
    frame->nb_samples = int(pcm->size() / frameBytes);
    frame->pts = graph.pts;
    graph.pts += frame->nb_samples;
    if (frame->nb_samples == 0 || ff.av_frame_get_buffer(frame.get(), 0) < 0)
        return false;
    std::memcpy(frame->data[0], pcm->constData(), size_t(frame->nb_samples) * frameBytes);
    return m_library->sourceAddFrame(graph.source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF) >= 0;
}

QByteArray TempoFilter::drain(Graph &graph)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    QByteArray out;
    const int frameBytes = m_channels * 2;
    ffmpeg::Frame frame(ff.av_frame_alloc());
    while (m_library->sinkGetFrame(graph.sink, frame.get()) >= 0) {
        out.append(reinterpret_cast<const char *>(frame->data[0]), qsizetype(frame->nb_samples) * frameBytes);
        ff.av_frame_unref(frame.get());
    }
    return out;
}

namespace {
// Bytes of whole frames that the two blocks have in common from their start.
qsizetype commonFrames(const char *a, const char *b, qsizetype bytes, int frameBytes)
{
    if (std::memcmp(a, b, size_t(bytes)) == 0)
        return bytes;
    qsizetype same = 0;
    while (same < bytes && std::memcmp(a + same, b + same, size_t(frameBytes)) == 0)
        same += frameBytes;
    return same;
}

template <int FrameBytes> qsizetype differingFrames(const char *block, qsizetype bytes, const char *frame)
{
    qsizetype at = 0;
    while (at + FrameBytes <= bytes && std::memcmp(block + at, frame, FrameBytes) != 0)
        at += FrameBytes;
    return at / FrameBytes;
}

// Whole frames from the start of the block before the first one equal to frame (all of them when none is).
qsizetype framesBefore(const char *block, qsizetype bytes, const char *frame, int frameBytes)
{
    if (frameBytes == 2)
        return differingFrames<2>(block, bytes, frame);
    if (frameBytes == 4)
        return differingFrames<4>(block, bytes, frame);
    qsizetype at = 0;
    while (at + frameBytes <= bytes && std::memcmp(block + at, frame, size_t(frameBytes)) != 0)
        at += frameBytes;
    return at / frameBytes;
}
} // namespace

QList<TempoFilter::Piece> TempoFilter::matchSilenceOutput(const QByteArray &out)
{
    QList<Piece> pieces;
    const int frameBytes = m_channels * 2;
    const double frameSeconds = 1.0 / m_sampleRate;
    qsizetype at = 0;
    while (at + frameBytes <= out.size()) {
        const char *wanted = out.constData() + at;
        double time = m_nextMatchedTime;
        qsizetype run = frameBytes;
        while (!m_unmatched.empty()) {
            Pending &front = m_unmatched.front();
            if (front.offset + frameBytes > front.pcm.size()) {
                m_unmatched.pop_front();
                continue;
            }
            const char *have = front.pcm.constData() + front.offset;
            const double frontTime = front.time + double(front.offset / frameBytes) * frameSeconds;
            // Most of what comes out is what went in: the longest common run is taken at once.
            const qsizetype most = std::min(out.size() - at, front.pcm.size() - front.offset) / frameBytes * frameBytes;
            run = commonFrames(have, wanted, most, frameBytes);
            if (run == 0) {
                // A cut: the input frames up to the next one that could start the output's run were removed.
                const qsizetype removed = std::max<qsizetype>(
                    1, framesBefore(have, front.pcm.size() - front.offset, wanted, frameBytes));
                front.offset += removed * frameBytes;
                m_removedFrames += removed;
                continue;
            }
            front.offset += run;
            time = frontTime;
            break;
        }
        // A run that follows its predecessor in the source goes into the same piece.
        if (pieces.isEmpty() || std::abs(time - m_nextMatchedTime) > frameSeconds / 2)
            pieces.append(Piece{QByteArray(), time, 1.0});
        pieces.last().pcm.append(wanted, run);
        m_nextMatchedTime = time + double(run / frameBytes) * frameSeconds;
        at += run;
    }
    return pieces;
}

QList<TempoFilter::Piece> TempoFilter::mapChainOutput(const QByteArray &out)
{
    QList<Piece> pieces;
    const int frameBytes = m_channels * 2;
    const double tempo = m_effects.tempo;
    const qint64 frames = out.size() / frameBytes;
    qint64 done = 0;
    while (done < frames && !m_segments.empty()) {
        // The input frame this output frame stands for: the chain keeps the count, scaled by the tempo.
        const double inputFrame = double(m_chainOut + done) * tempo;
        while (m_segments.size() > 1 && double(m_segments[1].start) <= inputFrame)
            m_segments.pop_front();
        const Segment &segment = m_segments.front();
        qint64 count = frames - done;
        if (m_segments.size() > 1) {
            const qint64 boundary = qint64(std::ceil(double(m_segments[1].start) / tempo)) - m_chainOut;
            count = std::clamp<qint64>(boundary - done, 1, frames - done);
        }
        const double time = segment.time + (inputFrame - double(segment.start)) / m_sampleRate;
        pieces.append(Piece{out.mid(done * frameBytes, count * frameBytes), time, tempo});
        done += count;
    }
    m_chainOut += frames;
    return pieces;
}

QList<TempoFilter::Piece> TempoFilter::runChain(const QList<Piece> &input, bool end)
{
    if (!m_chain.graph)
        return input;
    const int frameBytes = m_channels * 2;
    const double frameSeconds = 1.0 / m_sampleRate;
    for (const Piece &piece : input) {
        const qint64 frames = piece.pcm.size() / frameBytes;
        if (frames == 0)
            continue;
        const bool follows = !m_segments.empty() &&
                             std::abs(m_segments.back().time +
                                      double(m_chainIn - m_segments.back().start) * frameSeconds - piece.time) <
                                 frameSeconds / 2;
        if (!follows)
            m_segments.push_back(Segment{m_chainIn, piece.time});
        m_chainPending.append(piece.pcm);
        m_chainIn += frames;
    }
    // The silence stage gives pieces of any length, down to a single frame; atempo at the higher speeds gives
    // nothing at all when it starts on one so short. Whole decoder-sized blocks go in.
    if (m_chainPending.size() >= minimumChainFrames * frameBytes || (end && !m_chainPending.isEmpty())) {
        feed(m_chain, &m_chainPending);
        m_chainPending.clear();
    }
    if (end)
        feed(m_chain, nullptr);
    const QByteArray out = drain(m_chain);
    return out.isEmpty() ? QList<Piece>() : mapChainOutput(out);
}

QList<TempoFilter::Piece> TempoFilter::process(const QByteArray &pcm, double time)
{
    if (!m_configured)
        return {Piece{pcm, time, 1.0}};
    QList<Piece> stage{Piece{pcm, time, 1.0}};
    if (m_silence.graph) {
        m_unmatched.push_back(Pending{pcm, time, 0});
        if (m_nextMatchedTime < 0)
            m_nextMatchedTime = time;
        if (!feed(m_silence, &pcm))
            return {};
        const QByteArray out = drain(m_silence);
        stage = out.isEmpty() ? QList<Piece>() : matchSilenceOutput(out);
    }
    return runChain(stage, false);
}

QList<TempoFilter::Piece> TempoFilter::flush()
{
    if (!m_configured)
        return {};
    QList<Piece> stage;
    if (m_silence.graph && feed(m_silence, nullptr)) {
        const QByteArray out = drain(m_silence);
        if (!out.isEmpty())
            stage = matchSilenceOutput(out);
    }
    QList<Piece> rest = runChain(stage, true);
    reset();
    return rest;
}
