#pragma once

#include <QList>
#include <QString>

// A chapter as the container marks it: QuickTime chapter tracks and Nero "chpl" lists, ID3 CHAP frames,
// Matroska editions, Vorbis CHAPTERxx comments. Seconds from the start of the file; the title may be empty.
struct MediaChapter
{
    QString title;
    double start = 0;
    // Negative when the container does not tell it.
    double end = -1;

    friend bool operator==(const MediaChapter &, const MediaChapter &) = default;
};
