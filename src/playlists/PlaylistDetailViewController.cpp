/*
 * Shows the songs of one playlist, lets the user delete them and opens the player for the list.
 * The playlist's name arrives through AppDelegate's keyPlaylistPass and is kept in m_keyPlaylist,
 * which later fetches and the play button use. The rows come from m_listSongInPlaylist, fetched
 * again after each successful delete. A title lookup built once from the catalogue decides whether
 * a row names an audiobook or an author.
 */
#include "PlaylistDetailViewController.h"

#include "PlaylistDetailTableViewCell.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/RotationRule.h"
#include "app/StoreFailureAlert.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SwipeToDeleteGesture.h"
#include "player/PlaySongInPlaylist.h"
#include "store/ModelDataCenter.h"
#include "store/Song.h"
#include "ui_PlaylistDetailViewController.h"

#include <QLabel>

PlaylistDetailViewController::PlaylistDetailViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::PlaylistDetailViewController>())
{
}

PlaylistDetailViewController::~PlaylistDetailViewController() = default;

void PlaylistDetailViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

TableView *PlaylistDetailViewController::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}

void PlaylistDetailViewController::viewDidLoad()
{
    // Loaded before the table gets its data source, so the songs and the title lookup are ready
    // when the first rows are asked for.
    loadData();
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    new SwipeToDeleteGesture(ui->tableview, this);
}

bool PlaylistDetailViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

void PlaylistDetailViewController::loadData()
{
    // A context that is already set is kept; the application's own is only the fallback.
    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();
    // Copied into a member because the shared value can change while this screen is open. Without
    // an AppDelegate the name is empty.
    m_keyPlaylist = AppDelegate::shared() ? AppDelegate::shared()->keyPlaylistPass() : QString();
    m_listSongInPlaylist = ModelDataCenter().fetchedSongWithName(m_keyPlaylist, m_managedObjectContext);
    setTitle(m_keyPlaylist);
    readCatalogueTitles();
    // Decided once: removing the last song closes the screen, so the button never starts an empty list.
    if (!m_listSongInPlaylist.isEmpty()) {
        auto *play = new BarButtonItem(QStringLiteral("\u25B6"), BarButtonItem::Style::Bordered);
        connect(play, &BarButtonItem::triggered, this, &PlaylistDetailViewController::handleTapPlay);
        navigationItem()->setRightBarButtonItem(play);
    }
}

void PlaylistDetailViewController::readCatalogueTitles()
{
    // Turns the catalogue round, from books holding tracks to track title giving book name, so
    // that each row needs one lookup instead of a walk through the books.
    m_bookOfTrackTitle.clear();
    const QVariantMap catalogue = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
    // Books are keyed audiobook0, audiobook1 and so on, and their tracks song0, song1; both loops
    // rely on numbering without gaps, as they stop at the map's size.
    for (int i = 0; i < catalogue.size(); ++i) {
        const QVariantMap book = catalogue.value(QStringLiteral("audiobook%1").arg(i)).toMap();
        const QString bookName = book.value(QStringLiteral("name")).toString();
        const QVariantMap elements = book.value(QStringLiteral("elements")).toMap();
        for (int j = 0; j < elements.size(); ++j) {
            const QVariantMap track = elements.value(QStringLiteral("song%1").arg(j)).toMap();
            const auto title = track.constFind(QStringLiteral("name"));
            // The title alone is the key, so a later book wins: if audiobook0 and audiobook3 both
            // have a track "Chapter 1", the lookup gives the name of audiobook3. Tracks without a
            // name are skipped, or they would be entered under an empty title.
            if (title != track.constEnd())
                m_bookOfTrackTitle.insert(title->toString(), bookName);
        }
    }
}

QString PlaylistDetailViewController::ownerTextOf(const Song *song) const
{
    // Matches by title only, so a song from elsewhere that shares a catalogue track's title is
    // also shown as "Audiobook: ...". The author is used when no title matches.
    const auto book = m_bookOfTrackTitle.constFind(song->name());
    if (book != m_bookOfTrackTitle.constEnd())
        return QStringLiteral("Audiobook: %1").arg(*book);
    return QStringLiteral("Author: %1").arg(song->author());
}

int PlaylistDetailViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    return int(m_listSongInPlaylist.size());
}

int PlaylistDetailViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return PlaylistDetailTableViewCell::rowHeight;
}

TableViewCell *PlaylistDetailViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                            const IndexPath &indexPath)
{
    auto *cell = static_cast<PlaylistDetailTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(PlaylistDetailTableViewCell::reuseIdentifier));
    if (!cell)
        cell = new PlaylistDetailTableViewCell;
    // A row outside the list gives null here, and the cell then goes back with its labels
    // untouched.
    const Song *song = m_listSongInPlaylist.value(indexPath.row, nullptr);
    if (!song)
        return cell;
    cell->nameFile()->setText(song->name());
    cell->timeFile()->setText(QStringLiteral("Time: %1").arg(song->time()));
    cell->ownerAudio()->setText(ownerTextOf(song));
    return cell;
}

bool PlaylistDetailViewController::tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    return indexPath.row >= 0 && indexPath.row < m_listSongInPlaylist.size();
}

void PlaylistDetailViewController::tableViewCommitEditingStyle(TableView *tableView, EditingStyle style,
                                                               const IndexPath &indexPath)
{
    // The edit check doubles as the range check that at() needs below.
    if (style != EditingStyle::Delete || !tableViewCanEditRowAtIndexPath(tableView, indexPath))
        return;
    const Song *song = m_listSongInPlaylist.at(indexPath.row);
    // The song is identified by name and address together. If the store refuses, the list and the
    // table stay as they were and the user sees an alert.
    if (!ModelDataCenter().deleteSongInPlayDetailByNameSong(song->name(), song->url(),
                                                            m_managedObjectContext)) {
        StoreFailureAlert::show();
        return;
    }
    // Fetched again rather than trimmed by hand, so the rows show what the store now holds; the
    // reload has to follow, as the row count comes from this list.
    m_listSongInPlaylist = ModelDataCenter().fetchedSongWithName(m_keyPlaylist, m_managedObjectContext);
    tableView->reloadData();
    // Deleting the last song leaves nothing to show or play, so the screen closes itself when it
    // sits in a navigation controller.
    if (m_listSongInPlaylist.isEmpty() && navigationController())
        navigationController()->popViewControllerAnimated(true);
}

void PlaylistDetailViewController::handleTapPlay()
{
    // The player reads the songs itself, through keyPlaylistPass. The library tabs write that value too, so
    // it may name another list by now.
    AppDelegate::shared()->setKeyPlaylistPass(m_keyPlaylist);
    // Created only after the name has been written back, so the player cannot pick up another
    // list's name on its way to the screen.
    auto *player = new PlaySongInPlaylist;
    player->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentModalViewController(player, true);
}
