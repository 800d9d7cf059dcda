#pragma once

#include "MediaChapter.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// What the headers of a local audio file tell without decoding it: its tags, its duration and an embedded
// picture. Only the containers the players can play are opened.
struct MediaFileInfo
{
    // Tag names in lower case as FFmpeg gives them ("title", "album", "artist", "album_artist", "track",
    // "disc", "comment", ...): the container's tags, then those of the audio stream where the container has
    // none of that name.
    QMap<QString, QString> tags;
    // Seconds; negative when neither the headers nor a short look at the data tell it.
    double duration = -1;
    qint64 size = 0;
    // The bytes of the embedded picture (the front cover when several are marked), as stored in the file.
    QByteArray picture;
    // The chapter marks (M4B/MP4 chapter tracks, ID3 CHAP, Matroska, Vorbis comments), in their order.
    QList<MediaChapter> chapters;

    QString tag(const QString &name) const { return tags.value(name).trimmed(); }
};

class MediaProbe
{
public:
    // Nothing, with the reason in `error`, when the file cannot be opened or holds no audio stream.
    static std::optional<MediaFileInfo> read(const QString &path, QString *error = nullptr);
    // Keeps FFmpeg's own messages about damaged files off stderr, for a program that reports each file itself.
    static void silenceLibraryMessages();
};
