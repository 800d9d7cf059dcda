/*
 * Shows one catalogue book: its details at the top, its tracks as table rows below. The book's
 * record comes from the AppDelegate when the view loads, and the labels, the rows and the actions
 * all read that record. Playing and downloading first ask Connectivity for leave. A player or the
 * description screen then gets its data through the AppDelegate or the Singleton, set before that
 * screen is made, while a download goes to the AppDelegate's queue as a record. A cover that
 * arrives or a download that is recorded later refreshes the details in place.
 */
#include "OnlineAudioBookDetailViewController.h"

#include "OnlineDetailTableViewCell.h"
#include "ReadmoreViewController.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/Connectivity.h"
#include "app/RotationRule.h"
#include "app/Singleton.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/CoverImages.h"
#include "catalogue/StoredBook.h"
#include "downloads/DownloadEngine.h"
#include "platform/kit/Application.h"
#include "platform/kit/Images.h"
#include "player/PlayStreamASong.h"
#include "player/StreamingPlayerViewController.h"
#include "store/Libs.h"
#include "store/ModelDataCenter.h"
#include "ui_OnlineAudioBookDetailViewController.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QTimer>

namespace {

// How long a tapped button's caption stays green before handleHideColor turns it black again.
constexpr int captionFlashMilliseconds = 300;
// Counted in QString characters: a description of 199 hides the "read more" button, one of 200
// shows it.
constexpr int readmoreThreshold = 200;

// Whether the library holds the book: a row with its key and its name, since a key is a position in a
// catalogue and names another book in another catalogue.
bool libraryHolds(const AudiobookInfo &book, ManagedObjectContext *context)
{
    // The fetched row's key is compared again, so the answer does not depend on how the fetch
    // matches keys. A missing row counts as not held.
    const QString key = book.value(QStringLiteral("key")).toString();
    const Libs *row = ModelDataCenter().fetchedObjectWithKeyString(key, context);
    return row && row->key() == key && row->namealbum() == book.value(QStringLiteral("name")).toString();
}

// Asked when the same title is already held; a clash with another title takes its text from
// StoredBook::replacesMessage instead.
const QString alreadyExistsMessage =
    QStringLiteral("This Audiobook already exists in your library. Do you want to download this audiobook "
                   "again? If you download "
                   "it again, in your library, audiobooks files will be duplicate.");

// A field as text. A missing key, or a value that has no text form such as a nested map, gives an
// empty string, so callers need no check of their own.
QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

} // namespace

// Paired by position with the values in makeDownloadFileInfo: a key added, removed or moved here
// needs the same change there, or fields end up under the wrong names.
const QStringList OnlineAudioBookDetailViewController::downloadFileInfoKeys = {
    QStringLiteral("keyAlbum"), QStringLiteral("authorAlbum"), QStringLiteral("nameAlbum"),
    QStringLiteral("time"),     QStringLiteral("name"),        QStringLiteral("url"),
    QStringLiteral("size"),     QStringLiteral("cover"),       QStringLiteral("folderdown"),
    QStringLiteral("isFile"),   QStringLiteral("elements"),
};

// Wraps a single track as a book of one song, so that it can go through the same queueDownload as
// a whole book. The track is filed as "song0" whatever its row: the one at row 5 is still "song0"
// in its own record.
DownloadFileInfo OnlineAudioBookDetailViewController::makeDownloadFileInfo(const AudiobookInfo &book,
                                                                           const SongInfo &track)
{
    // In the order of downloadFileInfoKeys. The book's name goes under "nameAlbum" and the track's
    // under "name"; the cover is the book's, while time, url and size are the track's.
    const QVariantList values = {
        text(book, "key"),
        text(book, "author"),
        text(book, "name"),
        text(track, "time"),
        text(track, "name"),
        text(track, "url"),
        text(track, "size"),
        text(book, "cover"),
        QStringLiteral("files"),
        QStringLiteral("1"),
        QVariantMap{{QStringLiteral("song0"), track}},
    };
    DownloadFileInfo info;
    // The key list sets the count, so the value list must be at least as long.
    for (qsizetype i = 0; i < downloadFileInfoKeys.size(); ++i)
        info.insert(downloadFileInfoKeys.at(i), values.at(i));
    return info;
}

// Only the holder of the widgets is made here; the widgets themselves come with loadView, and the
// accessors below that return them directly need the view loaded first.
OnlineAudioBookDetailViewController::OnlineAudioBookDetailViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::OnlineAudioBookDetailViewController>())
{
}

OnlineAudioBookDetailViewController::~OnlineAudioBookDetailViewController() = default;

// The filter goes on the root view so that its resizes reach eventFilter, which sizes the track
// list.
void OnlineAudioBookDetailViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    view->installEventFilter(this);
    setView(view);
}

// Null until the view is loaded, unlike the other accessors, so it can be asked at any time.
TableView *OnlineAudioBookDetailViewController::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}
QLabel *OnlineAudioBookDetailViewController::coverLarge() const
{
    return ui->coverLarge;
}
QLabel *OnlineAudioBookDetailViewController::desAudioBook() const
{
    return ui->desAudioBook;
}
QPushButton *OnlineAudioBookDetailViewController::readmoreButton() const
{
    return ui->readmoreButton;
}
QPushButton *OnlineAudioBookDetailViewController::btnDownlaodAll() const
{
    return ui->btnDownlaodAll;
}
QPushButton *OnlineAudioBookDetailViewController::btnPlayAll() const
{
    return ui->btnPlayAll;
}
QLabel *OnlineAudioBookDetailViewController::lblDownloadAll() const
{
    return ui->lblDownloadAll;
}
QLabel *OnlineAudioBookDetailViewController::lblPlayAll() const
{
    return ui->lblPlayAll;
}

// The record must be in place before the title, the labels and the table are filled, since each of
// them reads it. The table gets its data source and delegate before the reload that asks them for
// rows.
void OnlineAudioBookDetailViewController::viewDidLoad()
{
    // A context set before loading is kept; otherwise the application's is used.
    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();
    m_coverDetail = AppDelegate::shared()->coverAudioBookDetail();
    setTitle(text(m_coverDetail, "name"));

    m_toInterfaceOrientation = Application::shared()->statusBarOrientation();
    setPositionViews(m_toInterfaceOrientation);
    setViewWhenDidload(m_coverDetail);

    ui->btnPlayAll->setIcon(Images::iconNamed(QStringLiteral("playbutton.png")));
    connect(ui->btnPlayAll, &QPushButton::clicked, this, &OnlineAudioBookDetailViewController::playlistSong);
    connect(ui->btnDownlaodAll, &QPushButton::clicked, this,
            &OnlineAudioBookDetailViewController::downloadAll);
    connect(ui->readmoreButton, &QPushButton::clicked, this,
            &OnlineAudioBookDetailViewController::showReadmore);
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    ui->tableview->reloadData();

    // A cover fetched from beside a catalogue at an address, and a download of this book recorded meanwhile,
    // show at once.
    connect(CatalogueChoice::shared(), &CatalogueChoice::coverArrived, this, [this](const QString &name) {
        if (name == text(m_coverDetail, "cover_large"))
            ui->coverLarge->setPixmap(CoverImages::coverImageNamed(name));
    });
    if (AppDelegate::shared()) {
        // Runs for whichever entry was recorded; the library lookup inside decides whether this
        // book's button changes.
        connect(AppDelegate::shared()->downloadEngine(), &DownloadEngine::entryRecorded, this,
                [this] { setViewWhenDidload(m_coverDetail); });
    }
}

// Runs at load and again after each recorded download, so every step has to bear repeating.
void OnlineAudioBookDetailViewController::setViewWhenDidload(const AudiobookInfo &book)
{
    ui->coverLarge->setPixmap(CoverImages::coverImageNamed(text(book, "cover_large")));
    ui->coverLarge->setAccessibleName(tr("Cover of %1").arg(text(book, "name")));
    ui->nameAudiobook->setText(text(book, "name"));
    ui->authorAudioBook->setText(QStringLiteral("Author: %1").arg(text(book, "author")));
    // The count is the record's own "number" field; the table counts the entries of "elements"
    // instead.
    ui->trackAudioBooks->setText(QStringLiteral("Tracks: %1").arg(text(book, "number")));
    ui->sizeAudiobook->setText(QStringLiteral("Size: %1MB").arg(text(book, "size")));
    const QString description = text(book, "description");
    ui->desAudioBook->setText(description);
    const bool long_ = description.size() >= readmoreThreshold;
    ui->readmoreButton->setVisible(long_);
    ui->readmoreButton->setEnabled(long_);

    // The plain icon is set first and replaced only when the library holds the book.
    ui->btnDownlaodAll->setIcon(Images::iconNamed(QStringLiteral("download_button.png")));
    if (libraryHolds(book, m_managedObjectContext)) {
        ui->btnDownlaodAll->setIcon(Images::iconNamed(QStringLiteral("downloaded.png")));
        // Installing an effect makes Qt delete the widget's former one, so repeated calls do not
        // pile effects up.
        auto *effect = new QGraphicsOpacityEffect(ui->btnDownlaodAll);
        effect->setOpacity(0.5);
        ui->btnDownlaodAll->setGraphicsEffect(effect);
    }
}

// Places the parts for a screen 768 wide upright or 1024 on its side. The description is 20
// narrower than the screen (748 or 1004) and keeps its position and height. The "read more" button
// ends 5 short of the right edge: one 100 wide starts at 768 - 105 = 663 upright and at 919 on its
// side.
void OnlineAudioBookDetailViewController::setPositionViews(InterfaceOrientation orientation)
{
    const bool upright = isPortrait(orientation);
    const int width = upright ? 768 : 1024;
    ui->coverLarge->setGeometry(upright ? 10 : 0, 91, 180, 180);
    QRect des = ui->desAudioBook->geometry();
    des.setWidth(upright ? 748 : 1004);
    ui->desAudioBook->setGeometry(des);
    QRect more = ui->readmoreButton->geometry();
    more.moveLeft(width - (more.width() + 5));
    ui->readmoreButton->setGeometry(more);
}

bool OnlineAudioBookDetailViewController::eventFilter(QObject *watched, QEvent *event)
{
    // The track list fills the rest of the screen, whatever its size.
    if (watched == view() && event->type() == QEvent::Resize) {
        const QRect area = view()->rect();
        // The list keeps its top and takes what is left below it: with its top at 300, a view 1024
        // high gives it 724. A view shorter than that top gives 0 rather than a negative height.
        ui->tableview->setGeometry(0, ui->tableview->y(), area.width(),
                                   qMax(0, area.height() - ui->tableview->y()));
    }
    // The resize is only observed here; the base class decides whether it goes on to the view.
    return ViewController::eventFilter(watched, event);
}

// Asks for the current orientation again, since it may have changed since viewDidLoad.
void OnlineAudioBookDetailViewController::viewWillAppear(bool)
{
    setPositionViews(Application::shared()->statusBarOrientation());
}

bool OnlineAudioBookDetailViewController::shouldAutorotateToInterfaceOrientation(
    InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

// Uses the orientation being turned to, not the status bar's, and has the rows built again for it.
void OnlineAudioBookDetailViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation,
                                                                           double)
{
    m_toInterfaceOrientation = orientation;
    setPositionViews(orientation);
    ui->tableview->reloadData();
}

bool OnlineAudioBookDetailViewController::checkNetWork() const
{
    return Connectivity::checkNetWork();
}

bool OnlineAudioBookDetailViewController::is3GNetWork() const
{
    return Connectivity::is3GNetWork();
}

// Tracks are found by key, not by position in the map: a QVariantMap sorts its keys as text, so
// "song10" comes before "song2". A row with no such key, or a record without "elements", gives an
// empty track.
SongInfo OnlineAudioBookDetailViewController::trackAtRow(int row) const
{
    return m_coverDetail.value(QStringLiteral("elements"))
        .toMap()
        .value(QStringLiteral("song%1").arg(row))
        .toMap();
}

// The row count is the number of entries, so the keys must run from "song0" without a gap for
// trackAtRow to reach each of them.
int OnlineAudioBookDetailViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    return int(m_coverDetail.value(QStringLiteral("elements")).toMap().size());
}

int OnlineAudioBookDetailViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return OnlineDetailTableViewCell::rowHeight;
}

TableViewCell *OnlineAudioBookDetailViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                                   const IndexPath &indexPath)
{
    // The cast relies on this identifier being used for this cell type alone.
    auto *cell = static_cast<OnlineDetailTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(OnlineDetailTableViewCell::reuseIdentifier));
    if (!cell) {
        // The buttons are connected once, when the cell is made; connecting on each reuse would
        // run a handler several times per click. A cell moves between rows, so the handlers read
        // the row from the "tag" property at the click instead of capturing it.
        cell = new OnlineDetailTableViewCell;
        connect(cell->tapTitle(), &QPushButton::clicked, this,
                [this, cell] { handleTapGestureTitle(cell->tapTitle()->property("tag").toInt()); });
        connect(cell->playFile(), &QPushButton::clicked, this,
                [this, cell] { playasong(cell->playFile()->property("tag").toInt()); });
        connect(cell->downloadFile(), &QPushButton::clicked, this,
                [this, cell] { downloadasong(cell->downloadFile()->property("tag").toInt()); });
    }
    const SongInfo track = trackAtRow(indexPath.row);
    cell->nameFile()->setText(text(track, "name"));
    cell->timeFile()->setText(QStringLiteral("Time: %1").arg(text(track, "time")));
    cell->sizeFile()->setText(QStringLiteral("Size: %1MB").arg(text(track, "size")));
    // All three buttons need the new row on every reuse, or a click would act on the track the
    // cell showed before.
    for (QWidget *button :
         {static_cast<QWidget *>(cell->tapTitle()), static_cast<QWidget *>(cell->playFile()),
          static_cast<QWidget *>(cell->downloadFile())})
        button->setProperty("tag", indexPath.row);
    // The title's button and the play and download buttons have no text of their own for a screen reader.
    cell->tapTitle()->setAccessibleName(text(track, "name"));
    cell->playFile()->setAccessibleName(tr("Play %1").arg(text(track, "name")));
    cell->downloadFile()->setAccessibleName(tr("Download %1").arg(text(track, "name")));
    return cell;
}

void OnlineAudioBookDetailViewController::tableViewDidSelectRowAtIndexPath(TableView *tableView,
                                                                           const IndexPath &indexPath)
{
    // Selecting a row streams it under the same guard as a tap on its title. The row is deselected
    // afterwards even when the guard refuses.
    streamTrack(indexPath.row, Connectivity::Guard::NetworkOnly);
    tableView->deselectRowAtIndexPath(indexPath, true);
}

void OnlineAudioBookDetailViewController::handleTapGestureTitle(int row)
{
    streamTrack(row, Connectivity::Guard::NetworkOnly);
}

// Stricter than a tap on the title or the row: the play button asks for the guard that refuses
// mobile data.
void OnlineAudioBookDetailViewController::playasong(int row)
{
    streamTrack(row, Connectivity::Guard::RefuseMobileData);
}

// The common path of the three ways to play a track. Nothing is changed when the guard refuses.
// The track, the book's large cover and the lyrics are handed over before the player is created,
// so that it can find them from the start.
void OnlineAudioBookDetailViewController::streamTrack(int row, Connectivity::Guard guard)
{
    if (!Connectivity::allowAction(guard))
        return;
    const SongInfo track = trackAtRow(row);
    AppDelegate::shared()->setUrlSong_PlayAsong(track);
    Singleton::sharedVars()->setLargeImageSong(text(m_coverDetail, "cover_large"));
    Singleton::sharedVars()->setLyricsSong(text(track, "lyrics"));
    auto *player = new PlayStreamASong;
    player->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentModalViewController(player, true);
}

// Queues the track at once, without the question about the library that downloadAll may ask.
void OnlineAudioBookDetailViewController::downloadasong(int row)
{
    if (!Connectivity::allowAction(Connectivity::Guard::RefuseMobileData))
        return;
    AppDelegate::shared()->queueDownload(makeDownloadFileInfo(m_coverDetail, trackAtRow(row)));
}

void OnlineAudioBookDetailViewController::playlistSong()
{
    if (!Connectivity::allowAction(Connectivity::Guard::NetworkOnly))
        return;
    // The whole book is handed over, not one track, and before the player is made.
    Singleton::sharedVars()->setInfoAudioDictionary(m_coverDetail);
    setCaptionColour(ui->lblPlayAll, Qt::green);
    auto *player = new StreamingPlayerViewController;
    player->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentModalViewController(player, true);
    QTimer::singleShot(captionFlashMilliseconds, this, &OnlineAudioBookDetailViewController::handleHideColor);
}

// Queues the book at once only if the library neither holds it nor, by StoredBook, has another
// title in its way. Otherwise it asks first, and the answer comes to
// alertViewClickedButtonAtIndex.
void OnlineAudioBookDetailViewController::downloadAll()
{
    // Started before the guard, so it also runs after a refusal, where it just sets the captions
    // to black again.
    QTimer::singleShot(captionFlashMilliseconds, this, &OnlineAudioBookDetailViewController::handleHideColor);
    if (!Connectivity::allowAction(Connectivity::Guard::RefuseMobileData))
        return;
    setCaptionColour(ui->lblDownloadAll, Qt::green);
    const QString stored = StoredBook::otherTitleStored(m_coverDetail, m_managedObjectContext);
    if (!libraryHolds(m_coverDetail, m_managedObjectContext) && stored.isEmpty()) {
        AppDelegate::shared()->queueDownload(m_coverDetail);
        return;
    }
    // Another stored title takes precedence: its message is shown whenever StoredBook names one,
    // and the duplicate message only when it names none.
    const QString message = stored.isEmpty()
                                ? alreadyExistsMessage
                                : StoredBook::replacesMessage(stored, text(m_coverDetail, "name"));
    (new AlertView(QStringLiteral("Tellaro Audiobooks HD"), message, this, QStringLiteral("NO"),
                   {QStringLiteral("YES")}))
        ->show();
}

// Index 1 is YES; any other answer leaves the queue untouched.
void OnlineAudioBookDetailViewController::alertViewClickedButtonAtIndex(AlertView *, int buttonIndex)
{
    if (buttonIndex != 1)
        return;
    // Disabled once the user has agreed, so that a further tap cannot queue the book again.
    ui->btnDownlaodAll->setEnabled(false);
    AppDelegate::shared()->queueDownload(m_coverDetail);
}

void OnlineAudioBookDetailViewController::showReadmore()
{
    // Set before the screen that shows it is made.
    AppDelegate::shared()->setDescriptionPass(text(m_coverDetail, "description"));
    auto *readmore = new ReadmoreViewController;
    readmore->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentModalViewController(readmore, true);
}

// One handler serves both buttons' timers, so it resets both captions without asking which was
// tapped.
void OnlineAudioBookDetailViewController::handleHideColor()
{
    setCaptionColour(ui->lblDownloadAll, Qt::black);
    setCaptionColour(ui->lblPlayAll, Qt::black);
}

void OnlineAudioBookDetailViewController::setCaptionColour(QLabel *caption, const QColor &colour)
{
    // Only the colour: the caption keeps the font of its layout.
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    // Keeps the colour's name, "#00ff00" for green, where it can be read without parsing the style
    // sheet.
    caption->setProperty("captionColour", colour.name());
}
