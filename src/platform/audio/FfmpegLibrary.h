#pragma once

#include <QByteArray>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

// The FFmpeg functions the decode pipeline and the probe call, each with the library that exports it.
#define HARKWELL_FFMPEG_FUNCTIONS(F)                                                                             \
    F(Util, av_channel_layout_compare)                                                                           \
    F(Util, av_channel_layout_copy)                                                                              \
    F(Util, av_channel_layout_default)                                                                           \
    F(Util, av_channel_layout_describe)                                                                          \
    F(Util, av_channel_layout_uninit)                                                                            \
    F(Util, av_dict_free)                                                                                        \
    F(Util, av_dict_get)                                                                                         \
    F(Util, av_dict_set)                                                                                         \
    F(Util, av_dict_set_int)                                                                                     \
    F(Util, av_frame_alloc)                                                                                      \
    F(Util, av_frame_free)                                                                                       \
    F(Util, av_frame_get_buffer)                                                                                 \
    F(Util, av_frame_unref)                                                                                      \
    F(Util, av_free)                                                                                             \
    F(Util, av_freep)                                                                                            \
    F(Util, av_log_set_level)                                                                                    \
    F(Util, av_malloc)                                                                                           \
    F(Util, av_opt_get)                                                                                          \
    F(Util, av_opt_get_int)                                                                                      \
    F(Util, av_opt_set)                                                                                          \
    F(Util, av_opt_set_bin)                                                                                      \
    F(Util, av_strdup)                                                                                           \
    F(Util, av_strerror)                                                                                         \
    F(Resample, swr_alloc_set_opts2)                                                                             \
    F(Resample, swr_convert)                                                                                     \
    F(Resample, swr_free)                                                                                        \
    F(Resample, swr_get_out_samples)                                                                             \
    F(Resample, swr_init)                                                                                        \
    F(Codec, av_packet_alloc)                                                                                    \
    F(Codec, av_packet_free)                                                                                     \
    F(Codec, av_packet_unref)                                                                                    \
    F(Codec, avcodec_alloc_context3)                                                                             \
    F(Codec, avcodec_find_decoder)                                                                               \
    F(Codec, avcodec_flush_buffers)                                                                              \
    F(Codec, avcodec_free_context)                                                                               \
    F(Codec, avcodec_open2)                                                                                      \
    F(Codec, avcodec_parameters_to_context)                                                                      \
    F(Codec, avcodec_receive_frame)                                                                              \
    F(Codec, avcodec_send_packet)                                                                                \
    F(Format, av_find_best_stream)                                                                               \
    F(Format, av_find_input_format)                                                                              \
    F(Format, av_read_frame)                                                                                     \
    F(Format, avformat_alloc_context)                                                                            \
    F(Format, avformat_close_input)                                                                              \
    F(Format, avformat_find_stream_info)                                                                         \
    F(Format, avformat_open_input)                                                                               \
    F(Format, avformat_seek_file)                                                                                \
    F(Format, avio_alloc_context)                                                                                \
    F(Format, avio_closep)                                                                                       \
    F(Format, avio_context_free)                                                                                 \
    F(Format, avio_open2)                                                                                        \
    F(Format, avio_read_partial)                                                                                 \
    F(Format, avio_seek)                                                                                         \
    F(Format, avio_size)

// FFmpeg's demuxing, decoding and resampling libraries, opened the first time a file or stream is opened
// rather than at start: they and what they pull in are over a hundred shared objects whose loading and
// symbol binding would otherwise come before the first screen, which decodes nothing.
// The functions are looked up once, under FFmpeg's own names; any thread may call them.
class FfmpegLibrary
{
public:
    // The libraries, loaded on the first call; nullptr (with the reason) when they cannot be loaded.
    static const FfmpegLibrary *load(QString *error = nullptr);
    // For code that runs only on what the libraries made, so after a load that succeeded.
    static const FfmpegLibrary &loaded();

#define HARKWELL_FFMPEG_POINTER(library, name) decltype(&::name) name = nullptr;
    HARKWELL_FFMPEG_FUNCTIONS(HARKWELL_FFMPEG_POINTER)
#undef HARKWELL_FFMPEG_POINTER

private:
    FfmpegLibrary() = default;
};

namespace ffmpeg {

// Opens one of FFmpeg's libraries by the name the linker would have given it for the major version the
// headers describe ("libavfilter", 8: libavfilter.so.8); nullptr with the reason when it cannot.
void *openLibrary(const char *baseName, int majorVersion, QString *error);

} // namespace ffmpeg
