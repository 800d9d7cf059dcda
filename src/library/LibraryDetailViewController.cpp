/*
 * Shows one library book with its track records, and lets the user play tracks, add them to
 * playlists and remove them. The book comes from the application delegate, and its records are
 * fetched into m_listSongInPlayList; table rows, button tags and the removal alert's tag are
 * indexes into that list. What the next screen should show or play is put into shared state in
 * AppDelegate and Singleton before that screen is made. A removal can delete records, so it is
 * followed by a new fetch, an update of the chapter and bookmark lists and a table reload.
 */
#include "LibraryDetailViewController.h"

#include "LibraryBookPlaces.h"
#include "LibraryTableViewCell.h"
#include "LibraryTracks.h"
#include "PlaylistChooser.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/RotationRule.h"
#include "app/Singleton.h"
#include "player/PlaybackCore.h"
#include "app/StoreFailureAlert.h"
#include "catalogue/OnlineDetailTableViewCell.h"
#include "catalogue/ReadmoreViewController.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "platform/kit/SwipeToDeleteGesture.h"
#include "player/PlaySongInPlaylist.h"
#include "player/Playasonginlibs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"
#include "store/Playlist.h"
#include "ui_LibraryDetailViewController.h"

#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int captionFlashMilliseconds = 300;
// Counted in QString characters: a description of 199 hides the button and one of 200 shows it.
constexpr int readmoreThreshold = 200;
constexpr double trackTitlePointSize = 12.0;

QString text(const QVariantMap &record, const char *key)
{
    // A missing key gives an empty string, so a label such as "Author: " then shows its prefix
    // alone.
    return record.value(QLatin1String(key)).toString();
}

} // namespace

LibraryDetailViewController::LibraryDetailViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::LibraryDetailViewController>())
{
}

LibraryDetailViewController::~LibraryDetailViewController()
{
    // The sheets were opened with this object as the one they answer to, so they should not stay
    // behind without it. A sheet that has already gone reads as null, and deleteLater() waits for
    // the event loop, so a sheet is not destroyed while it is still handling an event.
    for (ActionSheet *sheet : {m_actionSheet.data(), m_trackSheet.data()}) {
        if (sheet)
            sheet->deleteLater();
    }
}

void LibraryDetailViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    // Resizes of the view reach eventFilter() this way, and that is where the table gets its size.
    view->installEventFilter(this);
    setView(view);
}

TableView *LibraryDetailViewController::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}
QPushButton *LibraryDetailViewController::coverLarge() const
{
    // Unlike tableview(), this getter and the widget getters after it read ui without a test, so
    // they may be called only once the view is loaded.
    return ui->coverLarge;
}
QLabel *LibraryDetailViewController::nameAudiobook() const
{
    return ui->nameAudiobook;
}
QLabel *LibraryDetailViewController::authorAudioBook() const
{
    return ui->authorAudioBook;
}
QLabel *LibraryDetailViewController::trackAudioBooks() const
{
    return ui->trackAudioBooks;
}
QLabel *LibraryDetailViewController::sizeAudiobook() const
{
    return ui->sizeAudiobook;
}
QLabel *LibraryDetailViewController::desAudioBook() const
{
    return ui->desAudioBook;
}
QPushButton *LibraryDetailViewController::readmoreButton() const
{
    return ui->readmoreButton;
}
QPushButton *LibraryDetailViewController::btnPlayAll() const
{
    return ui->btnPlayAll;
}
QPushButton *LibraryDetailViewController::btnAddAll() const
{
    return ui->btnAddAll;
}
QLabel *LibraryDetailViewController::lblPlayAll() const
{
    return ui->lblPlayAll;
}
QLabel *LibraryDetailViewController::lblDownloadAll() const
{
    return ui->lblDownloadAll;
}
QWidget *LibraryDetailViewController::viewContainerPlaylist() const
{
    return ui->viewContainerPlaylist;
}
BarButtonItem *LibraryDetailViewController::editButton() const
{
    // Created in viewDidLoad(), so there is no button to hand out before the view is loaded.
    return m_editItem;
}

void LibraryDetailViewController::viewDidLoad()
{
    // A context that was set beforehand is kept; the application's own is only the fallback.
    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();
    // The book has to be known before fetchTracks(), which looks the records up by the book's
    // name.
    m_audioDetail = AppDelegate::shared()->coverAudioBookDetail();
    fetchTracks();
    setPositionViews(Application::shared()->statusBarOrientation());
    setViewWhenDidload(m_audioDetail);

    ui->btnPlayAll->setIcon(Images::iconNamed(QStringLiteral("playbutton.png")));
    ui->btnAddAll->setIcon(Images::iconNamed(QStringLiteral("10-medical.png")));
    setCaptionColour(ui->lblPlayAll, Qt::black);
    setCaptionColour(ui->lblDownloadAll, Qt::black);
    connect(ui->btnPlayAll, &QPushButton::clicked, this, &LibraryDetailViewController::playStreamURL);
    connect(ui->btnAddAll, &QPushButton::clicked, this, &LibraryDetailViewController::callActionSheet);
    connect(ui->readmoreButton, &QPushButton::clicked, this, &LibraryDetailViewController::showReadmore);

    m_editItem = new BarButtonItem(BarButtonItem::SystemItem::Edit, navigationItem());
    connect(m_editItem, &BarButtonItem::triggered, this, &LibraryDetailViewController::toggleEditing);
    navigationItem()->setRightBarButtonItem(m_editItem);

    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    new SwipeToDeleteGesture(ui->tableview, this);
    ui->tableview->reloadData();

    // Made after the tracks are fetched, because setBook() needs them. The callback sends a chosen
    // chapter or bookmark to playFrom() with a row of the same track list.
    m_places = new LibraryBookPlaces(view(), [this](int row, double seconds) { playFrom(row, seconds); }, this);
    m_places->setBook(m_audioDetail, m_listSongInPlayList);
}

LibraryBookPlaces *LibraryDetailViewController::places() const
{
    return m_places;
}

void LibraryDetailViewController::playFrom(int row, double seconds)
{
    // QList::value() gives null for a row outside the list, so a stale row plays nothing.
    const LibsDetail *record = m_listSongInPlayList.value(row);
    if (!record)
        return;
    // The start position is handed to the core under the file's path before playasong() sets that
    // same path and opens the player. Without a core the player still opens, but no position is
    // passed on.
    if (PlaybackCore *core = AppDelegate::shared() ? AppDelegate::shared()->playbackCore() : nullptr)
        core->startAt(record->pathfile(), seconds);
    playasong(row);
}

void LibraryDetailViewController::fetchTracks()
{
    // This replaces the whole list, so a row number taken before a fetch may stand for another
    // track after it.
    m_listSongInPlayList =
        ModelDataCenter().fetchedPlaylistWithName(text(m_audioDetail, "name"), m_managedObjectContext);
}

void LibraryDetailViewController::setViewWhenDidload(const AudiobookInfo &book)
{
    setTitle(text(book, "name"));
    ui->coverLarge->setIcon(Images::iconNamed(text(book, "cover_large")));
    ui->nameAudiobook->setText(text(book, "name"));
    ui->authorAudioBook->setText(QStringLiteral("Author: %1").arg(text(book, "author")));
    ui->trackAudioBooks->setText(QStringLiteral("Tracks: %1").arg(text(book, "number")));
    ui->sizeAudiobook->setText(QStringLiteral("Size: %1MB").arg(text(book, "size")));
    const QString description = text(book, "description");
    ui->desAudioBook->setText(description);
    const bool isLong = description.size() >= readmoreThreshold;
    ui->readmoreButton->setVisible(isLong);
    ui->readmoreButton->setEnabled(isLong);
}

void LibraryDetailViewController::setPositionViews(InterfaceOrientation orientation)
{
    // The layout works from fixed screen widths, not from the view's current size. In portrait the
    // description becomes 748 wide, and a read-more button 100 wide starts at x = 663, which
    // leaves 5 free at the right edge.
    const int width = isPortrait(orientation) ? 768 : 1024;
    ui->coverLarge->setGeometry(38, 66, 140, 160);
    QRect des = ui->desAudioBook->geometry();
    des.setWidth(width - 20);
    ui->desAudioBook->setGeometry(des);
    QRect more = ui->readmoreButton->geometry();
    more.moveLeft(width - (more.width() + 5));
    ui->readmoreButton->setGeometry(more);
}

bool LibraryDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The track list fills the rest of the screen, whatever its size.
    if (watched == view() && event->type() == QEvent::Resize) {
        // The table keeps its top and takes the height left below it: in a view 900 high with the
        // table starting at 300 it gets 600. qMax() keeps the height from going negative when the
        // view is shorter than the table's top.
        const QRect area = view()->rect();
        ui->tableview->setGeometry(0, ui->tableview->y(), area.width(),
                                   qMax(0, area.height() - ui->tableview->y()));
    }
    // The resize is only observed here; the event still goes on to the base class and the view.
    return ViewController::eventFilter(watched, event);
}

void LibraryDetailViewController::viewWillAppear(bool)
{
    // The screen may have been turned since the last layout, so the positions are worked out again
    // at each appearance.
    setPositionViews(Application::shared()->statusBarOrientation());
}

bool LibraryDetailViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

void LibraryDetailViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double)
{
    // Uses the orientation passed in, the one being turned to, since the status bar may still
    // report the old one.
    setPositionViews(orientation);
    ui->tableview->reloadData();
}

int LibraryDetailViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    return int(m_listSongInPlayList.size());
}

int LibraryDetailViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return OnlineDetailTableViewCell::rowHeight;
}

TableViewCell *LibraryDetailViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                           const IndexPath &indexPath)
{
    auto *cell = static_cast<OnlineDetailTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(OnlineDetailTableViewCell::reuseIdentifier));
    if (!cell) {
        cell = new OnlineDetailTableViewCell;
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        // Here the download button adds the track to a playlist.
        cell->downloadFile()->setIcon(Images::iconNamed(QStringLiteral("10-medical.png")));
        cell->downloadFile()->setToolTip(tr("Add to a playlist"));
        for (QPushButton *button : {cell->playFile(), cell->downloadFile()}) {
            button->resize(22, 22);
            button->setIconSize(QSize(22, 22));
        }
        // Connected once, when the cell is made, because a new connection at each reuse would make
        // one click act several times. The handlers read the row from the button's tag at the time
        // of the click, as a reused cell moves from row to row.
        connect(cell->tapTitle(), &QPushButton::clicked, this,
                [this, cell] { playasong(cell->tapTitle()->property("tag").toInt()); });
        connect(cell->playFile(), &QPushButton::clicked, this,
                [this, cell] { playasong(cell->playFile()->property("tag").toInt()); });
        connect(cell->downloadFile(), &QPushButton::clicked, this,
                [this, cell] { handleAddToPlaylist(cell->downloadFile()->property("tag").toInt()); });
    }
    // Null for a row outside the list; the texts below then fall back to empty strings.
    const LibsDetail *track = m_listSongInPlayList.value(indexPath.row);
    cell->nameFile()->setText(track ? track->title() : QString());
    // Has to follow setText(), since the fit depends on the title now in the label.
    LibraryTableViewCell::shrinkFontToFit(cell->nameFile(), trackTitlePointSize);
    cell->timeFile()->setText(QStringLiteral("Time: %1").arg(track ? track->time() : QString()));
    cell->sizeFile()->setText(QStringLiteral("Size: %1 MB").arg(track ? track->size() : QString()));
    // Renewed each time the cell is filled; with an old tag, a click would play or add the track
    // the cell showed earlier.
    for (QPushButton *button : {cell->tapTitle(), cell->playFile(), cell->downloadFile()})
        button->setProperty("tag", indexPath.row);
    // Here the row's third button adds to a playlist; the title's button has no text of its own.
    const QString title = track ? track->title() : QString();
    cell->tapTitle()->setAccessibleName(title);
    cell->downloadFile()->setAccessibleName(tr("Add %1 to a playlist").arg(title));
    return cell;
}

// Selecting the row itself does nothing; playback starts from the cell's title and play buttons.
void LibraryDetailViewController::tableViewDidSelectRowAtIndexPath(TableView *, const IndexPath &) {}

void LibraryDetailViewController::playasong(int row)
{
    const LibsDetail *record = m_listSongInPlayList.value(row);
    if (!record)
        return;
    // The row plays its own file. Its catalogue track is found by file name, since after a removal or a
    // second download the rows no longer line up with the catalogue's track order.
    SongInfo track = LibraryTracks::trackWithFileName(m_audioDetail, record->namefile());
    // With no catalogue track of that file name, the record supplies the track's details itself,
    // with empty lyrics.
    if (track.isEmpty()) {
        track = {{QStringLiteral("name"), record->title()},
                 {QStringLiteral("time"), record->time()},
                 {QStringLiteral("size"), record->size()},
                 {QStringLiteral("url"), record->url()},
                 {QStringLiteral("lyrics"), QString()}};
    }
    // The player is built without arguments, so the file, the book and the track are put into
    // shared state first. Setting them after the player is made could leave it with the previous
    // choice.
    AppDelegate::shared()->setUrFileAny(record->pathfile());
    Singleton::sharedVars()->setDicSongPassed2(m_audioDetail);
    Singleton::sharedVars()->setSongPass(track);
    auto *player = new Playasonginlibs;
    player->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentModalViewController(player, true);
}

void LibraryDetailViewController::playStreamURL()
{
    flashCaption(ui->lblPlayAll);
    // The book's play-all list must be in the store before its key is passed on. If that fails,
    // the user gets the store alert and no player opens.
    if (!LibraryTracks::ensurePlayAllList(m_managedObjectContext, m_audioDetail)) {
        StoreFailureAlert::show();
        return;
    }
    AppDelegate::shared()->setKeyPlaylistPass(text(m_audioDetail, "key"));
    auto *player = new PlaySongInPlaylist;
    player->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentModalViewController(player, true);
}

void LibraryDetailViewController::handleAddToPlaylist(int row)
{
    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();
    // The sheet's answer tells only which playlist was picked, so the track's row is stored here
    // as text and read back in actionSheetClickedButtonAtIndex().
    Singleton::sharedVars()->setNumbeRowChooseInLibDetail(QString::number(row));
    // Kept in a member because the answer comes later, and the picked button is matched against
    // this same list.
    m_listPlaylist = ModelDataCenter().fetDataFromPlayList(m_managedObjectContext);
    auto *cell = static_cast<OnlineDetailTableViewCell *>(ui->tableview->cellForRowAtIndexPath({0, row}));
    // If the table has no cell for the row, the sheet is anchored to the table as a whole.
    QWidget *anchor = cell ? static_cast<QWidget *>(cell->downloadFile()) : ui->tableview;
    m_trackSheet = PlaylistChooser::open(QStringLiteral("Add to Playlist..."), m_listPlaylist, this, anchor,
                                         anchor->rect());
}

void LibraryDetailViewController::callActionSheet()
{
    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();
    flashCaption(ui->lblDownloadAll);
    m_listPlaylist = ModelDataCenter().fetDataFromPlayList(m_managedObjectContext);
    // Held apart from m_trackSheet, because the shared handler tells a whole book from a single
    // track by comparing the sheet with this pointer.
    m_actionSheet = PlaylistChooser::open(QStringLiteral("Add to Playlist..."), m_listPlaylist, this,
                                          ui->viewContainerPlaylist, ui->viewContainerPlaylist->rect());
}

void LibraryDetailViewController::actionSheetClickedButtonAtIndex(ActionSheet *actionSheet, int buttonIndex)
{
    // A null playlist means that none was picked, and nothing is added.
    Playlist *playlist = PlaylistChooser::chosenPlaylist(actionSheet, buttonIndex, m_listPlaylist);
    if (!playlist)
        return;
    // This sheet adds the whole book; any other is taken for the track sheet, whose row was stored
    // when it was opened.
    if (actionSheet == m_actionSheet) {
        PlaylistChooser::addBook(m_managedObjectContext, m_audioDetail, playlist->name());
        return;
    }
    const int row = Singleton::sharedVars()->numbeRowChooseInLibDetail().toInt();
    if (LibsDetail *track = m_listSongInPlayList.value(row))
        PlaylistChooser::addTrack(m_managedObjectContext, track, playlist->name());
}

void LibraryDetailViewController::toggleEditing()
{
    // The table's own flag is the one record of the editing mode, and the button's title is
    // derived from it at each toggle.
    const bool editing = !ui->tableview->isEditing();
    ui->tableview->setEditing(editing, true);
    m_editItem->setTitle(editing ? QStringLiteral("Done") : QStringLiteral("Edit"));
}

bool LibraryDetailViewController::tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &)
{
    return true;
}

void LibraryDetailViewController::tableViewCommitEditingStyle(TableView *, EditingStyle style,
                                                              const IndexPath &indexPath)
{
    // Nothing is deleted yet: this only opens the question, and the removal waits for the answer.
    if (style == EditingStyle::Delete)
        handleRemoveInLibrary(indexPath.row);
}

void LibraryDetailViewController::handleRemoveInLibrary(int row)
{
    auto *alert = new AlertView(QStringLiteral("Tellaro Audiobooks HD"),
                                QStringLiteral("Do you want to remove this file from library?"), this,
                                QStringLiteral("No"), {QStringLiteral("Yes")});
    // The answer arrives after this method has returned, so the row travels in the alert's tag and
    // is read back from there.
    alert->setTag(row);
    alert->show();
}

void LibraryDetailViewController::alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
{
    // Only index 1, the "Yes" button, goes on to the removal.
    if (buttonIndex != 1)
        return;
    LibsDetail *record = m_listSongInPlayList.value(alertView->tag());
    if (!record)
        return;
    // Copies: the store removal below deletes the record itself.
    const QString title = record->title();
    const QString path = record->pathfile();
    const QString keyLibs = record->keyLibs();
    const QString fileName = record->namefile();
    // The two deletions run in order: the playlist entries go first, and the library record is
    // tried only if that succeeded. The file is removed only when both did.
    ModelDataCenter center;
    // A removal the store refuses keeps the file, so that the library never lists a track whose file is gone.
    const bool removed = center.deleteSongInPlayDetailByNameSong(title, path, m_managedObjectContext) &&
                         center.deleteLibsDetailByKeyLibs(keyLibs, fileName, m_managedObjectContext);
    if (removed)
        Common::removeFile(path);
    // Runs after a refused removal as well, so that neither the table nor the list keeps pointers
    // to records that may be gone.
    m_audioDetail = AppDelegate::shared()->coverAudioBookDetail();
    fetchTracks();
    // The number of tracks decides whether chapters are offered: when a removal leaves a two-track
    // book with one, the Chapters button may appear.
    if (m_places)
        m_places->setBook(m_audioDetail, m_listSongInPlayList);
    ui->tableview->reloadData();
    // Shown last, when the table already reflects what the store holds.
    if (!removed)
        StoreFailureAlert::show();
}

void LibraryDetailViewController::showReadmore()
{
    // The new screen takes no arguments either, so the full description is left with the delegate
    // before it is made.
    AppDelegate::shared()->setDescriptionPass(text(m_audioDetail, "description"));
    auto *readmore = new ReadmoreViewController;
    readmore->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentModalViewController(readmore, true);
}

void LibraryDetailViewController::flashCaption(QLabel *caption)
{
    setCaptionColour(caption, Qt::green);
    // With this object as the timer's context, the call is dropped if the screen is destroyed
    // within the 300 milliseconds.
    QTimer::singleShot(captionFlashMilliseconds, this, &LibraryDetailViewController::handleHideColor);
}

void LibraryDetailViewController::handleHideColor()
{
    // Both captions are reset, so the timer need not know which one was flashed.
    setCaptionColour(ui->lblDownloadAll, Qt::black);
    setCaptionColour(ui->lblPlayAll, Qt::black);
}

void LibraryDetailViewController::setCaptionColour(QLabel *caption, const QColor &colour)
{
    // Setting a style sheet replaces the old one entirely, so the font size and weight are
    // repeated with each colour; otherwise the first flash would lose them.
    caption->setStyleSheet(
        QStringLiteral("color: %1; font-size: 13px; font-weight: bold;").arg(colour.name()));
    // Keeps the colour readable without parsing the style sheet, in the form "#00ff00" for
    // Qt::green.
    caption->setProperty("captionColour", colour.name());
}
