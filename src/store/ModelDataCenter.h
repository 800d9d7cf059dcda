#pragma once

#include "platform/objectstore/ManagedObjectID.h"

#include <QList>
#include <QString>

class Libs;
class LibsDetail;
class ManagedObjectContext;
class Playlist;
class Song;

// The store operations of the library. The operations that may be given no context work on the one the
// center was made with (the application makes one such center with its own context, see AppDelegate).
// Every operation that changes the store saves at once; a save the store refuses leaves nothing pending in
// the context and makes the operation answer false.
class ModelDataCenter
{
public:
    explicit ModelDataCenter(ManagedObjectContext *defaultContext = nullptr);

    // How adding a song went: added, refused because the list holds the title already, or not saved.
    enum class SongInsertion
    {
        Inserted,
        AlreadyInList,
        NotSaved
    };

    static void registerEntityClasses();

    bool insertLibsWithManagedObjectForTableLib(ManagedObjectContext *context, const QString &keyName,
                                                const QString &nameAlnum, const QString &author,
                                                const QString &nameFile, const QString &path,
                                                const QString &tracks, const QString &isFile,
                                                const QString &size);
    QList<Libs *> fetDataFromLibs(ManagedObjectContext *context = nullptr);
    QList<Libs *> fetDataFromLibsByFile(ManagedObjectContext *context = nullptr);
    bool deleteLibsByIdWithKey(const QString &key, ManagedObjectContext *context = nullptr);
    Libs *fetchedObjectWithKeyString(const QString &key, ManagedObjectContext *context = nullptr);
    Libs *fetchedObjectWithKeyStringForFile(const QString &key, ManagedObjectContext *context);

    bool insertLibDetail(ManagedObjectContext *context, const QString &keyLibs, const QString &nameFile,
                         const QString &pathToFile, const QString &size, const QString &titleFile,
                         const QString &time, const QString &url);
    QList<LibsDetail *> fetchedPlaylistWithName(const QString &name, ManagedObjectContext *context);
    bool deleteLibsDetailByKeyLibs(const QString &keyLibs, const QString &nameSong,
                                   ManagedObjectContext *context);
    bool deleteLibsDetailByKeyLibs(const QString &keyLibs, ManagedObjectContext *context);

    bool insertPlayListWithManagedObjectForTableLib(ManagedObjectContext *context,
                                                    const QString &namePlaylist, const QString &description,
                                                    const QString &numberSong);
    QList<Playlist *> fetDataFromPlayList(ManagedObjectContext *context);
    bool deletePlayListById(const ManagedObjectID &objectID, ManagedObjectContext *context);

    bool insertSongToPlaylist(ManagedObjectContext *context, const QString &keyPlaylist,
                              const QString &nameSong, const QString &url, const QString &time,
                              const QString &authorAudio, const QString &lyrics);
    // insertSongToPlaylist, telling a refusal from a failed save.
    SongInsertion addSongToPlaylist(ManagedObjectContext *context, const QString &keyPlaylist,
                                    const QString &nameSong, const QString &url, const QString &time,
                                    const QString &authorAudio, const QString &lyrics);
    QList<Song *> fetchedSongWithName(const QString &keyPlaylist, ManagedObjectContext *context);
    bool deleteSongInPlayDetailByNameSong(const QString &nameSong, const QString &url,
                                          ManagedObjectContext *context);

private:
    ManagedObjectContext *contextOr(ManagedObjectContext *context) const;

    ManagedObjectContext *m_defaultContext = nullptr;
};
