/*
 * Converts an opened container's chapter marks to seconds and sorts them by start. The sort is
 * stable, so chapters with equal starts keep the container's order; a null container gives an
 * empty list.
 */
#include "MediaChapter.h"

#include "FfmpegTypes.h"

#include <algorithm>

QList<MediaChapter> ffmpeg::chaptersOf(const AVFormatContext *format)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    QList<MediaChapter> chapters;
    if (!format)
        return chapters;
    for (unsigned i = 0; i < format->nb_chapters; ++i) {
        const AVChapter *chapter = format->chapters[i];
        MediaChapter item;
        // Seconds per tick: with a time base of 1/1000, a start of 90000 becomes 90.0.
        const double unit = av_q2d(chapter->time_base);
        item.start = std::max(0.0, double(chapter->start) * unit);
        // Otherwise the end keeps its default of -1, meaning unknown.
        if (chapter->end != AV_NOPTS_VALUE && chapter->end > chapter->start)
            item.end = double(chapter->end) * unit;
        if (const AVDictionaryEntry *title = ff.av_dict_get(chapter->metadata, "title", nullptr, 0))
            item.title = QString::fromUtf8(title->value).trimmed();
        chapters.append(item);
    }
    // Most containers list them in order; a Matroska file need not.
    std::stable_sort(chapters.begin(), chapters.end(),
                     [](const MediaChapter &a, const MediaChapter &b) { return a.start < b.start; });
    return chapters;
}
