#include "TempoFilter.h"

#include "FfmpegTypes.h"
#include "FilterLibrary.h"

extern "C" {
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

#include <cstring>

namespace {

// The filters between the source and the sink, in libavfilter's description syntax: every filter of the
// chain is named here, in the order the sound goes through them.
QByteArray filterDescription(double tempo)
{
    return QStringLiteral("atempo=tempo=%1").arg(tempo, 0, 'f', 4).toLatin1();
}

struct InOutDeleter
{
    const FilterLibrary *library;
    void operator()(AVFilterInOut *inOut) const { library->inOutFree(&inOut); }
};
using InOut = std::unique_ptr<AVFilterInOut, InOutDeleter>;

} // namespace

TempoFilter::TempoFilter() = default;

TempoFilter::~TempoFilter()
{
    reset();
}

void TempoFilter::reset()
{
    if (m_graph)
        m_library->graphFree(&m_graph);
    m_source = nullptr;
    m_sink = nullptr;
    m_pts = 0;
}

std::optional<QString> TempoFilter::configure(int sampleRate, int channels, double tempo)
{
    reset();
    m_sampleRate = sampleRate;
    m_channels = channels;
    m_tempo = tempo;
    QString loadError;
    m_library = FilterLibrary::load(&loadError);
    if (!m_library)
        return loadError;
    const FilterLibrary &av = *m_library;
    m_graph = av.graphAlloc();
    if (!m_graph)
        return QStringLiteral("out of memory");
    // One filter thread: the decode thread is the only one that works here.
    m_graph->nb_threads = 1;
    char layout[64] = {};
    AVChannelLayout channelLayout{};
    av_channel_layout_default(&channelLayout, channels);
    av_channel_layout_describe(&channelLayout, layout, sizeof layout);
    av_channel_layout_uninit(&channelLayout);
    const QByteArray sourceArgs =
        QStringLiteral("sample_rate=%1:sample_fmt=s16:channel_layout=%2:time_base=1/%1")
            .arg(sampleRate)
            .arg(QString::fromLatin1(layout))
            .toLatin1();
    int ret = av.graphCreateFilter(&m_source, av.getByName("abuffer"), "in", sourceArgs.constData(), nullptr,
                                   m_graph);
    if (ret >= 0)
        ret = av.graphCreateFilter(&m_sink, av.getByName("abuffersink"), "out", nullptr, nullptr, m_graph);
    if (ret >= 0) {
        const AVSampleFormat formats[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_NONE};
        ret = av_opt_set_int_list(m_sink, "sample_fmts", formats, AV_SAMPLE_FMT_NONE, AV_OPT_SEARCH_CHILDREN);
    }
    if (ret >= 0) {
        // The description's open input is fed by the source, its open output feeds the sink.
        InOut fromSource(av.inOutAlloc(), InOutDeleter{m_library});
        InOut toSink(av.inOutAlloc(), InOutDeleter{m_library});
        if (!fromSource || !toSink) {
            reset();
            return QStringLiteral("out of memory");
        }
        fromSource->name = av_strdup("in");
        fromSource->filter_ctx = m_source;
        toSink->name = av_strdup("out");
        toSink->filter_ctx = m_sink;
        AVFilterInOut *outputs = fromSource.release();
        AVFilterInOut *inputs = toSink.release();
        ret = av.graphParse(m_graph, filterDescription(tempo).constData(), &inputs, &outputs, nullptr);
        av.inOutFree(&inputs);
        av.inOutFree(&outputs);
    }
    if (ret >= 0)
        ret = av.graphConfig(m_graph, nullptr);
    if (ret < 0) {
        reset();
        return ffmpeg::errorText(ret);
    }
    return std::nullopt;
}

QByteArray TempoFilter::process(const QByteArray &pcm)
{
    if (!m_graph)
        return pcm;
    const int frameBytes = m_channels * 2;
    ffmpeg::Frame frame(av_frame_alloc());
    frame->format = AV_SAMPLE_FMT_S16;
    frame->sample_rate = m_sampleRate;
    av_channel_layout_default(&frame->ch_layout, m_channels);
    frame->nb_samples = int(pcm.size() / frameBytes);
    frame->pts = m_pts;
    m_pts += frame->nb_samples;
    if (frame->nb_samples == 0 || av_frame_get_buffer(frame.get(), 0) < 0)
        return {};
    std::memcpy(frame->data[0], pcm.constData(), size_t(frame->nb_samples) * frameBytes);
    if (m_library->sourceAddFrame(m_source, frame.get(), AV_BUFFERSRC_FLAG_KEEP_REF) < 0)
        return {};
    return drain();
}

QByteArray TempoFilter::flush()
{
    if (!m_graph)
        return {};
    // End of stream: the filter gives up what it still holds. Had it refused, there is nothing more to drain.
    if (m_library->sourceAddFrame(m_source, nullptr, 0) < 0) {
        reset();
        return {};
    }
    QByteArray rest = drain();
    reset();
    return rest;
}

QByteArray TempoFilter::drain()
{
    QByteArray out;
    const int frameBytes = m_channels * 2;
    ffmpeg::Frame frame(av_frame_alloc());
    while (m_library->sinkGetFrame(m_sink, frame.get()) >= 0) {
        out.append(reinterpret_cast<const char *>(frame->data[0]), qsizetype(frame->nb_samples) * frameBytes);
        av_frame_unref(frame.get());
    }
    return out;
}
