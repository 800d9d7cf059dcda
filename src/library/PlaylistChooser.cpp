/*
 * Asks which playlist to use and stores the choice as songs. A screen opens the sheet with its
 * playlists, keeps that same list, and gives it back with the pressed button's index to learn the
 * playlist; it then calls the add method that fits its record. The add methods fill in what a
 * stored row lacks from the catalogue, insert through ModelDataCenter and end in an alert, with a
 * separate one for a failed save.
 */
#include "PlaylistChooser.h"

#include "LibraryTracks.h"
#include "app/StoreFailureAlert.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "store/Libs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"
#include "store/Playlist.h"

#include <QDebug>

ActionSheet *PlaylistChooser::open(const QString &title, const QList<Playlist *> &playlists,
                                   ActionSheetDelegate *delegate, QWidget *anchor, const QRect &rect)
{
    auto *sheet = new ActionSheet(title, delegate);
    for (const Playlist *playlist : playlists)
        sheet->addButtonWithTitle(playlist->name());
    // Cancel is added last, so the buttons before it have the same index as their playlist. With
    // three playlists the entries are 0 to 2 and Cancel is 3.
    sheet->setCancelButtonIndex(sheet->addButtonWithTitle(QStringLiteral("Cancel")));
    sheet->showFromRect(rect, anchor, true);
    return sheet;
}

Playlist *PlaylistChooser::chosenPlaylist(ActionSheet *sheet, int buttonIndex,
                                          const QList<Playlist *> &playlists)
{
    if (buttonIndex == sheet->cancelButtonIndex()) {
        qInfo("Press enter cancel");
        return nullptr;
    }
    // Guards the list access against an index that belongs to no button.
    if (buttonIndex < 0 || buttonIndex >= playlists.size())
        return nullptr;
    return playlists.at(buttonIndex);
}

void PlaylistChooser::addBook(ManagedObjectContext *context, const AudiobookInfo &book,
                              const QString &playlist)
{
    if (!LibraryTracks::insertBookSongs(context, book, playlist)) {
        StoreFailureAlert::show();
        return;
    }
    showAlert(QStringLiteral("Add audio book to playlist sucessed."));
}

void PlaylistChooser::addFile(ManagedObjectContext *context, Libs *file, const QString &playlist)
{
    // For a file row the key is what is compared with the file name in the catalogue's track
    // addresses. If nothing matches, time and lyrics are empty and the file is added all the same.
    const LibraryTracks::Lookup found = LibraryTracks::lookUp(file->namealbum(), file->key());
    if (ModelDataCenter().addSongToPlaylist(context, playlist, file->namefile(), file->path(), found.time,
                                            file->author(),
                                            found.lyrics) == ModelDataCenter::SongInsertion::NotSaved) {
        StoreFailureAlert::show();
        return;
    }
    showAlert(QStringLiteral("Add file to playlist sucessed."));
}

void PlaylistChooser::addTrack(ManagedObjectContext *context, LibsDetail *track, const QString &playlist)
{
    // A track row's keyLibs holds the name of its book, which is what the catalogue is searched
    // by. Title, path and time come from the row itself, so they do not depend on a match.
    const LibraryTracks::Lookup found = LibraryTracks::lookUp(track->keyLibs(), track->namefile());
    switch (ModelDataCenter().addSongToPlaylist(context, playlist, track->title(), track->pathfile(),
                                                track->time(), found.author, found.lyrics)) {
    case ModelDataCenter::SongInsertion::Inserted:
        showAlert(QStringLiteral("Add file to playlist sucessed."));
        break;
    case ModelDataCenter::SongInsertion::AlreadyInList:
        showAlert(QStringLiteral("The file already exists in this playlist."));
        break;
    case ModelDataCenter::SongInsertion::NotSaved:
        StoreFailureAlert::show();
        break;
    }
}

void PlaylistChooser::showAlert(const QString &message)
{
    (new AlertView(QStringLiteral("Tellaro Audiobooks HD"), message, nullptr, QStringLiteral("OK")))->show();
}
