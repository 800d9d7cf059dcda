#pragma once

#include "catalogue/AudiobookInfo.h"

#include <QString>

class ManagedObjectContext;

// The catalogue facts the library screens share: a book's tracks in order, their local paths, the song rows
// a book gives a list, and the catalogue details of a stored track.
class LibraryTracks
{
public:
    // What the catalogue says about a stored track: the author of its book, its time and its lyrics; empty
    // texts for what it does not know.
    struct Lookup
    {
        QString author;
        QString time;
        QString lyrics;
    };

    static int trackCount(const AudiobookInfo &book);
    // The track "song<index>" of the book; empty when there is none.
    static SongInfo trackAt(const AudiobookInfo &book, int index);
    // Where the track of the book lies once downloaded.
    static QString localPath(const AudiobookInfo &book, const SongInfo &track);

    // Inserts one song per catalogue track of the book into the list, in track order. A title the list
    // already holds is skipped by the store. False when the store would not save one (the rest are not
    // tried).
    static bool insertBookSongs(ManagedObjectContext *context, const AudiobookInfo &book,
                                const QString &listKey);
    // Builds the book's play-all list from the catalogue when no song carries the book's key yet, all of it
    // or none; false when the store would not save it.
    static bool ensurePlayAllList(ManagedObjectContext *context, const AudiobookInfo &book);

    // Walks the whole catalogue in order for the books named bookName: the author of the last such book, and
    // the time and lyrics of the last of their tracks whose file name is fileName.
    static Lookup lookUp(const QString &bookName, const QString &fileName);
    // The book's track whose file name is fileName; empty when it has none.
    static SongInfo trackWithFileName(const AudiobookInfo &book, const QString &fileName);
};
