#pragma once

#include "platform/audio/MediaProbe.h"

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct ScannedTrack
{
    QString fileName;
    // The disc folder the file lies in ("CD 2"), empty for a file of the book folder itself.
    QString discFolder;
    QString title;
    double seconds = 0;
    qint64 bytes = 0;
    QString lyrics;
    int disc = 0;
    std::optional<int> number;
    QList<MediaChapter> chapters;
};

// One book folder as its files tell it, the tracks in their play order: its own files, then those of its disc
// folders in disc order.
struct ScannedBook
{
    QString folderName;
    QString name;
    QString author;
    QString description;
    QList<ScannedTrack> tracks;
    // The first track's embedded picture, as stored.
    QByteArray firstPicture;
};

class BookScanner
{
public:
    // Called once for every file left out, with the reason.
    using Report = std::function<void(const QString &path, const QString &reason)>;

    // The book in `folder`, or nothing when no audio file in it could be read. Without an artist tag the
    // author is `authorFolder` (the name of the folder the book folder lies in, for an author's folder).
    static std::optional<ScannedBook> scan(const QDir &folder, const Report &skipped,
                                           const QString &authorFolder = {});
    // Whether the folder holds a book: an audio file, or a disc folder that holds one.
    static bool holdsBook(const QDir &folder);
    // The number of a disc folder's name ("CD1", "CD 2", "Disc 3", "Disk 4", "Part 1", any case), or nothing
    // for another name.
    static std::optional<int> discNumber(const QString &folderName);
    // The disc folders in `folder`, in disc order.
    static QStringList discFolders(const QDir &folder);
    // Whether a file name has the extension of a kind of audio file the players open.
    static bool isAudioFileName(const QString &fileName);
    // A side file's text (UTF-8, else Latin-1), line ends made "\n" and trimmed; empty when unreadable.
    static QString readText(const QString &path);
};
