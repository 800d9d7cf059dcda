#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

// Small audio files made by the ffmpeg command for the tests that read tags, durations and covers.
namespace AudioFixtures {

struct Audio
{
    double seconds = 1.0;
    // Container tags ("title", "artist", "album", "track", "comment", ...).
    QMap<QString, QString> tags;
    // An image file to embed as the front cover (MP3 only); empty for none.
    QString coverImage;
    // Encoder arguments; an MP3 with a Xing frame when empty.
    QStringList codec;
    // Chapters as (title, start in seconds), written by the container's own means; each ends where the next
    // starts.
    QList<QPair<QString, double>> chapters;
};

// Writes `path` (its folders made as needed); the container follows the extension. False, with ffmpeg's
// error output as a test warning, when ffmpeg fails.
bool make(const QString &path, const Audio &audio);

// A plain square PNG in one colour.
bool makeImage(const QString &path, int side, const QString &colour);

} // namespace AudioFixtures
