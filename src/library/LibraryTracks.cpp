/*
 * Reads books and tracks out of nested catalogue maps, and writes a book's tracks to the store as
 * song rows. The tracks sit in the book's "elements" map under "song0", "song1" and so on, so
 * trackCount and trackAt together give them in order. ensurePlayAllList puts insertBookSongs
 * between holdSaves and releaseSaves, so that the list is stored as a unit. No state is kept
 * between calls.
 */
#include "LibraryTracks.h"

#include "app/Common.h"
#include "store/ModelDataCenter.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Song.h"

#include <QDebug>

namespace {

QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

} // namespace

int LibraryTracks::trackCount(const AudiobookInfo &book)
{
    return int(book.value(QStringLiteral("elements")).toMap().size());
}

SongInfo LibraryTracks::trackAt(const AudiobookInfo &book, int index)
{
    // Fetched by number because the map itself sorts its keys as text, which puts "song10" before
    // "song2".
    return book.value(QStringLiteral("elements")).toMap().value(QStringLiteral("song%1").arg(index)).toMap();
}

QString LibraryTracks::localPath(const AudiobookInfo &book, const SongInfo &track)
{
    // A book shown from its stored rows names each track's file as it was recorded.
    if (const QString stored = text(track, "pathfile"); !stored.isEmpty())
        return stored;
    return Common::playablePathOfTrack(text(book, "folderdown"), text(track, "url"));
}

bool LibraryTracks::insertBookSongs(ManagedObjectContext *context, const AudiobookInfo &book,
                                    const QString &listKey)
{
    ModelDataCenter center;
    const QString author = text(book, "author");
    const int count = trackCount(book);
    for (int i = 0; i < count; ++i) {
        const SongInfo track = trackAt(book, i);
        if (center.addSongToPlaylist(context, listKey, text(track, "name"), localPath(book, track),
                                     text(track, "time"), author,
                                     text(track, "lyrics")) == ModelDataCenter::SongInsertion::NotSaved)
            return false;
    }
    return true;
}

bool LibraryTracks::ensurePlayAllList(ManagedObjectContext *context, const AudiobookInfo &book)
{
    const QString key = text(book, "key");
    if (!context)
        return false;
    // One song under the book's key is enough for the list to count as built; its length is not
    // compared with the catalogue.
    if (!ModelDataCenter().fetchedSongWithName(key, context).isEmpty())
        return true;
    // The whole list is saved in one transaction: a list cut short would be taken for the whole one by every
    // later play.
    context->holdSaves();
    const bool inserted = insertBookSongs(context, book, key);
    StoreError error;
    // releaseSaves stands first in the condition so that it runs even when an insert failed; with
    // the operands swapped, a failed insert would skip it and leave the saves held.
    if (context->releaseSaves(&error) && inserted)
        return true;
    context->rollback();
    qWarning().noquote() << QStringLiteral("Error saving Song - error:%1").arg(error.text());
    return false;
}

// The loops do not stop at a match, so later ones overwrite earlier ones. With two books of the
// same name where only the first has the file, the author comes from the second and the time and
// lyrics from the first.
LibraryTracks::Lookup LibraryTracks::lookUp(const QString &bookName, const QString &fileName)
{
    Lookup found;
    const QVariantMap catalogue = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
    for (int i = 0; i < catalogue.size(); ++i) {
        const AudiobookInfo book = catalogue.value(QStringLiteral("audiobook%1").arg(i)).toMap();
        if (text(book, "name") != bookName)
            continue;
        found.author = text(book, "author");
        const int count = trackCount(book);
        for (int j = 0; j < count; ++j) {
            const SongInfo track = trackAt(book, j);
            if (Common::fileNameOfURL(text(track, "url")) == fileName) {
                found.time = text(track, "time");
                found.lyrics = text(track, "lyrics");
            }
        }
    }
    return found;
}

// Unlike lookUp, this stops at the first track that matches.
SongInfo LibraryTracks::trackWithFileName(const AudiobookInfo &book, const QString &fileName)
{
    const int count = trackCount(book);
    for (int j = 0; j < count; ++j) {
        const SongInfo track = trackAt(book, j);
        if (Common::fileNameOfURL(text(track, "url")) == fileName)
            return track;
    }
    return {};
}
