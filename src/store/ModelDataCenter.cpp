/*
 * Reads and changes the stored library items, their track files, the playlists and the playlists'
 * songs. Reads build a request and go through fetch, which returns typed rows; inserts fill a new
 * row and save the context at once; most deletes go through deleteMatching. Failures are logged
 * here and reach the caller as false, null, an empty list or NotSaved. Songs and track files are
 * tied to their playlist or book by matching text rather than by object references. The object
 * keeps only a default context, so short-lived instances are enough.
 */
#include "ModelDataCenter.h"

#include "Libs.h"
#include "LibsDetail.h"
#include "Playlist.h"
#include "Song.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QDebug>

namespace {

// The operation name goes into the log, so that a call made without a context can be traced to its
// function.
bool haveContext(ManagedObjectContext *context, const char *operation)
{
    if (!context)
        qWarning().noquote() << QStringLiteral("%1: no store context").arg(QLatin1String(operation));
    return context != nullptr;
}

// A failed fetch and one without hits look alike to the caller: both give an empty list, and only
// the log tells them apart.
template <class T> QList<T *> fetch(ManagedObjectContext *context, const FetchRequest &request)
{
    if (!context) {
        qWarning().noquote()
            << QStringLiteral("Error fetching %1 - error:no store context").arg(request.entityName());
        return {};
    }
    StoreError error;
    const auto rows = context->executeFetchRequest(request, &error);
    if (!rows) {
        // Passing all the texts to one arg call fills the places in a single pass, so a "%1"
        // inside a title in the predicate is not taken for a place to fill.
        qWarning().noquote() << QStringLiteral("Error fetching %1 where %2 - error:%3")
                                    .arg(request.entityName(), request.predicateText(), error.text());
        return {};
    }
    QList<T *> result;
    result.reserve(rows->size());
    for (ManagedObject *object : *rows) {
        // A row of another class is logged and left out, so the result holds no null pointers and
        // may be shorter than what the store returned.
        if (T *row = qobject_cast<T *>(object))
            result.append(row);
        else
            qWarning().noquote() << QStringLiteral("Row %1 is not a %2")
                                        .arg(object->objectID().toString(), request.entityName());
    }
    return result;
}

// Declared ahead because deleteMatching needs it.
bool saveOrLog(ManagedObjectContext *context, const QString &entityName, const char *what);

// Deletes the rows whose named attributes hold exactly the given texts (an unset text matches no row) in one
// statement that saves the context with it; true when it was saved. With two attributes to log, writes one
// line per deleted row naming them.
bool deleteMatching(ManagedObjectContext *context, const char *entityName,
                    const QList<std::pair<QString, QString>> &equalities, const QStringList &logged = {})
{
    const QString entity = QLatin1String(entityName);
    FetchRequest request(entity);
    for (const auto &[attribute, value] : equalities) {
        // One unset text means that no row can match, so nothing is deleted, but the context is
        // still saved and that result returned. The test is for null: an empty text that has been
        // set is used as a condition like any other.
        if (value.isNull())
            return saveOrLog(context, entity, "deleting");
        request.where(attribute, value);
    }
    StoreError error;
    const auto deleted = context->deleteObjectsMatching(request, logged, &error);
    // Only a failed statement counts as an error. Deleting when nothing matches gives an empty
    // list and returns true.
    if (!deleted) {
        qWarning().noquote() << QStringLiteral("Error deleting %1 - error:%2").arg(entity, error.text());
        return false;
    }
    // The row's texts come in the order of the logged names. For a track file 01.mp3 of Book A the
    // line reads "Deleting LibsDetail Book A / 01.mp3".
    if (logged.size() == 2) {
        for (const QStringList &row : *deleted)
            qDebug().noquote() << QStringLiteral("Deleting %1 %2 / %3").arg(entity, row.at(0), row.at(1));
    }
    return true;
}

// Saves the whole context, so other changes pending in it are written along with the caller's. The
// last argument is the verb for the log line, such as "saving".
bool saveOrLog(ManagedObjectContext *context, const QString &entityName, const char *what)
{
    StoreError error;
    if (context->save(&error))
        return true;
    qWarning().noquote()
        << QStringLiteral("Error %1 %2 - error:%3").arg(QLatin1String(what), entityName, error.text());
    return false;
}

} // namespace

ModelDataCenter::ModelDataCenter(ManagedObjectContext *defaultContext) : m_defaultContext(defaultContext)
{
    registerEntityClasses();
}

// Functions that call this accept a null context and fall back to the one given at construction.
// The others work with the passed context as it is.
ManagedObjectContext *ModelDataCenter::contextOr(ManagedObjectContext *context) const
{
    return context ? context : m_defaultContext;
}

void ModelDataCenter::registerEntityClasses()
{
    // A static local is initialised once per process, so the many short-lived instances do not
    // register again. A new entity needs a line here, because fetch casts the rows to these
    // classes.
    static const bool registered = [] {
        ManagedObject::registerEntityClass<Libs>(QLatin1String(Libs::EntityName));
        ManagedObject::registerEntityClass<LibsDetail>(QLatin1String(LibsDetail::EntityName));
        ManagedObject::registerEntityClass<Playlist>(QLatin1String(Playlist::EntityName));
        ManagedObject::registerEntityClass<Song>(QLatin1String(Song::EntityName));
        return true;
    }();
    Q_UNUSED(registered);
}

bool ModelDataCenter::insertLibsWithManagedObjectForTableLib(ManagedObjectContext *context,
                                                             const QString &keyName, const QString &nameAlnum,
                                                             const QString &author, const QString &nameFile,
                                                             const QString &path, const QString &tracks,
                                                             const QString &isFile, const QString &size)
{
    context = contextOr(context);
    if (!haveContext(context, "insertLibsWithManagedObjectForTableLib"))
        return false;
    // Looks for a row of the same kind and key first, so storing an item again updates its row
    // instead of adding a second one. An isFile of "0" means a book; any other value searches
    // among the single tracks.
    Libs *row = isFile == QLatin1String("0") ? fetchedObjectWithKeyString(keyName, context)
                                             : fetchedObjectWithKeyStringForFile(keyName, context);
    if (!row)
        row = context->insertNewObject<Libs>(QLatin1String(Libs::EntityName));
    // Still null when the context could not make a new row; nothing has been changed then.
    if (!row)
        return false;
    row->setKey(keyName);
    row->setNamealbum(nameAlnum);
    row->setAuthor(author);
    row->setNamefile(nameFile);
    row->setPath(path);
    row->setTracks(tracks);
    row->setIsFile(isFile);
    row->setSize(size);
    return saveOrLog(context, QLatin1String(Libs::EntityName), "saving");
}

QList<Libs *> ModelDataCenter::fetDataFromLibs(ManagedObjectContext *context)
{
    return fetch<Libs>(
        contextOr(context),
        FetchRequest(QLatin1String(Libs::EntityName)).where(QStringLiteral("isFile"), QStringLiteral("0")));
}

QList<Libs *> ModelDataCenter::fetDataFromLibsByFile(ManagedObjectContext *context)
{
    return fetch<Libs>(
        contextOr(context),
        FetchRequest(QLatin1String(Libs::EntityName)).where(QStringLiteral("isFile"), QStringLiteral("1")));
}

bool ModelDataCenter::deleteLibsByIdWithKey(const QString &key, ManagedObjectContext *context)
{
    context = contextOr(context);
    if (!haveContext(context, "deleteLibsByIdWithKey"))
        return false;
    // The key is the only condition, so a book and a single track with the same key are both
    // deleted.
    return deleteMatching(context, Libs::EntityName, {{QStringLiteral("key"), key}});
}

Libs *ModelDataCenter::fetchedObjectWithKeyString(const QString &key, ManagedObjectContext *context)
{
    const QList<Libs *> rows =
        fetch<Libs>(contextOr(context), FetchRequest(QLatin1String(Libs::EntityName))
                                            .where(QStringLiteral("key"), key)
                                            .where(QStringLiteral("isFile"), QStringLiteral("0"))
                                            .sortedBy(QStringLiteral("key")));
    // If several rows share the key, the last one fetched is used.
    return rows.isEmpty() ? nullptr : rows.last();
}

// The counterpart of fetchedObjectWithKeyString for single tracks. The insert passes the context
// it has already resolved.
Libs *ModelDataCenter::fetchedObjectWithKeyStringForFile(const QString &key, ManagedObjectContext *context)
{
    const QList<Libs *> rows = fetch<Libs>(context, FetchRequest(QLatin1String(Libs::EntityName))
                                                        .where(QStringLiteral("key"), key)
                                                        .where(QStringLiteral("isFile"), QStringLiteral("1"))
                                                        .sortedBy(QStringLiteral("key")));
    return rows.isEmpty() ? nullptr : rows.last();
}

bool ModelDataCenter::insertLibDetail(ManagedObjectContext *context, const QString &keyLibs,
                                      const QString &nameFile, const QString &pathToFile, const QString &size,
                                      const QString &titleFile, const QString &time, const QString &url)
{
    context = contextOr(context);
    if (!haveContext(context, "insertLibDetail"))
        return false;
    // Adds a new row on each call, without looking for one that already holds the same file.
    auto *row = context->insertNewObject<LibsDetail>(QLatin1String(LibsDetail::EntityName));
    if (!row)
        return false;
    row->setKeyLibs(keyLibs);
    row->setNamefile(nameFile);
    row->setPathfile(pathToFile);
    row->setSize(size);
    row->setTitle(titleFile);
    row->setTime(time);
    row->setUrl(url);
    return saveOrLog(context, QLatin1String(LibsDetail::EntityName), "saving");
}

// The rows returned are the track files whose keyLibs equals the given name; the Playlist entity
// is not read.
QList<LibsDetail *> ModelDataCenter::fetchedPlaylistWithName(const QString &name,
                                                             ManagedObjectContext *context)
{
    return fetch<LibsDetail>(
        context, FetchRequest(QLatin1String(LibsDetail::EntityName)).where(QStringLiteral("keyLibs"), name));
}

bool ModelDataCenter::deleteLibsDetailByKeyLibs(const QString &keyLibs, const QString &nameSong,
                                                ManagedObjectContext *context)
{
    if (!haveContext(context, "deleteLibsDetailByKeyLibs"))
        return false;
    // Both conditions must hold, so only this file of this book goes. The other overload drops the
    // second condition and clears all the book's tracks.
    return deleteMatching(context, LibsDetail::EntityName,
                          {{QStringLiteral("keyLibs"), keyLibs}, {QStringLiteral("namefile"), nameSong}},
                          {QStringLiteral("keyLibs"), QStringLiteral("namefile")});
}

bool ModelDataCenter::deleteLibsDetailByKeyLibs(const QString &keyLibs, ManagedObjectContext *context)
{
    if (!haveContext(context, "deleteLibsDetailByKeyLibs"))
        return false;
    return deleteMatching(context, LibsDetail::EntityName, {{QStringLiteral("keyLibs"), keyLibs}},
                          {QStringLiteral("keyLibs"), QStringLiteral("namefile")});
}

bool ModelDataCenter::insertPlayListWithManagedObjectForTableLib(ManagedObjectContext *context,
                                                                 const QString &namePlaylist,
                                                                 const QString &description,
                                                                 const QString &numberSong)
{
    if (!haveContext(context, "insertPlayListWithManagedObjectForTableLib"))
        return false;
    auto *row = context->insertNewObject<Playlist>(QLatin1String(Playlist::EntityName));
    if (!row)
        return false;
    // The name is also the key by which songs refer to the playlist.
    row->setName(namePlaylist);
    row->setDes(description);
    row->setNumber(numberSong);
    return saveOrLog(context, QLatin1String(Playlist::EntityName), "saving");
}

QList<Playlist *> ModelDataCenter::fetDataFromPlayList(ManagedObjectContext *context)
{
    return fetch<Playlist>(context, FetchRequest(QLatin1String(Playlist::EntityName)));
}

bool ModelDataCenter::deletePlayListById(const ManagedObjectID &objectID, ManagedObjectContext *context)
{
    if (!haveContext(context, "deletePlayListById"))
        return false;
    // The entity is checked before the lookup, and the cast skips an object that is gone or of
    // another class. In those cases nothing is deleted, yet the save still runs, so true means
    // that the context was saved and not that a row was found.
    if (objectID.entityName() == QLatin1String(Playlist::EntityName)) {
        if (auto *row = qobject_cast<Playlist *>(context->existingObjectWithID(objectID)))
            context->deleteObject(row);
    }
    return saveOrLog(context, QLatin1String(Playlist::EntityName), "deleting");
}

bool ModelDataCenter::insertSongToPlaylist(ManagedObjectContext *context, const QString &keyPlaylist,
                                           const QString &nameSong, const QString &url, const QString &time,
                                           const QString &authorAudio, const QString &lyrics)
{
    // Reduces the three outcomes to a bool: false covers both a song already in the list and a
    // failed save. Callers that must tell them apart use addSongToPlaylist.
    return addSongToPlaylist(context, keyPlaylist, nameSong, url, time, authorAudio, lyrics) ==
           SongInsertion::Inserted;
}

ModelDataCenter::SongInsertion
ModelDataCenter::addSongToPlaylist(ManagedObjectContext *context, const QString &keyPlaylist,
                                   const QString &nameSong, const QString &url, const QString &time,
                                   const QString &authorAudio, const QString &lyrics)
{
    if (!haveContext(context, "insertSongToPlaylist"))
        return SongInsertion::NotSaved;
    // A song counts as present when its name and playlist match; the url is not compared. A second
    // "Chapter 1" from another book is therefore reported as AlreadyInList, while the same song
    // can still go into a different playlist.
    const QList<Song *> existing = fetch<Song>(context, FetchRequest(QLatin1String(Song::EntityName))
                                                            .where(QStringLiteral("name"), nameSong)
                                                            .where(QStringLiteral("keylibs"), keyPlaylist));
    if (!existing.isEmpty())
        return SongInsertion::AlreadyInList;
    auto *row = context->insertNewObject<Song>(QLatin1String(Song::EntityName));
    if (!row)
        return SongInsertion::NotSaved;
    row->setKeylibs(keyPlaylist);
    row->setName(nameSong);
    row->setUrl(url);
    row->setTime(time);
    row->setAuthor(authorAudio);
    row->setLyrics(lyrics);
    return saveOrLog(context, QLatin1String(Song::EntityName), "saving") ? SongInsertion::Inserted
                                                                         : SongInsertion::NotSaved;
}

// The key is the playlist's name, and the playlist screen uses the size of this list as its track
// count.
QList<Song *> ModelDataCenter::fetchedSongWithName(const QString &keyPlaylist, ManagedObjectContext *context)
{
    return fetch<Song>(
        context, FetchRequest(QLatin1String(Song::EntityName)).where(QStringLiteral("keylibs"), keyPlaylist));
}

bool ModelDataCenter::deleteSongInPlayDetailByNameSong(const QString &nameSong, const QString &url,
                                                       ManagedObjectContext *context)
{
    if (!haveContext(context, "deleteSongInPlayDetailByNameSong"))
        return false;
    // The name and url must both match, whichever playlist the row belongs to. The log line names
    // the playlist and the song of each deleted row.
    return deleteMatching(context, Song::EntityName,
                          {{QStringLiteral("name"), nameSong}, {QStringLiteral("url"), url}},
                          {QStringLiteral("keylibs"), QStringLiteral("name")});
}
