#pragma once

#include <QByteArray>
#include <QDir>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

struct ScannedTrack
{
    QString fileName;
    QString title;
    double seconds = 0;
    qint64 bytes = 0;
    QString lyrics;
    int disc = 0;
    std::optional<int> number;
};

// One book folder as its files tell it, the tracks in their play order.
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

    // The book in `folder`, or nothing when no audio file in it could be read.
    static std::optional<ScannedBook> scan(const QDir &folder, const Report &skipped);
    // Whether a file name has the extension of a kind of audio file the players open.
    static bool isAudioFileName(const QString &fileName);
    // A side file's text (UTF-8, else Latin-1), line ends made "\n" and trimmed; empty when unreadable.
    static QString readText(const QString &path);
};
