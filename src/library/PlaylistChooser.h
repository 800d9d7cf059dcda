#pragma once

#include "catalogue/AudiobookInfo.h"

#include <QList>
#include <QRect>
#include <QString>

class ActionSheet;
class ActionSheetDelegate;
class Libs;
class LibsDetail;
class ManagedObjectContext;
class Playlist;
class QWidget;

// The playlist chooser of the library screens and what a choice adds: a whole book, a single library file or
// one track of a library book, each confirmed with an alert.
class PlaylistChooser
{
public:
    // A chooser with one entry per playlist, by name and in the given order, then "Cancel", shown beside
    // the rectangle of the view.
    static ActionSheet *open(const QString &title, const QList<Playlist *> &playlists,
                             ActionSheetDelegate *delegate, QWidget *anchor, const QRect &rect);
    // The playlist an answer names; null for "Cancel" (which is logged) and for an index out of range.
    static Playlist *chosenPlaylist(ActionSheet *sheet, int buttonIndex, const QList<Playlist *> &playlists);

    // One song per catalogue track of the book; titles the playlist holds already are skipped.
    static void addBook(ManagedObjectContext *context, const AudiobookInfo &book, const QString &playlist);
    // The file with the time and lyrics the catalogue gives for it.
    static void addFile(ManagedObjectContext *context, Libs *file, const QString &playlist);
    // The track with the author and lyrics the catalogue gives; reports a title the playlist holds already.
    static void addTrack(ManagedObjectContext *context, LibsDetail *track, const QString &playlist);

    static void showAlert(const QString &message);
};
