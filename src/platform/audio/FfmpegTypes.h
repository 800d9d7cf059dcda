#pragma once

#include "FfmpegLibrary.h"
#include "MediaChapter.h"

#include <QList>
#include <QString>
#include <memory>

// Owning handles for the FFmpeg objects of the decode pipeline; such objects exist only once the libraries
// are loaded. Only platform/audio includes this header.
namespace ffmpeg {

struct FormatContextDeleter
{
    void operator()(AVFormatContext *c) const { FfmpegLibrary::loaded().avformat_close_input(&c); }
};
struct CodecContextDeleter
{
    void operator()(AVCodecContext *c) const { FfmpegLibrary::loaded().avcodec_free_context(&c); }
};
struct PacketDeleter
{
    void operator()(AVPacket *p) const { FfmpegLibrary::loaded().av_packet_free(&p); }
};
struct FrameDeleter
{
    void operator()(AVFrame *f) const { FfmpegLibrary::loaded().av_frame_free(&f); }
};
struct SwrDeleter
{
    void operator()(SwrContext *s) const { FfmpegLibrary::loaded().swr_free(&s); }
};
struct IoContextDeleter
{
    // For contexts opened with avio_open2.
    void operator()(AVIOContext *io) const { FfmpegLibrary::loaded().avio_closep(&io); }
};
struct CustomIoContextDeleter
{
    // For contexts made with avio_alloc_context: the buffer may have been replaced by FFmpeg, so free the
    // current one.
    void operator()(AVIOContext *io) const
    {
        if (io) {
            FfmpegLibrary::loaded().av_freep(&io->buffer);
        }
        FfmpegLibrary::loaded().avio_context_free(&io);
    }
};
struct DictionaryDeleter
{
    void operator()(AVDictionary *d) const { FfmpegLibrary::loaded().av_dict_free(&d); }
};

using FormatContext = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using CodecContext = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using Packet = std::unique_ptr<AVPacket, PacketDeleter>;
using Frame = std::unique_ptr<AVFrame, FrameDeleter>;
using Resampler = std::unique_ptr<SwrContext, SwrDeleter>;
using IoContext = std::unique_ptr<AVIOContext, IoContextDeleter>;
using CustomIoContext = std::unique_ptr<AVIOContext, CustomIoContextDeleter>;

inline QString errorText(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    FfmpegLibrary::loaded().av_strerror(code, buffer, sizeof buffer);
    return QString::fromUtf8(buffer);
}

// Demuxers the players may use: plain audio containers only. Index and indirection demuxers (hls, concat,
// ffconcat, image sequences, ...) are left out so that no input can make FFmpeg open another resource.
inline constexpr const char *audioFormatWhitelist =
    "mp3,aac,ogg,flac,wav,aiff,mov,mp4,m4a,matroska,webm,asf,caf,au";
inline constexpr const char *networkProtocolWhitelist = "http,https,tcp,tls";
inline constexpr const char *fileProtocolWhitelist = "file";

// The chapters FFmpeg read from an opened container, in the order of their starts (MediaChapter.cpp).
QList<MediaChapter> chaptersOf(const AVFormatContext *format);

} // namespace ffmpeg
