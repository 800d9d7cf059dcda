/*
 * Runs the library screen: a list of stored books or, in the second segment, of stored files, with
 * search, playing, adding to a playlist and deleting. m_listAudioBooks holds the records of the
 * segment in view, of either kind, and m_search the matches among them; activeRecord picks between
 * the two, and buttons and the playlist sheet carry a row number back to it as a tag. The list
 * must be rebuilt before a search or table reload, since both read it. What to play or open is
 * handed over through AppDelegate and Singleton before the next screen is shown.
 */
#include "LibraryViewController.h"

#include "LibraryDetailViewController.h"
#include "LibraryTableViewCell.h"
#include "LibraryTracks.h"
#include "PlaylistChooser.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/RotationRule.h"
#include "app/Singleton.h"
#include "app/StoreFailureAlert.h"
#include "catalogue/CoverImages.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/SwipeToDeleteGesture.h"
#include "player/PlaySongInPlaylist.h"
#include "player/Playasonginlibs.h"
#include "player/ResumeStore.h"
#include "store/Libs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"
#include "store/Playlist.h"
#include "ui_LibraryViewController.h"

#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>

namespace {

constexpr int editFadeStepMs = 300;
constexpr int rowFadeMs = 250;
constexpr double titlePointSize = 14.0;

QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

// A stored book that the catalogue no longer lists, or lists under another title, is shown, played and added
// to playlists from its own rows: its title, author and counts, its track rows with their files, and the
// covers kept in its download folder when it was downloaded.
AudiobookInfo bookFromRow(const Libs *row, ManagedObjectContext *context)
{
    QVariantMap tracks;
    QString firstPath;
    // Track rows are looked up by the book's title, not its key; deleting a book removes them by
    // title too.
    const QList<LibsDetail *> stored = ModelDataCenter().fetchedPlaylistWithName(row->namealbum(), context);
    for (const LibsDetail *track : stored) {
        if (firstPath.isEmpty())
            firstPath = track->pathfile();
        // The number is the map's size before the insert, so the tracks become "song0", "song1"
        // and so on without gaps, the numbering LibraryTracks::trackAt expects.
        tracks.insert(QStringLiteral("song%1").arg(tracks.size()),
                      QVariantMap{{QStringLiteral("name"), track->title()},
                                  {QStringLiteral("time"), track->time()},
                                  {QStringLiteral("size"), track->size()},
                                  {QStringLiteral("url"), track->url()},
                                  {QStringLiteral("lyrics"), QString()},
                                  {QStringLiteral("pathfile"), track->pathfile()}});
    }
    // Gives the path of a kept cover only when the file is there, and an empty text otherwise,
    // including for a book without track files.
    const auto kept = [&firstPath](bool large) {
        const QString path = firstPath.isEmpty() ? QString() : Common::coverCopyPath(firstPath, large);
        return QFileInfo::exists(path) ? path : QString();
    };
    // Uses the same field names as a catalogue entry, so the rest of the screen need not know
    // where a book came from. "folderdown" is the name of the folder that holds the first track:
    // for "/data/Emma/01.mp3" it is "Emma".
    return {{QStringLiteral("key"), row->key()},
            {QStringLiteral("name"), row->namealbum()},
            {QStringLiteral("author"), row->author()},
            {QStringLiteral("number"), row->tracks()},
            {QStringLiteral("size"), row->size()},
            {QStringLiteral("cover"), kept(false)},
            {QStringLiteral("cover_large"), kept(true)},
            {QStringLiteral("description"), QString()},
            {QStringLiteral("folderdown"), QFileInfo(QFileInfo(firstPath).absolutePath()).fileName()},
            {QStringLiteral("elements"), tracks}};
}

} // namespace

LibraryViewController::LibraryViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::LibraryViewController>())
{
    setTitle(QStringLiteral("Library"));
    tabBarItem()->setImage(Images::named(QStringLiteral("library")));
}

LibraryViewController::~LibraryViewController()
{
    // A chooser still open must not answer a screen that has gone.
    if (m_actionSheet)
        m_actionSheet->deleteLater();
}

void LibraryViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

// The form's members are set by setupUi in loadView, so before that this gives null instead of
// reading an unset pointer; the next two getters do the same.
TableView *LibraryViewController::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}

SearchBar *LibraryViewController::searchBar() const
{
    return isViewLoaded() ? ui->searchBar : nullptr;
}

SegmentedControl *LibraryViewController::segmentControl() const
{
    return isViewLoaded() ? ui->segmentControl : nullptr;
}

BarButtonItem *LibraryViewController::editButton()
{
    return navigationItem()->leftBarButtonItem();
}

void LibraryViewController::viewDidLoad()
{
    // Set before loadViewController, whose list building reads the store through this context.
    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();
    m_search.results().clear();
    m_listAudioBooks.clear();
    m_listFile.clear();
    m_search.setSearchOn(false);

    ui->searchBar->setDelegate(this);
    ui->searchBar->setPlaceholder(tr("Search the library"));
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    new SwipeToDeleteGesture(ui->tableview, this);
    connect(ui->segmentControl, &SegmentedControl::valueChanged, this, &LibraryViewController::switchChanged);
    loadViewController();
}

void LibraryViewController::loadViewController()
{
    buildBookList();
    buildFileList();
    // The Edit and Cancel items exist only when the library held books as the view loaded. Other
    // methods therefore test m_editItem and m_cancelEditItem for null before using them.
    if (!m_listAudioBooks.isEmpty()) {
        m_editItem = new BarButtonItem(BarButtonItem::SystemItem::Edit, navigationItem());
        connect(m_editItem, &BarButtonItem::triggered, this, &LibraryViewController::handleEditTableView);
        m_cancelEditItem =
            new BarButtonItem(QStringLiteral("Cancel"), BarButtonItem::Style::Done, navigationItem());
        // Both items call the same slot, which goes by the table's editing state; only one of them
        // is in the bar at a time.
        connect(m_cancelEditItem, &BarButtonItem::triggered, this,
                &LibraryViewController::handleEditTableView);
        navigationItem()->setLeftBarButtonItem(m_editItem);
    }
}

void LibraryViewController::buildBookList()
{
    m_listAudioBooks.clear();
    const QList<Libs *> rows = ModelDataCenter().fetDataFromLibs(m_managedObjectContext);
    for (const Libs *row : rows) {
        // Keys are positions in a catalogue: after a switch to another catalogue the same key can name
        // another book, which is then not this row's.
        const std::optional<AudiobookInfo> book =
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), row->key());
        // A row needs both its key and its title to match the catalogue entry. If its key now
        // belongs to a book with another title, or to none, the record is built from the stored
        // rows.
        const bool same = book && text(*book, "name") == row->namealbum();
        m_listAudioBooks.append(
            LibraryItem::forBook(same ? *book : bookFromRow(row, m_managedObjectContext)));
    }
}

void LibraryViewController::buildFileList()
{
    m_listFile = ModelDataCenter().fetDataFromLibsByFile(m_managedObjectContext);
}

bool LibraryViewController::showsFiles() const
{
    return ui->segmentControl->selectedSegmentIndex() == 1;
}

// Fills m_listAudioBooks for the segment in view, so that rows, search and deletion can use one
// list for both kinds. In the file segment m_listFile keeps the store's rows and the records point
// at them.
void LibraryViewController::rebuildShownList()
{
    if (showsFiles()) {
        buildFileList();
        m_listAudioBooks.clear();
        for (Libs *row : std::as_const(m_listFile))
            m_listAudioBooks.append(LibraryItem::forFile(row));
    } else {
        buildBookList();
    }
}

void LibraryViewController::switchChanged()
{
    // Comes first because searchTableView looks through m_listAudioBooks, and the reload below
    // draws from whichever list results.
    rebuildShownList();
    // Results found in the other segment, or in an older list, would stand for rows that are not shown.
    if (m_search.isSearchOn() && !ui->searchBar->text().isEmpty())
        searchTableView();
    else
        m_search.results().clear();
    ui->tableview->reloadData();
}

void LibraryViewController::viewWillAppear(bool)
{
    // Runs on each appearance, so books added or removed while another screen was in front show
    // up, and a search in progress is done again on the new list.
    switchChanged();
    // The keyboard comes only when the user taps the search field, not when the window gains focus.
    if (!ui->searchBar->isEditing())
        view()->setFocus(Qt::OtherFocusReason);
}

bool LibraryViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

bool LibraryViewController::showsNoResults() const
{
    return m_search.showsNoResults();
}

// Maps a shown row to its record: the matches while a search has any, else the full list. A row
// beyond the end gives an empty book record, not a crash, because value returns a default.
LibraryItem LibraryViewController::activeRecord(int row) const
{
    if (m_search.isSearchOn() && !m_search.results().isEmpty())
        return m_search.results().value(row);
    return m_listAudioBooks.value(row);
}

int LibraryViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    return m_search.numberOfRows(m_listAudioBooks.size());
}

int LibraryViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return LibraryTableViewCell::rowHeight;
}

TableViewCell *LibraryViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                     const IndexPath &indexPath)
{
    // The cast relies on this table using the identifier for LibraryTableViewCell alone.
    auto *cell = static_cast<LibraryTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(LibraryTableViewCell::reuseIdentifier));
    if (!cell) {
        cell = new LibraryTableViewCell;
        // Connected once, when the cell is made, since a reused cell would otherwise call
        // playAudio several times for one tap. The row is read from the tag at the tap, because
        // the cell may by then show another row than at first.
        connect(cell->playFile(), &QPushButton::clicked, this,
                [this, cell] { playAudio(cell->playFile()->property("tag").toInt()); });
        connect(cell->addToPlaylist(), &QPushButton::clicked, this,
                [this, cell] { addToPlayList(cell->addToPlaylist()->property("tag").toInt()); });
    }
    setTableWithCell(cell, indexPath.row);
    return cell;
}

// Works out the share of the whole book heard so far, from each track's path and length; empty
// when resuming is turned off, which hides the label. The two lists must stay in step: an entry in
// one and the entry at the same position in the other describe the same track.
QString LibraryViewController::heardText(const AudiobookInfo &book)
{
    if (!ResumeStore::isEnabled())
        return {};
    // The tracks' own lengths ("mm:ss" in the catalogue), and their places under the book's folder.
    QStringList paths;
    QList<double> lengths;
    const QVariantMap elements = book.value(QStringLiteral("elements")).toMap();
    for (int i = 0; i < elements.size(); ++i) {
        const QVariantMap song = elements.value(QStringLiteral("song%1").arg(i)).toMap();
        const QStringList parts = song.value(QStringLiteral("time")).toString().split(QLatin1Char(':'));
        // Each part moves the sum up by a factor of 60, so both forms work: "05:30" gives 5 * 60 +
        // 30 = 330 seconds and "1:02:03" gives (1 * 60 + 2) * 60 + 3 = 3723. A missing or
        // unreadable time counts as 0.
        double seconds = 0;
        for (const QString &part : parts)
            seconds = seconds * 60 + part.toDouble();
        paths << Common::localPathOfTrack(text(book, "folderdown"), song.value(QStringLiteral("url")).toString());
        lengths << seconds;
    }
    const double share = ResumeStore::shared().heardFraction(paths, lengths);
    // The share is a fraction of one, rounded to a whole percent: 0.374 reads "Heard: 37%".
    return QStringLiteral("Heard: %1%").arg(qRound(share * 100));
}

// Puts a row's record into a cell that may have shown another one. Both branches set the picture,
// the four texts, the selection style and the heard label, since whatever one left out would stay
// from the earlier row.
void LibraryViewController::setTableWithCell(LibraryTableViewCell *cell, int row)
{
    if (showsNoResults()) {
        cell->showAsNoResults(row);
        return;
    }
    cell->showAsRecord();
    const LibraryItem record = activeRecord(row);
    if (record.isFile) {
        // The record's pointer turns null if the library row object is destroyed, so each text
        // below falls back to an empty one.
        const Libs *file = record.file;
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        cell->cover_small()->setPixmap(Images::named(QStringLiteral("mp3.png")));
        cell->cover_small()->setAccessibleName(tr("Audio file"));
        cell->titleAudio()->setText(file ? file->namefile() : QString());
        cell->author()->setText(QStringLiteral("Album: %1").arg(file ? file->namealbum() : QString()));
        cell->numberTracks()->setText(QStringLiteral("Author: %1").arg(file ? file->author() : QString()));
        cell->size()->setText(QStringLiteral("Size: %1 MB").arg(file ? file->size() : QString()));
        cell->setHeardText(QString());
    } else {
        const AudiobookInfo &book = record.book;
        cell->setSelectionStyle(TableViewCell::SelectionStyle::Gray);
        cell->cover_small()->setPixmap(CoverImages::coverImageNamed(text(book, "cover")));
        cell->cover_small()->setAccessibleName(tr("Cover of %1").arg(text(book, "name")));
        cell->titleAudio()->setText(text(book, "name"));
        cell->author()->setText(QStringLiteral("Author: %1").arg(text(book, "author")));
        cell->numberTracks()->setText(QStringLiteral("Tracks: %1").arg(text(book, "number")));
        cell->size()->setText(QStringLiteral("Size: %1 MB").arg(text(book, "size")));
        cell->setHeardText(heardText(book));
    }
    // Called after the title is set, because the size is measured on the label's text.
    LibraryTableViewCell::shrinkFontToFit(cell->titleAudio(), titlePointSize);
    // The row's icon buttons name what they act on, for a screen reader.
    cell->playFile()->setAccessibleName(tr("Play %1").arg(cell->titleAudio()->text()));
    // The tag is the row as shown, an index into the matches during a search and into the full
    // list otherwise; activeRecord resolves it the same way.
    cell->playFile()->setProperty("tag", row);
    cell->addToPlaylist()->setProperty("tag", row);
    const bool editing = ui->tableview->isEditing();
    // Rows dim one after another down the list: row 0 takes 300 ms, row 1 600 ms and row 3 1200
    // ms. The call must follow showAsRecord, as it sets the buttons' enabled state again from the
    // editing mode.
    cell->fadeButtonsForEditing(editing, editFadeStepMs * (row + 1));
}

// Opens the detail screen for a book. File rows and the rows of an empty search have nothing to
// open, so a tap on them does nothing.
void LibraryViewController::tableViewDidSelectRowAtIndexPath(TableView *tableView, const IndexPath &indexPath)
{
    const auto *cell = static_cast<LibraryTableViewCell *>(tableView->cellForRowAtIndexPath(indexPath));
    if (showsFiles() || !cell || cell->isNoResultsRow())
        return;
    // The book is passed through AppDelegate, so it is stored before the detail screen is made.
    AppDelegate::shared()->setCoverAudioBookDetail(activeRecord(indexPath.row).book);
    if (navigationController())
        navigationController()->pushViewController(new LibraryDetailViewController, true);
    tableView->deselectRowAtIndexPath(indexPath, false);
}

// Starts the player that suits the record: a file plays by its path, a book through its play-all
// list. In both cases the shared values are set before the player is made.
void LibraryViewController::playAudio(int tag)
{
    const LibraryItem record = activeRecord(tag);
    if (record.isFile) {
        if (!record.file)
            return;
        AppDelegate::shared()->setUrFileAny(record.file->path());
        Singleton::sharedVars()->setDicSongPassed(record.file);
        auto *player = new Playasonginlibs;
        player->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
        presentPlayer(player);
        return;
    }
    // The list is built on the first play of a book and found in the store on later ones. When it
    // cannot be saved no player opens, since it would be given the key of a list that is not
    // there.
    if (!LibraryTracks::ensurePlayAllList(m_managedObjectContext, record.book)) {
        StoreFailureAlert::show();
        return;
    }
    AppDelegate::shared()->setKeyPlaylistPass(text(record.book, "key"));
    auto *player = new PlaySongInPlaylist;
    player->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentPlayer(player);
}

void LibraryViewController::presentPlayer(ViewController *player)
{
    // A player sheet closing does not make this screen appear again, yet it has moved the "Heard" shares.
    connect(player, &QObject::destroyed, this, [this] {
        if (isViewLoaded())
            ui->tableview->reloadData();
    });
    presentModalViewController(player, true);
}

void LibraryViewController::addToPlayList(int tag)
{
    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();
    // Kept in a member because the sheet answers later with a button index, which
    // actionSheetClickedButtonAtIndex resolves against this same list.
    m_listPlaylist = ModelDataCenter().fetDataFromPlayList(m_managedObjectContext);
    auto *cell = static_cast<LibraryTableViewCell *>(ui->tableview->cellForRowAtIndexPath({0, tag}));
    // The sheet points at the row's add button, or at the table when the row has no cell at the
    // moment.
    QWidget *anchor = cell ? static_cast<QWidget *>(cell->addToPlaylist()) : ui->tableview;
    m_actionSheet = PlaylistChooser::open(QStringLiteral("Please choosen playlist"), m_listPlaylist, this,
                                          anchor, anchor->rect());
    // The sheet carries the row, so the answer finds its record without a further member.
    m_actionSheet->setTag(tag);
}

void LibraryViewController::actionSheetClickedButtonAtIndex(ActionSheet *actionSheet, int buttonIndex)
{
    // Null when the answer names no playlist, in which case nothing is added.
    Playlist *playlist = PlaylistChooser::chosenPlaylist(actionSheet, buttonIndex, m_listPlaylist);
    if (!playlist)
        return;
    const LibraryItem record = activeRecord(actionSheet->tag());
    if (record.isFile) {
        if (record.file)
            PlaylistChooser::addFile(m_managedObjectContext, record.file, playlist->name());
    } else {
        PlaylistChooser::addBook(m_managedObjectContext, record.book, playlist->name());
    }
}

// During a search the rows follow the matches, while deletion indexes the full list: match 0 may
// be record 5. Editing is therefore off until the search ends.
bool LibraryViewController::tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &)
{
    return !m_search.isSearchOn();
}

// Deletes a record in two steps: its library row first, then, for a book, its track rows. A
// failure in the first step leaves the list as it was; one in the second still removes the row
// from the display and shows the alert.
void LibraryViewController::tableViewCommitEditingStyle(TableView *, EditingStyle style,
                                                        const IndexPath &indexPath)
{
    if (style != EditingStyle::Delete || m_search.isSearchOn())
        return;
    // A copy, because rebuildShownList clears the list. A book's name comes from the copied map,
    // so it can still be used to find the track rows once the library row is deleted.
    const LibraryItem record = m_listAudioBooks.value(indexPath.row);
    ModelDataCenter center;
    const bool removed = center.deleteLibsByIdWithKey(record.key(), m_managedObjectContext);
    if (!removed) {
        // The row stays on the display, so the list keeps its record too and the rows below keep theirs; so
        // does the store keep the book's track rows.
        showMessage(2);
        return;
    }
    // A file has no track rows of its own to remove, so the second deletion is skipped for it.
    const bool tracksRemoved =
        record.isFile || center.deleteLibsDetailByKeyLibs(record.name(), m_managedObjectContext);
    rebuildShownList();
    // Does the table reload as well, after the picture of the old row is taken.
    fadeOutRow(indexPath);
    if (!tracksRemoved)
        showMessage(2);
}

void LibraryViewController::fadeOutRow(const IndexPath &indexPath)
{
    // The table has no row animations of its own: a picture of the row fades over the redrawn list.
    TableViewCell *cell = ui->tableview->cellForRowAtIndexPath(indexPath);
    if (cell) {
        auto *ghost = new QLabel(ui->tableview->viewport());
        ghost->setObjectName(QStringLiteral("deletedRow"));
        // A picture only: presses go to the rows under it.
        ghost->setAttribute(Qt::WA_TransparentForMouseEvents);
        // Taken before reloadData, while the cell still shows the deleted record.
        ghost->setPixmap(cell->grab());
        ghost->setGeometry(cell->geometry());
        auto *effect = new QGraphicsOpacityEffect(ghost);
        ghost->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", ghost);
        fade->setDuration(rowFadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // The effect and the animation are children of the label, so deleting it frees all three.
        connect(fade, &QPropertyAnimation::finished, ghost, &QObject::deleteLater);
        ui->tableview->reloadData();
        ghost->show();
        ghost->raise();
        fade->start();
        return;
    }
    // Without a cell there is no picture to fade, but the table must still drop the row.
    ui->tableview->reloadData();
}

void LibraryViewController::showMessage(int code)
{
    // Code 2 is the one that shows the alert; other codes do nothing.
    if (code != 2)
        return;
    PlaylistChooser::showAlert(QStringLiteral("Cannot delete"));
}

void LibraryViewController::handleEditTableView()
{
    if (!ui->tableview->isEditing()) {
        ui->tableview->setEditing(true, true);
        // Reloaded after the mode changes, because setTableWithCell reads the editing state to dim
        // the buttons and disable them.
        ui->tableview->reloadData();
        if (m_cancelEditItem)
            navigationItem()->setLeftBarButtonItem(m_cancelEditItem);
        return;
    }
    leaveEditMode();
}

void LibraryViewController::leaveEditMode()
{
    ui->tableview->setEditing(false, true);
    ui->tableview->reloadData();
    if (m_editItem)
        navigationItem()->setLeftBarButtonItem(m_editItem);
}

// Fills the results with the records whose name contains the text, ignoring case, in list order.
// It only collects; redrawing is left to the caller. A record without a name never matches, while
// an empty search text matches every named one, so switchChanged checks for text before calling.
void LibraryViewController::searchTableView()
{
    m_search.results().clear();
    if (m_listAudioBooks.isEmpty())
        return;
    const QString searchText = ui->searchBar->text();
    for (const LibraryItem &record : std::as_const(m_listAudioBooks)) {
        const QString name = record.name();
        if (!name.isEmpty() && name.contains(searchText, Qt::CaseInsensitive))
            m_search.results().append(record);
    }
}

void LibraryViewController::searchBarTextDidBeginEditing(SearchBar *searchBar)
{
    // Edit mode ends before the search starts, as rows cannot be edited during a search. The Edit
    // button then stays disabled until searchBarCancelButtonClicked turns it on again.
    if (ui->tableview->isEditing())
        leaveEditMode();
    m_search.beginEditing(searchBar, ui->tableview);
    if (m_editItem)
        m_editItem->setEnabled(false);
}

void LibraryViewController::searchBarTextDidChange(SearchBar *, const QString &searchText)
{
    // The search is passed as a callback, so m_search decides when to run it while this class
    // supplies the records to look through.
    m_search.textChanged(searchText, ui->tableview, [this] { searchTableView(); });
}

void LibraryViewController::searchBarSearchButtonClicked(SearchBar *)
{
    searchTableView();
}

bool LibraryViewController::searchBarShouldEndEditing(SearchBar *searchBar)
{
    return m_search.shouldEndEditing(searchBar);
}

void LibraryViewController::searchBarCancelButtonClicked(SearchBar *searchBar)
{
    m_search.cancel(searchBar, ui->tableview);
    if (m_editItem)
        m_editItem->setEnabled(true);
}
