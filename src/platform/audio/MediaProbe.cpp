#include "MediaProbe.h"

#include "FfmpegTypes.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

void addTags(const AVDictionary *dictionary, QMap<QString, QString> &tags)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = ff.av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const QString name = QString::fromUtf8(entry->key).toLower();
        if (!tags.contains(name))
            tags.insert(name, QString::fromUtf8(entry->value));
    }
}

const AVStream *audioStream(const AVFormatContext *format)
{
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_AUDIO &&
            !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return stream;
    }
    return nullptr;
}

double durationOf(const AVFormatContext *format, const AVStream *stream)
{
    // The stream counts in its own time base, the container in microseconds: 441000 ticks of
    // 1/44100 s and a container value of 10000000 both give 10 s. The negative result for neither
    // makes read() probe further.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        return double(stream->duration) * av_q2d(stream->time_base);
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        return double(format->duration) / AV_TIME_BASE;
    return -1;
}

QByteArray pictureOf(const AVFormatContext *format)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    QByteArray first;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (!(stream->disposition & AV_DISPOSITION_ATTACHED_PIC) || stream->attached_pic.size <= 0)
            continue;
        const QByteArray bytes(reinterpret_cast<const char *>(stream->attached_pic.data),
                               stream->attached_pic.size);
        const AVDictionaryEntry *kind = ff.av_dict_get(stream->metadata, "comment", nullptr, 0);
        if (kind && qstrcmp(kind->value, "Cover (front)") == 0)
            return bytes;
        if (first.isEmpty())
            first = bytes;
    }
    return first;
}

const AVInputFormat *formatNamedBy(const QString &suffix)
{
    // Looked up once: finding a demuxer by name walks the whole list of them.
    static const QHash<QString, const AVInputFormat *> demuxers = [&ff = FfmpegLibrary::loaded()] {
        const std::pair<const char *, const char *> names[] = {
            {"mp3", "mp3"}, {"m4a", "mov"},  {"m4b", "mov"},  {"mp4", "mov"},       {"aac", "aac"},
            {"ogg", "ogg"}, {"oga", "ogg"},  {"opus", "ogg"}, {"flac", "flac"},     {"wav", "wav"},
            {"aif", "aiff"}, {"aiff", "aiff"}, {"wma", "asf"}, {"mka", "matroska"}, {"webm", "matroska"},
            {"caf", "caf"}, {"au", "au"}};
        QHash<QString, const AVInputFormat *> found;
        for (const auto &[extension, demuxer] : names) {
            if (const AVInputFormat *format = ff.av_find_input_format(demuxer))
                found.insert(QString::fromLatin1(extension), format);
        }
        return found;
    }();
    return demuxers.value(suffix.toLower());
}

} // namespace

std::optional<MediaFileInfo> MediaProbe::read(const QString &path, QString *error)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable()) {
        setError(error, file.exists() ? QStringLiteral("not a readable file") : QStringLiteral("no such file"));
        return std::nullopt;
    }
    QString loadError;
    const FfmpegLibrary *library = FfmpegLibrary::load(&loadError);
    if (!library) {
        setError(error, loadError);
        return std::nullopt;
    }
    const FfmpegLibrary &ff = *library;
    // The protocol prefix keeps a file name such as "concat:x" from being read as a protocol.
    const QByteArray url = "file:" + file.absoluteFilePath().toUtf8();
    const auto open = [&ff, &url](AVFormatContext **context, const AVInputFormat *format) {
        AVDictionary *rawOptions = nullptr;
        ff.av_dict_set(&rawOptions, "protocol_whitelist", ffmpeg::fileProtocolWhitelist, 0);
        ff.av_dict_set(&rawOptions, "format_whitelist", ffmpeg::audioFormatWhitelist, 0);
        const int result = ff.avformat_open_input(context, url.constData(), format, &rawOptions);
        // What the demuxer did not take is left in the dictionary.
        const std::unique_ptr<AVDictionary, ffmpeg::DictionaryDeleter> left(rawOptions);
        return result;
    };
    AVFormatContext *raw = nullptr;
    // The container its extension names first: probing runs every demuxer FFmpeg has over the file's first
    // bytes, which takes longer than reading the headers. A file that is not what its name says is probed.
    int ret = -1;
    if (const AVInputFormat *named = formatNamedBy(file.suffix()))
        ret = open(&raw, named);
    if (ret < 0)
        ret = open(&raw, nullptr);
    if (ret < 0) {
        setError(error, QStringLiteral("not audio the player can open (%1)").arg(ffmpeg::errorText(ret)));
        return std::nullopt;
    }
    const ffmpeg::FormatContext format(raw);
    const AVStream *stream = audioStream(format.get());
    // Most containers state the duration in their headers. Where they do not (an MP3 without a Xing frame,
    // raw AAC), FFmpeg's stream-info pass reads a little of the data and estimates it from the bit rate.
    if (!stream || durationOf(format.get(), stream) < 0) {
        ret = ff.avformat_find_stream_info(format.get(), nullptr);
        if (ret < 0) {
            setError(error, QStringLiteral("cannot be probed (%1)").arg(ffmpeg::errorText(ret)));
            return std::nullopt;
        }
        stream = audioStream(format.get());
    }
    if (!stream) {
        setError(error, QStringLiteral("holds no audio"));
        return std::nullopt;
    }
    MediaFileInfo info;
    addTags(format->metadata, info.tags);
    addTags(stream->metadata, info.tags);
    info.duration = durationOf(format.get(), stream);
    info.size = file.size();
    info.picture = pictureOf(format.get());
    info.chapters = ffmpeg::chaptersOf(format.get());
    return info;
}

void MediaProbe::silenceLibraryMessages()
{
    if (const FfmpegLibrary *ff = FfmpegLibrary::load())
        ff->av_log_set_level(AV_LOG_QUIET);
}
