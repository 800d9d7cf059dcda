#include "ModelDataCenter.h"

#include "Libs.h"
#include "LibsDetail.h"
#include "Playlist.h"
#include "Song.h"
#include "app/AppDelegate.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"

#include <QDebug>
#include <functional>

namespace {

QString errorText(const StoreError &error)
{
    return error.userInfo.isEmpty() ? error.description
                                    : error.description + QLatin1Char(' ') + error.userInfoText();
}

// The six operations that may be given no context work on the application's.
ManagedObjectContext *applicationContext(ManagedObjectContext *context)
{
    if (context)
        return context;
    AppDelegate *delegate = AppDelegate::shared();
    return delegate ? delegate->managedObjectContext() : nullptr;
}

bool haveContext(ManagedObjectContext *context, const char *operation)
{
    if (!context)
        qWarning().noquote() << QStringLiteral("%1: no store context").arg(QLatin1String(operation));
    return context != nullptr;
}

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
        qWarning().noquote() << QStringLiteral("Error fetching %1 where %2 - error:%3")
                                    .arg(request.entityName(), request.predicateText(), errorText(error));
        return {};
    }
    QList<T *> result;
    result.reserve(rows->size());
    for (ManagedObject *object : *rows) {
        if (T *row = qobject_cast<T *>(object))
            result.append(row);
        else
            qWarning().noquote() << QStringLiteral("Row %1 is not a %2")
                                        .arg(object->objectID().toString(), request.entityName());
    }
    return result;
}

// Unset texts never match: a row only goes when each named attribute holds exactly the given text.
bool sameText(const QString &stored, const QString &given)
{
    return !stored.isNull() && !given.isNull() && stored == given;
}

template <class T>
void deleteMatching(ManagedObjectContext *context, const std::function<bool(const T *)> &isMatch,
                    bool logEachRow, const std::function<QString(const T *)> &describe = {})
{
    const QList<T *> rows = fetch<T>(context, FetchRequest(QLatin1String(T::EntityName)));
    for (T *row : rows) {
        if (!isMatch(row))
            continue;
        if (logEachRow)
            qDebug().noquote()
                << QStringLiteral("Deleting %1 %2").arg(QLatin1String(T::EntityName), describe(row));
        context->deleteObject(row);
    }
}

bool saveOrLog(ManagedObjectContext *context, const QString &entityName, const char *what)
{
    StoreError error;
    if (context->save(&error))
        return true;
    qWarning().noquote()
        << QStringLiteral("Error %1 %2 - error:%3").arg(QLatin1String(what), entityName, errorText(error));
    return false;
}

} // namespace

ModelDataCenter::ModelDataCenter()
{
    registerEntityClasses();
}

void ModelDataCenter::registerEntityClasses()
{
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
    context = applicationContext(context);
    if (!haveContext(context, "insertLibsWithManagedObjectForTableLib"))
        return false;
    Libs *row = isFile == QLatin1String("0") ? fetchedObjectWithKeyString(keyName, context)
                                             : fetchedObjectWithKeyStringForFile(keyName, context);
    if (!row)
        row = context->insertNewObject<Libs>(QLatin1String(Libs::EntityName));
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
    return context->save();
}

QList<Libs *> ModelDataCenter::fetDataFromLibs(ManagedObjectContext *context)
{
    return fetch<Libs>(
        applicationContext(context),
        FetchRequest(QLatin1String(Libs::EntityName)).where(QStringLiteral("isFile"), QStringLiteral("0")));
}

QList<Libs *> ModelDataCenter::fetDataFromLibsByFile(ManagedObjectContext *context)
{
    return fetch<Libs>(
        applicationContext(context),
        FetchRequest(QLatin1String(Libs::EntityName)).where(QStringLiteral("isFile"), QStringLiteral("1")));
}

bool ModelDataCenter::deleteLibsByIdWithKey(const QString &key, ManagedObjectContext *context)
{
    context = applicationContext(context);
    if (!haveContext(context, "deleteLibsByIdWithKey"))
        return false;
    deleteMatching<Libs>(
        context, [&](const Libs *row) { return sameText(row->key(), key); }, false);
    return saveOrLog(context, QLatin1String(Libs::EntityName), "deleting");
}

Libs *ModelDataCenter::fetchedObjectWithKeyString(const QString &key, ManagedObjectContext *context)
{
    const QList<Libs *> rows =
        fetch<Libs>(applicationContext(context), FetchRequest(QLatin1String(Libs::EntityName))
                                                     .where(QStringLiteral("key"), key)
                                                     .where(QStringLiteral("isFile"), QStringLiteral("0"))
                                                     .sortedBy(QStringLiteral("key")));
    return rows.isEmpty() ? nullptr : rows.last();
}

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
    context = applicationContext(context);
    if (!haveContext(context, "insertLibDetail"))
        return false;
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
    deleteMatching<LibsDetail>(
        context,
        [&](const LibsDetail *row) {
            return sameText(row->keyLibs(), keyLibs) && sameText(row->namefile(), nameSong);
        },
        true, [](const LibsDetail *row) { return row->keyLibs() + QStringLiteral(" / ") + row->namefile(); });
    saveOrLog(context, QLatin1String(LibsDetail::EntityName), "deleting");
    return true;
}

bool ModelDataCenter::deleteLibsDetailByKeyLibs(const QString &keyLibs, ManagedObjectContext *context)
{
    if (!haveContext(context, "deleteLibsDetailByKeyLibs"))
        return false;
    deleteMatching<LibsDetail>(
        context, [&](const LibsDetail *row) { return sameText(row->keyLibs(), keyLibs); }, true,
        [](const LibsDetail *row) { return row->keyLibs() + QStringLiteral(" / ") + row->namefile(); });
    saveOrLog(context, QLatin1String(LibsDetail::EntityName), "deleting");
    return true;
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
    if (objectID.entityName() == QLatin1String(Playlist::EntityName)) {
        if (auto *row = qobject_cast<Playlist *>(context->existingObjectWithID(objectID)))
            context->deleteObject(row);
    }
    saveOrLog(context, QLatin1String(Playlist::EntityName), "deleting");
    return true;
}

bool ModelDataCenter::insertSongToPlaylist(ManagedObjectContext *context, const QString &keyPlaylist,
                                           const QString &nameSong, const QString &url, const QString &time,
                                           const QString &authorAudio, const QString &lyrics)
{
    if (!haveContext(context, "insertSongToPlaylist"))
        return false;
    const QList<Song *> existing = fetch<Song>(context, FetchRequest(QLatin1String(Song::EntityName))
                                                            .where(QStringLiteral("name"), nameSong)
                                                            .where(QStringLiteral("keylibs"), keyPlaylist));
    if (!existing.isEmpty())
        return false;
    auto *row = context->insertNewObject<Song>(QLatin1String(Song::EntityName));
    if (!row)
        return false;
    row->setKeylibs(keyPlaylist);
    row->setName(nameSong);
    row->setUrl(url);
    row->setTime(time);
    row->setAuthor(authorAudio);
    row->setLyrics(lyrics);
    return saveOrLog(context, QLatin1String(Song::EntityName), "saving");
}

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
    deleteMatching<Song>(
        context,
        [&](const Song *row) { return sameText(row->name(), nameSong) && sameText(row->url(), url); }, true,
        [](const Song *row) { return row->keylibs() + QStringLiteral(" / ") + row->name(); });
    saveOrLog(context, QLatin1String(Song::EntityName), "deleting");
    return true;
}
