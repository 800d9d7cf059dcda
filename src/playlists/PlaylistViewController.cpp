/*
 * Lists the stored playlists, filters them by name, creates and deletes them, and opens one on a
 * tap. m_listPlaylist holds the last fetch and m_search the matches of a search; playlistAtRow
 * chooses between them, so drawing, editing, deleting and tapping agree on what a row stands for.
 * A change goes to the store first, then the list is fetched again and the table reloaded. The
 * left button has to stay in step with the table's edit mode and with whether the list is empty.
 * Creating runs through an alert whose two fields are held in members until a button is clicked.
 */
#include "PlaylistViewController.h"

#include "PlaylistDetailViewController.h"
#include "PlaylistTableViewCell.h"
#include "app/AppDelegate.h"
#include "app/BuildSettings.h"
#include "app/RotationRule.h"
#include "app/StoreFailureAlert.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SwipeToDeleteGesture.h"
#include "store/ModelDataCenter.h"
#include "store/Playlist.h"
#include "app/NoResultsRow.h"
#include "ui_PlaylistViewController.h"

#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>

namespace {

const QString alertTitle = QStringLiteral("Tellaro Audiobooks HD");
constexpr int dialogFontSize = 14;
constexpr int smallestDialogFontSize = 9;

QFont dialogFieldFont(int pixelSize)
{
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

PlaylistViewController::PlaylistViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::PlaylistViewController>())
{
    setTitle(QStringLiteral("Playlist"));
    tabBarItem()->setImage(Images::named(QStringLiteral("playlist")));
}

// Defined here, where the generated ui class is complete: the header only declares it, and
// unique_ptr needs the full type to delete it.
PlaylistViewController::~PlaylistViewController() = default;

void PlaylistViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

// Null until loadView has filled the ui pointers.
TableView *PlaylistViewController::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}

SearchBar *PlaylistViewController::searchBar() const
{
    return isViewLoaded() ? ui->searchBar : nullptr;
}

void PlaylistViewController::viewDidLoad()
{
    m_bannerView =
        AdBannerView::presentIn(this, QRect(0, 88, 768, 90), QString::fromLatin1(BuildSettings::adUnitId));

    // A context set before the view loads is kept. The choice has to be made before
    // fetchPlaylists, which reads through it.
    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();
    fetchPlaylists();
    showEditButtonForList();

    auto *add = new BarButtonItem(BarButtonItem::SystemItem::Add);
    connect(add, &BarButtonItem::triggered, this, &PlaylistViewController::handleAddTableView);
    navigationItem()->setRightBarButtonItem(add);

    m_search.results().clear();
    m_search.setSearchOn(false);

    ui->searchBar->setDelegate(this);
    // The search field takes the keyboard only when tapped, as on a tablet: not as the window's first field,
    // and not from a dialog that closes.
    ui->searchBar->textField()->setFocusPolicy(Qt::ClickFocus);
    ui->searchBar->setPlaceholder(tr("Search playlists"));
    // The banner lies over the top of the list; the first row starts below it.
    ui->tableview->setContentInsetTop(90);
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    new SwipeToDeleteGesture(ui->tableview, this);
}

void PlaylistViewController::viewWillAppear(bool)
{
    // Songs may have been added or removed elsewhere: the counts are taken again as rows are drawn.
    ui->tableview->reloadData();
}

void PlaylistViewController::viewDidAppear(bool)
{
    // The navigation bar places its buttons only while it is on screen; a tab shown for the first time got
    // them before that.
    navigationItem()->setTitle(title());
}

bool PlaylistViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

// Replaces m_listPlaylist only. The search results keep pointers of their own, which is why a
// deletion takes its row out of them separately.
void PlaylistViewController::fetchPlaylists()
{
    m_listPlaylist = ModelDataCenter().fetDataFromPlayList(m_managedObjectContext);
}

// Takes a newly made item, or null to leave the place empty.
void PlaylistViewController::setLeftButton(BarButtonItem *item)
{
    BarButtonItem *old = navigationItem()->leftBarButtonItem();
    navigationItem()->setLeftBarButtonItem(item);
    // The old button may be the one whose press got us here.
    if (old && old != item)
        old->deleteLater();
}

BarButtonItem *PlaylistViewController::makeEditButton()
{
    auto *edit = new BarButtonItem(BarButtonItem::SystemItem::Edit);
    connect(edit, &BarButtonItem::triggered, this, &PlaylistViewController::handleEditTableView);
    return edit;
}

BarButtonItem *PlaylistViewController::makeEditingDoneButton()
{
    // The cancel button in the highlighted style.
    auto *done = new BarButtonItem(QStringLiteral("Cancel"), BarButtonItem::Style::Done);
    // The same handler as for the Edit button: it goes by the table's current mode, not by which
    // button was pressed.
    connect(done, &BarButtonItem::triggered, this, &PlaylistViewController::handleEditTableView);
    return done;
}

void PlaylistViewController::showEditButtonForList()
{
    setLeftButton(m_listPlaylist.isEmpty() ? nullptr : makeEditButton());
}

bool PlaylistViewController::showsNoResults() const
{
    return m_search.showsNoResults();
}

// Null stands for "no playlist here": a placeholder row, or a row past the end, for which
// QList::value gives the default instead of failing. The callers test for it before they use the
// row.
Playlist *PlaylistViewController::playlistAtRow(int row) const
{
    if (showsNoResults())
        return nullptr;
    const QList<Playlist *> &rows = m_search.isSearchOn() ? m_search.results() : m_listPlaylist;
    return rows.value(row, nullptr);
}

int PlaylistViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    return m_search.numberOfRows(m_listPlaylist.size());
}

int PlaylistViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return PlaylistTableViewCell::rowHeight;
}

TableViewCell *PlaylistViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                      const IndexPath &indexPath)
{
    auto *cell = static_cast<PlaylistTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(PlaylistTableViewCell::reuseIdentifier));
    if (!cell)
        cell = new PlaylistTableViewCell;

    Playlist *playlist = playlistAtRow(indexPath.row);
    // A row without a playlist becomes a placeholder: its parts are hidden and it does not light
    // up when tapped.
    if (!playlist) {
        cell->setPlaylistPartsVisible(false);
        NoResultsRow::show(cell->noResultsLabel(), indexPath.row);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        return cell;
    }
    // A reused cell may come from a placeholder row, so the label, the parts and the selection
    // style are all set back. On a new cell the getter makes the label first, so there is always
    // one to hide.
    cell->noResultsLabel()->hide();
    cell->setPlaylistPartsVisible(true);
    cell->setSelectionStyle(TableViewCell::SelectionStyle::Gray);
    cell->namePlaylist()->setText(playlist->name());
    cell->descriptionPlaylist()->setText(playlist->des());
    // Counted by a store query on the playlist's name each time the row is filled, which is why
    // viewWillAppear needs no more than a reload.
    const int tracks =
        int(ModelDataCenter().fetchedSongWithName(playlist->name(), m_managedObjectContext).size());
    cell->numberSongInPlaylist()->setText(QStringLiteral("Tracks: %1").arg(tracks));
    return cell;
}

bool PlaylistViewController::tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &indexPath)
{
    // The placeholder rows of an empty search stand for no playlist.
    return playlistAtRow(indexPath.row) != nullptr;
}

void PlaylistViewController::tableViewCommitEditingStyle(TableView *tableView, EditingStyle style,
                                                         const IndexPath &indexPath)
{
    if (style != EditingStyle::Delete)
        return;
    Playlist *playlist = playlistAtRow(indexPath.row);
    if (!playlist)
        return;
    // Taken before the deletion, because both the store call and the filtering of the search
    // results go by the ID.
    const ManagedObjectID id = playlist->objectID();
    // On failure the method ends before either list is touched, so the row stays where it was.
    if (!ModelDataCenter().deletePlayListById(id, m_managedObjectContext)) {
        StoreFailureAlert::show();
        return;
    }
    fetchPlaylists();
    // A fresh fetch does not reach the search results, so the deleted playlist would still have a
    // row there.
    if (m_search.isSearchOn())
        m_search.results().removeIf([&id](const Playlist *p) { return p->objectID() == id; });

    if (m_listPlaylist.isEmpty()) {
        // Nothing is left to edit, and no button would lead out of edit mode.
        tableView->setEditing(false, true);
        setLeftButton(nullptr);
    } else if (!tableView->isEditing()) {
        // A swipe can delete outside edit mode, and then the Edit button is shown. In edit mode
        // the Cancel button stays, since the user is still editing.
        setLeftButton(makeEditButton());
    }
    tableView->reloadData();
}

void PlaylistViewController::tableViewDidSelectRowAtIndexPath(TableView *tableView,
                                                              const IndexPath &indexPath)
{
    Playlist *playlist = playlistAtRow(indexPath.row);
    if (!playlist)
        return;
    // The detail screen picks its list by this key when it loads, so the key is set before that
    // screen is made and pushed.
    AppDelegate::shared()->setKeyPlaylistPass(playlist->name());
    if (navigationController())
        navigationController()->pushViewController(new PlaylistDetailViewController, true);
    tableView->deselectRowAtIndexPath(indexPath, true);
}

void PlaylistViewController::handleAddTableView()
{
    // createPlaylist puts the Edit button back without looking at the table's mode, so editing has
    // to be over before the dialog opens.
    if (ui->tableview->isEditing()) {
        ui->tableview->setEditing(false, true);
        setLeftButton(makeEditButton());
        ui->tableview->reloadData();
    }
    showCallDialogCreate();
}

void PlaylistViewController::handleEditTableView()
{
    if (!ui->tableview->isEditing()) {
        ui->tableview->setEditing(true, true);
        setLeftButton(makeEditingDoneButton());
    } else {
        ui->tableview->setEditing(false, false);
        setLeftButton(makeEditButton());
    }
    ui->tableview->reloadData();
}

QLineEdit *PlaylistViewController::makeDialogField(QWidget *parent, int y, const QString &placeholder)
{
    auto *field = new QLineEdit(parent);
    field->setGeometry(10, y, 263, 37);
    field->setPlaceholderText(placeholder);
    field->setFrame(false);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { border: none; border-image: url(:/images/bg_emailtxt.png);"
                       " color: black; }"));
    field->setFont(dialogFieldFont(dialogFontSize));
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setTextMargins(5, 0, 0, 0);
    // The text shrinks to fit the field, down to a smallest size, before it scrolls.
    connect(field, &QLineEdit::textChanged, field, [field](const QString &text) {
        // The width left for text: with a contents width of 263 this is 263 - 5 - 8 = 250 pixels.
        const int room = field->contentsRect().width() - field->textMargins().left() - 8;
        // Each change starts again from the full size, so the text grows back when it is
        // shortened. The loop takes at most five steps, from 14 down to 9, and stops at the first
        // size that fits.
        int size = dialogFontSize;
        while (size > smallestDialogFontSize &&
               QFontMetrics(dialogFieldFont(size)).horizontalAdvance(text) > room)
            --size;
        field->setFont(dialogFieldFont(size));
    });
    // A child added to a parent that is already on screen stays hidden until it is shown.
    field->show();
    return field;
}

void PlaylistViewController::showCallDialogCreate()
{
    // The line breaks of the message leave room for the two fields laid over it.
    auto *alert = new AlertView(alertTitle, QStringLiteral("Create new playlist\n\n\n\n\n"), this,
                                QStringLiteral("Cancel"), {QStringLiteral("Create")});
    alert->show();
    // The fields go into the alert's box when a child of that name is found, and otherwise
    // straight onto the alert.
    QWidget *box = alert->findChild<QWidget *>(QStringLiteral("alertBox"));
    QWidget *fieldParent = box ? box : alert;
    // The name field goes at y 80, or just below the message's first line when the alert's title and message
    // take more room than that.
    int nameY = 80;
    if (auto *message = alert->findChild<QLabel *>(QStringLiteral("alertMessage"))) {
        // The label's top is converted to the coordinates of the widget that will hold the fields,
        // then one line height is added. mapTo needs that widget to be an ancestor of the label.
        const int firstLineBottom =
            message->mapTo(fieldParent, QPoint(0, 0)).y() + message->fontMetrics().height();
        // A first line ending at 70 gives 76, so 80 stands; one ending at 90 gives 96, and the
        // description field then goes to 136.
        nameY = qMax(nameY, firstLineBottom + 6);
    }
    m_txtNamePlaylist = makeDialogField(fieldParent, nameY, QStringLiteral("Please enter name playlist"));
    m_txtDesPlaylist =
        makeDialogField(fieldParent, nameY + 40, QStringLiteral("Please enter description playlist"));
    connect(m_txtNamePlaylist, &QLineEdit::returnPressed, m_txtDesPlaylist, [this] {
        if (m_txtDesPlaylist)
            m_txtDesPlaylist->setFocus();
    });
    // Return in the second field counts as a press on button 1, the index that
    // alertViewClickedButtonAtIndex takes for Create.
    connect(m_txtDesPlaylist, &QLineEdit::returnPressed, alert,
            [alert] { alert->dismissWithClickedButtonIndex(1, true); });
    // The name comes first: the keyboard starts there and Return moves on to the description.
    m_txtNamePlaylist->setFocus();
    // Kept so that the click handler can tell this dialog from another alert.
    m_createDialog = alert;
}

void PlaylistViewController::alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
{
    if (alertView != m_createDialog)
        return;
    // The texts are copied out while the fields are still known; the members are cleared just
    // below. A field that is already gone counts as empty.
    const QString name = m_txtNamePlaylist ? m_txtNamePlaylist->text() : QString();
    const QString description = m_txtDesPlaylist ? m_txtDesPlaylist->text() : QString();
    // Cleared before createPlaylist runs, as that may put up an alert of its own.
    m_createDialog.clear();
    m_txtNamePlaylist.clear();
    m_txtDesPlaylist.clear();
    if (buttonIndex == 1)
        createPlaylist(name, description);
}

void PlaylistViewController::createPlaylist(const QString &name, const QString &description)
{
    // Both texts are required. They are not trimmed, so a field holding only spaces counts as
    // filled in.
    if (name.isEmpty() || description.isEmpty()) {
        showMessage(MissingInformation);
        return;
    }
    if (!ModelDataCenter().insertPlayListWithManagedObjectForTableLib(m_managedObjectContext, name,
                                                                      description, QStringLiteral("0"))) {
        showMessage(CannotCreate);
        return;
    }
    fetchPlaylists();
    // An empty list has no Edit button, so the first playlist created has to bring it in.
    if (!m_listPlaylist.isEmpty())
        setLeftButton(makeEditButton());
    ui->tableview->reloadData();
}

// The alert gets null where the create dialog gets this screen, as there is no answer to handle.
void PlaylistViewController::showMessage(int kind)
{
    const QString message = kind == MissingInformation
                                ? QStringLiteral("Please enter all required infomation")
                                : QStringLiteral("Cannot create playlist");
    (new AlertView(alertTitle, message, nullptr, QStringLiteral("OK")))->show();
}

// Fills the results and leaves the reload to the caller. Old matches are dropped first, so an
// empty text ends with no results. A match is a part of the name in either case: "jazz" finds
// "Late Jazz". The matches keep the order of the full list and point to the same playlists.
void PlaylistViewController::searchTableView()
{
    m_search.results().clear();
    const QString text = ui->searchBar->text();
    if (text.isEmpty())
        return;
    for (Playlist *playlist : std::as_const(m_listPlaylist)) {
        const QString name = playlist->name();
        if (!name.isEmpty() && name.contains(text, Qt::CaseInsensitive))
            m_search.results().append(playlist);
    }
}

void PlaylistViewController::searchBarTextDidBeginEditing(SearchBar *searchBar)
{
    m_search.beginEditing(searchBar, ui->tableview);
}

void PlaylistViewController::searchBarTextDidChange(SearchBar *, const QString &text)
{
    // The filter is passed as a callback, so m_search decides when it runs and this class only
    // knows how to match.
    m_search.textChanged(text, ui->tableview, [this] { searchTableView(); });
}

void PlaylistViewController::searchBarSearchButtonClicked(SearchBar *)
{
    // The filter runs before the reload, because the table reads its rows from the results.
    searchTableView();
    ui->tableview->reloadData();
}

bool PlaylistViewController::searchBarShouldEndEditing(SearchBar *searchBar)
{
    return m_search.shouldEndEditing(searchBar);
}

void PlaylistViewController::searchBarCancelButtonClicked(SearchBar *searchBar)
{
    m_search.cancel(searchBar, ui->tableview);
}
