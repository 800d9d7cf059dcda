#include "AudiobookViewController.h"

#include "OnlineAudioBookDetailViewController.h"
#include "OnlineTableViewCell.h"
#include "app/AppDelegate.h"
#include "app/BuildSettings.h"
#include "app/Common.h"
#include "app/Connectivity.h"
#include "app/NoResultsRow.h"
#include "app/RotationRule.h"
#include "app/Singleton.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/CatalogueReader.h"
#include "catalogue/CoverImages.h"
#include "catalogue/StoredBook.h"
#include "downloads/DownloadEngine.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "platform/kit/NavigationController.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/system/Release.h"
#include "player/StreamingPlayerViewController.h"
#include "store/Libs.h"
#include "store/ModelDataCenter.h"
#include "ui_AudiobookViewController.h"

#include <QLabel>
#include <QPushButton>
#include <QStringMatcher>

namespace {

const QString alreadyExistsMessage =
    QStringLiteral("This Audiobook already exists in your library. Do you want to download this audiobook "
                   "again? If you download "
                   "it again, in your library, audiobooks files will be duplicate.");

// True while a whole-book entry for the key waits in the download list.
bool isQueued(const QString &key)
{
    for (const QVariant &entry : Singleton::sharedVars()->audiobookDownload()) {
        const QVariantMap map = entry.toMap();
        // Single-track entries repeat the book-record keys, so only the absence of "isFile" marks
        // a whole book. Without this test one queued track could switch off the button of its
        // whole book.
        if (!map.contains(QStringLiteral("isFile")) && map.value(QStringLiteral("key")).toString() == key)
            return true;
    }
    return false;
}

// A library book as the list knows it: its key and its name together, since a key is a position in a catalogue
// and names another book in another catalogue.
QString libraryEntry(const QString &key, const QString &name)
{
    // The line break keeps the two parts apart: without it, key "1" with name "2 Tales" and key
    // "12" with name " Tales" would give the same text.
    return key + QLatin1Char('\n') + name;
}

} // namespace

AudiobookViewController::AudiobookViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::AudiobookViewController>())
{
    setTitle(QStringLiteral("Online"));
    tabBarItem()->setImage(Images::named(QStringLiteral("online")));
    // Made with the screen rather than with its view, which may be loaded again.
    CatalogueChoice *choice = CatalogueChoice::shared();
    // A newer copy of a catalogue at an address replaces the list; a cover that arrives shows in its rows.
    connect(choice, &CatalogueChoice::catalogueRefreshed, this, [this] {
        if (!isViewLoaded())
            return;
        m_catalogueComplete = false;
        CatalogueReader::readPlistGetAudioBookInBackground(
            QStringLiteral("ListAlbum"), this,
            [this](const CatalogueBooks &books) { showCatalogue(books, false); },
            [this](const CatalogueBooks &books) { showCatalogue(books, true); });
    });
    connect(choice, &CatalogueChoice::coverArrived, this, [this] {
        if (isViewLoaded())
            ui->tableview->reloadData();
    });
    // A book recorded by the downloads is marked at once: they save in a context of their own.
    if (AppDelegate::shared()) {
        connect(AppDelegate::shared()->downloadEngine(), &DownloadEngine::entryRecorded, this, [this] {
            m_libraryKeys.reset();
            if (isViewLoaded())
                ui->tableview->reloadData();
        });
    }
}

AudiobookViewController::~AudiobookViewController() = default;

void AudiobookViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

TableView *AudiobookViewController::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}

SearchBar *AudiobookViewController::searchBar() const
{
    return isViewLoaded() ? ui->searchBar : nullptr;
}

void AudiobookViewController::viewDidLoad()
{
    m_bannerView =
        AdBannerView::presentIn(this, QRect(0, 88, 768, 90), QString::fromLatin1(BuildSettings::adUnitId));

    if (!m_managedObjectContext && AppDelegate::shared())
        m_managedObjectContext = AppDelegate::shared()->managedObjectContext();

    m_toInterfaceOrientation = Application::shared()->statusBarOrientation();
    m_search.results().clear();
    m_search.setSearchOn(false);
    ui->searchBar->setDelegate(this);
    ui->searchBar->setPlaceholder(tr("Search titles"));
    // The banner lies over the top of the list; the first row starts below it.
    ui->tableview->setContentInsetTop(90);
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);

    // A large catalogue is read on a worker thread: its rows show as soon as the books' own fields are known,
    // and the tracks follow.
    m_catalogueComplete = false;
    m_showingCatalogue = true;
    CatalogueReader::readPlistGetAudioBookInBackground(
        QStringLiteral("ListAlbum"), this,
        [this](const CatalogueBooks &books) { showCatalogue(books, false); },
        [this](const CatalogueBooks &books) { showCatalogue(books, true); });
    m_showingCatalogue = false;
    // The covers of the rows the screen opens on are decoded while its cells are made.
    constexpr int rowsOnOpening = 10;
    for (qsizetype i = 0; i < qMin<qsizetype>(rowsOnOpening, m_catalogue.books.size()); ++i)
        CoverImages::prefetchCover(m_catalogue.books.at(i).value(QStringLiteral("cover")).toString());
}

void AudiobookViewController::showCatalogue(const CatalogueBooks &books, bool complete)
{
    if (m_catalogueComplete)
        return;
    m_catalogueComplete = complete;
    // The records of an earlier part go on a worker thread: freeing them all would hold up the list.
    releaseInBackground(std::exchange(m_catalogue, books));
    if (m_showingCatalogue)
        return;
    // Results found in the outline are found again among the whole books.
    if (m_search.isSearchOn() && !ui->searchBar->text().isEmpty())
        searchTableView();
    ui->tableview->reloadData();
    if (complete)
        emit catalogueCompleted();
}

void AudiobookViewController::completeCatalogue()
{
    if (m_catalogueComplete)
        return;
    // The read under way is waited for, not repeated.
    showCatalogue(CatalogueReader::readPlistGetAudioBookInOrder(QStringLiteral("ListAlbum")), true);
}

bool AudiobookViewController::checkNetWork() const
{
    return Connectivity::checkNetWork();
}

bool AudiobookViewController::is3GNetWork() const
{
    return Connectivity::is3GNetWork();
}

void AudiobookViewController::viewWillAppear(bool)
{
    if (!checkNetWork()) {
        (new AlertView(QStringLiteral("Tellaro Audiobooks HD"), QStringLiteral("Cannot connect to Internet."),
                       nullptr, QStringLiteral("OK")))
            ->show();
    }
    m_toInterfaceOrientation = Application::shared()->statusBarOrientation();
    ui->tableview->reloadData();
    CatalogueChoice::shared()->refreshIfDue();
}

bool AudiobookViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

void AudiobookViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double)
{
    m_toInterfaceOrientation = orientation;
    ui->tableview->reloadData();
}

bool AudiobookViewController::showsNoResults() const
{
    // While the field holds no text the rows are the catalogue, searching or not.
    return m_search.showsNoResults() && !ui->searchBar->text().isEmpty();
}

qsizetype AudiobookViewController::bookIndexAtRow(int row) const
{
    // The results of an earlier text outlive a cancel; with the field empty the rows are the catalogue.
    if (m_search.isSearchOn() && !m_search.results().isEmpty() && !ui->searchBar->text().isEmpty())
        return m_resultIndexes.value(row, -1);
    return row;
}

AudiobookInfo AudiobookViewController::bookAtRow(int row) const
{
    return m_catalogue.wholeBook(bookIndexAtRow(row));
}

int AudiobookViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    if (m_search.isSearchOn() && ui->searchBar->text().isEmpty())
        return int(m_catalogue.books.size());
    return m_search.numberOfRows(m_catalogue.books.size());
}

int AudiobookViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return OnlineTableViewCell::rowHeight;
}

TableViewCell *AudiobookViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                       const IndexPath &indexPath)
{
    auto *cell = static_cast<OnlineTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(OnlineTableViewCell::reuseIdentifier));
    if (!cell) {
        cell = new OnlineTableViewCell;
        connect(cell->playAll(), &QPushButton::clicked, this,
                [this, cell] { playStreamURL(cell->playAll()->property("tag").toInt()); });
        connect(cell->downloadAll(), &QPushButton::clicked, this,
                [this, cell] { downloadAll(cell->downloadAll()->property("tag").toInt()); });
    }
    const int row = indexPath.row;

    if (showsNoResults()) {
        cell->setBookPartsVisible(false);
        NoResultsRow::show(cell->noResultsLabel(), row);
        cell->setSelectionStyle(TableViewCell::SelectionStyle::None);
        return cell;
    }
    cell->setSelectionStyle(TableViewCell::SelectionStyle::Gray);
    cell->hideNoResults();
    cell->setBookPartsVisible(true);

    // The row shows the book's own fields, which need no read of its tracks.
    const AudiobookInfo book = m_catalogue.books.value(bookIndexAtRow(row));
    cell->cover_small()->setPixmap(CoverImages::coverImageNamed(book.value(QStringLiteral("cover")).toString()));
    cell->cover_small()->setAccessibleName(tr("Cover of %1").arg(book.value(QStringLiteral("name")).toString()));
    cell->titleAudio()->setText(book.value(QStringLiteral("name")).toString());
    cell->author()->setText(
        QStringLiteral("Author: %1").arg(book.value(QStringLiteral("author")).toString()));
    cell->numberTracks()->setText(
        QStringLiteral("Tracks: %1").arg(book.value(QStringLiteral("number")).toString()));
    cell->size()->setText(QStringLiteral("Size: %1 MB").arg(book.value(QStringLiteral("size")).toString()));
    cell->titleAudio()->setProperty("tag", row);
    cell->playAll()->setProperty("tag", row);
    cell->downloadAll()->setProperty("tag", row);
    // Icon-only buttons: a screen reader says which book they play and download.
    cell->playAll()->setAccessibleName(tr("Play %1").arg(book.value(QStringLiteral("name")).toString()));
    cell->downloadAll()->setAccessibleName(tr("Download %1").arg(book.value(QStringLiteral("name")).toString()));

    cell->layoutForLandscape(!isPortrait(m_toInterfaceOrientation));

    const QString key = book.value(QStringLiteral("key")).toString();
    cell->setAlreadyDownloaded(isInLibrary(key, book.value(QStringLiteral("name")).toString()));
    // A book waiting in the download list keeps its button off until it has arrived.
    cell->downloadAll()->setEnabled(!isQueued(key));
    return cell;
}

// Answers from a set of library entries that is built at the first question and dropped at each
// save of the context, so drawing a row costs a lookup and not a read of the library.
bool AudiobookViewController::isInLibrary(const QString &key, const QString &name)
{
    if (!m_managedObjectContext)
        return false;
    // For another context the old connection is cut first, so saves there no longer drop the set,
    // and the set built from the old context goes too.
    if (m_libraryKeysContext != m_managedObjectContext) {
        disconnect(m_libraryKeysConnection);
        m_libraryKeysContext = m_managedObjectContext;
        m_libraryKeysConnection = connect(m_managedObjectContext, &ManagedObjectContext::didSave, this,
                                          [this] { m_libraryKeys.reset(); });
        m_libraryKeys.reset();
    }
    // Tests whether the set exists, not whether it holds anything: an empty library is read once
    // as well, not for every row.
    if (!m_libraryKeys) {
        m_libraryKeys.emplace();
        for (const Libs *row : ModelDataCenter().fetDataFromLibs(m_managedObjectContext))
            m_libraryKeys->insert(libraryEntry(row->key(), row->namealbum()));
    }
    return m_libraryKeys->contains(libraryEntry(key, name));
}

void AudiobookViewController::tableViewDidSelectRowAtIndexPath(TableView *tableView,
                                                               const IndexPath &indexPath)
{
    // The two rows of an empty search stand for no book.
    if (showsNoResults()) {
        tableView->deselectRowAtIndexPath(indexPath, true);
        return;
    }
    // The order matters: first the whole records, then the lookup of the row, then the hand-over
    // to AppDelegate, and only then the detail screen.
    completeCatalogue();
    AppDelegate::shared()->setCoverAudioBookDetail(bookAtRow(indexPath.row));
    if (navigationController())
        navigationController()->pushViewController(new OnlineAudioBookDetailViewController, true);
    tableView->deselectRowAtIndexPath(indexPath, true);
}

// The network is checked before anything else, so a refusal leaves the shared book as it was. The
// book is put in Singleton before the player is made, since that is where the player gets it.
void AudiobookViewController::playStreamURL(int row)
{
    if (!Connectivity::allowAction(Connectivity::Guard::NetworkOnly))
        return;
    completeCatalogue();
    Singleton::sharedVars()->setInfoAudioDictionary(bookAtRow(row));
    auto *player = new StreamingPlayerViewController;
    player->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    presentModalViewController(player, true);
}

void AudiobookViewController::downloadAll(int row)
{
    if (!Connectivity::allowAction(Connectivity::Guard::RefuseMobileData))
        return;
    auto *cell = static_cast<OnlineTableViewCell *>(ui->tableview->cellForRowAtIndexPath({0, row}));
    if (cell && cell->isAlreadyDownloaded()) {
        auto *alert = new AlertView(QStringLiteral("Tellaro Audiobooks HD"), alreadyExistsMessage, this,
                                    QStringLiteral("NO"), {QStringLiteral("YES")});
        alert->setTag(row);
        alert->show();
        return;
    }
    completeCatalogue();
    if (const QString stored = StoredBook::otherTitleStored(bookAtRow(row), m_managedObjectContext);
        !stored.isEmpty()) {
        auto *alert = new AlertView(
            QStringLiteral("Tellaro Audiobooks HD"),
            StoredBook::replacesMessage(stored, bookAtRow(row).value(QStringLiteral("name")).toString()),
            this, QStringLiteral("NO"), {QStringLiteral("YES")});
        alert->setTag(row);
        alert->show();
        return;
    }
    queueBookAtRow(row);
}

void AudiobookViewController::queueBookAtRow(int row)
{
    // The button goes off at once, without waiting for a redraw; a later drawing of the row
    // decides by isQueued.
    if (auto *cell = static_cast<OnlineTableViewCell *>(ui->tableview->cellForRowAtIndexPath({0, row})))
        cell->downloadAll()->setEnabled(false);
    completeCatalogue();
    AppDelegate::shared()->queueDownload(bookAtRow(row));
}

void AudiobookViewController::alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
{
    // Index 1 is YES, the button after NO; any other answer queues nothing.
    if (buttonIndex == 1)
        queueBookAtRow(alertView->tag());
}

void AudiobookViewController::searchTableView()
{
    m_search.results().clear();
    m_resultIndexes.clear();
    if (m_catalogue.books.isEmpty())
        return;
    const QString text = ui->searchBar->text();
    if (text.isEmpty())
        return;
    // Case-blind as the names are kept folded: the text is folded too, and one matcher serves every name.
    const QStringMatcher matcher(text.toCaseFolded(), Qt::CaseSensitive);
    const QStringList &names = m_catalogue.foldedNames;
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (matcher.indexIn(names.at(i)) >= 0) {
            m_search.results().append(m_catalogue.books.at(i));
            m_resultIndexes.append(i);
        }
    }
}

void AudiobookViewController::searchBarTextDidBeginEditing(SearchBar *searchBar)
{
    m_search.beginEditing(searchBar, ui->tableview);
}

void AudiobookViewController::searchBarTextDidChange(SearchBar *, const QString &text)
{
    // The search reads the field and not the text passed in, so the field has to hold the new text
    // before this call. ListSearch redraws the list after the search.
    m_search.textChanged(text, ui->tableview, [this] { searchTableView(); });
}

void AudiobookViewController::searchBarSearchButtonClicked(SearchBar *)
{
    // No redraw here: each change of the text has already searched and drawn the list.
    searchTableView();
}

bool AudiobookViewController::searchBarShouldEndEditing(SearchBar *searchBar)
{
    return m_search.shouldEndEditing(searchBar);
}

void AudiobookViewController::searchBarCancelButtonClicked(SearchBar *searchBar)
{
    m_search.cancel(searchBar, ui->tableview);
}
