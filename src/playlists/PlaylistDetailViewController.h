#pragma once

#include "platform/kit/TableView.h"
#include "platform/kit/ViewController.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

class ManagedObjectContext;
class Song;
namespace Ui {
class PlaylistDetailViewController;
}

// One playlist's songs (the list named by keyPlaylistPass): each with the book it comes from, removal by a
// swipe, and a play button that hands the whole list to the playlist player.
class PlaylistDetailViewController : public ViewController,
                                     public TableViewDataSource,
                                     public TableViewDelegate
{
    Q_OBJECT
public:
    explicit PlaylistDetailViewController(QObject *parent = nullptr);
    ~PlaylistDetailViewController() override;

    TableView *tableview() const;
    const QList<Song *> &listSongInPlaylist() const { return m_listSongInPlaylist; }

    ManagedObjectContext *managedObjectContext() const { return m_managedObjectContext; }
    // A context of the screen's own; without one the screen takes the application's when its view loads.
    void setManagedObjectContext(ManagedObjectContext *context) { m_managedObjectContext = context; }

    void loadData();
    void handleTapPlay();

    void viewDidLoad() override;
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) override;

    int tableViewNumberOfRowsInSection(TableView *tableView, int section) override;
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    bool tableViewCanEditRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;
    void tableViewCommitEditingStyle(TableView *tableView, EditingStyle style,
                                     const IndexPath &indexPath) override;
    int tableViewHeightForRowAtIndexPath(TableView *tableView, const IndexPath &indexPath) override;

protected:
    void loadView() override;

private:
    // "Audiobook: <book>" when a catalogue track bears the song's title, else "Author: <author>".
    QString ownerTextOf(const Song *song) const;
    void readCatalogueTitles();

    std::unique_ptr<Ui::PlaylistDetailViewController> ui;
    ManagedObjectContext *m_managedObjectContext = nullptr;
    // The list's key as keyPlaylistPass held it when the screen loaded; other screens may write that value
    // while this one stays open.
    QString m_keyPlaylist;
    QList<Song *> m_listSongInPlaylist;
    // Catalogue track title -> name of the last book, in catalogue order, that holds a track of that title.
    QHash<QString, QString> m_bookOfTrackTitle;
};
