/*
 * Gives library tests a disposable world: settings, folders, a catalogue file and a delegate that
 * each test starts afresh. A test calls reset, records books, files or playlists, launches the
 * application, drives the screen with pointer and key events, and ends with tearDown. The
 * catalogue last handed to useCatalogue is kept in memory as well as written for the reader, so
 * the records, the copied audio and the expected paths all come from the same data. The record
 * methods, context and launch go through the delegate, so they work only between reset and
 * tearDown.
 */
#include "LibraryFixture.h"
#include "Pointer.h"

#include "CatalogueFixture.h"
#include "SampleContent.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "app/Singleton.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "platform/net/Reachability.h"
#include "platform/plist/PropertyList.h"
#include "store/ModelDataCenter.h"
#include "store/Song.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTest>

namespace {

QString text(const QVariantMap &record, const char *key)
{
    // A missing key gives an empty string, not a failure.
    return record.value(QLatin1String(key)).toString();
}

} // namespace

LibraryFixture::LibraryFixture()
{
    // Must come before any standard path is used: reset deletes the data and cache folders whole,
    // and without test mode those would be the user's own.
    QStandardPaths::setTestModeEnabled(true);
    const auto root =
        PropertyList::readFile(TestSupport::sampleContentDir() + QStringLiteral("/ListAlbum.plist"));
    // If the sample cannot be read the map stays empty, and book and track then return empty
    // records.
    if (root)
        m_sampleCatalogue = root->toMap();
}

LibraryFixture::~LibraryFixture() = default;

// Run tearDown between two resets: the new delegate is constructed before the assignment destroys
// an old one. The delegate comes last so that it starts on the emptied folders and the new
// catalogue.
void LibraryFixture::reset()
{
    QFile::remove(UserDefaults::standardUserDefaults().persistentFilePath());
    UserDefaults::resetStandardUserDefaults();
    Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    Singleton::sharedVars()->setDicSongPassed(nullptr);
    Singleton::sharedVars()->setDicSongPassed2({});
    Singleton::sharedVars()->setSongPass({});
    Singleton::sharedVars()->setNumbeRowChooseInLibDetail({});
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
    useCatalogue(m_sampleCatalogue);
    m_delegate = std::make_unique<AppDelegate>();
}

void LibraryFixture::tearDown()
{
    // Alerts and sheets are dismissed while the delegate still exists.
    for (AlertView *alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(-1, false);
    for (ActionSheet *sheet : ActionSheet::visibleActionSheets())
        sheet->dismissWithClickedButtonIndex(-1, false);
    m_delegate.reset();
    // deleteLater normally waits for the event loop; sending the events here, for all receivers,
    // destroys those objects before the next test begins.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Reachability::setStatusOverrideForTesting(std::nullopt);
}

void LibraryFixture::useCatalogue(const QVariantMap &catalogue)
{
    m_catalogue = catalogue;
    // The counter gives each catalogue its own path, catalogue-1.plist then catalogue-2.plist, so
    // an earlier file is never overwritten.
    const QString path = m_dir.filePath(QStringLiteral("catalogue-%1.plist").arg(++m_catalogues));
    QVERIFY(TestSupport::writeCatalogue(path, catalogue));
    CatalogueReader::setCatalogueFile(path);
}

AudiobookInfo LibraryFixture::book(int index) const
{
    return m_catalogue.value(QStringLiteral("audiobook%1").arg(index)).toMap();
}

SongInfo LibraryFixture::track(int bookIndex, int index) const
{
    // track(0, 2) walks audiobook0, elements, song2; a missing step yields an empty map, and so an
    // empty record.
    return book(bookIndex)
        .value(QStringLiteral("elements"))
        .toMap()
        .value(QStringLiteral("song%1").arg(index))
        .toMap();
}

QString LibraryFixture::trackPath(int bookIndex, int index) const
{
    return Common::localPathOfTrack(text(book(bookIndex), "folderdown"),
                                    text(track(bookIndex, index), "url"));
}

static void copySample(const QString &folder, const QString &url, const QString &destination)
{
    // QFile::copy neither creates folders nor overwrites, hence the mkpath and the remove first.
    const QString file = Common::fileNameOfURL(url);
    QDir().mkpath(QFileInfo(destination).path());
    QFile::remove(destination);
    const QString source = TestSupport::sampleContentDir() + QStringLiteral("/audio/%1/%2").arg(folder, file);
    // On failure QVERIFY2 leaves only this helper, and the caller carries on.
    QVERIFY2(QFile::copy(source, destination), qPrintable(source));
}

void LibraryFixture::recordBook(int index)
{
    const AudiobookInfo b = book(index);
    ModelDataCenter &center = *m_delegate->modelDataCenter();
    QVERIFY(center.insertLibsWithManagedObjectForTableLib(
        nullptr, text(b, "key"), text(b, "name"), text(b, "author"), QString(), QString(), text(b, "number"),
        QStringLiteral("0"), text(b, "size")));
    // Tracks must be numbered without gaps: three elements are read as song0, song1 and song2.
    const int count = int(b.value(QStringLiteral("elements")).toMap().size());
    for (int i = 0; i < count; ++i) {
        const SongInfo t = track(index, i);
        const QString path = trackPath(index, i);
        copySample(text(b, "folderdown"), text(t, "url"), path);
        QVERIFY(center.insertLibDetail(nullptr, text(b, "name"), Common::fileNameOfURL(text(t, "url")), path,
                                       text(t, "size"), text(t, "name"), text(t, "time"), text(t, "url")));
    }
}

void LibraryFixture::recordFile(int bookIndex, int trackIndex)
{
    const AudiobookInfo b = book(bookIndex);
    const SongInfo t = track(bookIndex, trackIndex);
    // The copy goes under "files", while its source is still found through the book's own
    // folderdown.
    const QString path = Common::localPathOfTrack(QStringLiteral("files"), text(t, "url"));
    copySample(text(b, "folderdown"), text(t, "url"), path);
    QVERIFY(m_delegate->modelDataCenter()->insertLibsWithManagedObjectForTableLib(
        nullptr, Common::fileNameOfURL(text(t, "url")), text(b, "name"), text(b, "author"), text(t, "name"),
        path, QStringLiteral("1"), QStringLiteral("1"), text(t, "size")));
}

void LibraryFixture::addPlaylist(const QString &name)
{
    QVERIFY(ModelDataCenter().insertPlayListWithManagedObjectForTableLib(
        context(), name, QStringLiteral("mine"), QStringLiteral("0")));
}

QStringList LibraryFixture::songs(const QString &listKey) const
{
    QStringList rows;
    for (const Song *song : ModelDataCenter().fetchedSongWithName(listKey, context()))
        rows.append(
            QStringList{song->name(), song->url(), song->time(), song->author(), song->lyrics()}.join('|'));
    return rows;
}

ManagedObjectContext *LibraryFixture::context() const
{
    return m_delegate->managedObjectContext();
}

LibraryViewController *LibraryFixture::launch()
{
    Application::shared()->launch(m_delegate.get());
    TabBarController *tabs = m_delegate->tabBarController();
    tabs->setSelectedIndex(1);
    // The cast gives null if the tab holds another kind of controller.
    auto *nav = qobject_cast<NavigationController *>(tabs->viewControllers().at(1));
    return qobject_cast<LibraryViewController *>(nav->viewControllers().first());
}

TableViewCell *LibraryFixture::cellAt(TableView *table, int row)
{
    // Scrolled into view first, as a row off screen may have no cell.
    table->scrollToRowAtIndexPath({0, row});
    return table->cellForRowAtIndexPath({0, row});
}

LibraryTableViewCell *LibraryFixture::cell(LibraryViewController *screen, int row)
{
    return static_cast<LibraryTableViewCell *>(cellAt(screen->tableview(), row));
}

void LibraryFixture::tapRow(TableView *table, int row, int x)
{
    table->scrollToRowAtIndexPath({0, row});
    // Row rectangles are in content coordinates: a top of 600 with an offset of 400 lands at 200
    // in the viewport. Scrolling comes first because it changes the offset.
    const QRect r = table->rectForRowAtIndexPath({0, row}).translated(0, -table->contentOffset());
    Pointer::click(table->viewport(), QPoint(r.left() + x, r.bottom() - 4));
}

// The table must already be in edit mode. The first click asks for confirmation, the second
// confirms.
void LibraryFixture::deleteRowInEditMode(TableView *table, int row)
{
    TableViewCell *c = cellAt(table, row);
    QVERIFY(c);
    Pointer::click(table->viewport(), c->pos() + c->deleteControlRect().center());
    // Fetched again, since the click may have changed which cell shows the row.
    c = table->cellForRowAtIndexPath({0, row});
    QVERIFY(c && c->isShowingDeleteConfirmation());
    Pointer::click(table->viewport(), c->pos() + c->deleteButtonRect().center());
}

void LibraryFixture::type(LibraryViewController *screen, const QString &text)
{
    screen->searchBar()->textField()->setFocus();
    // Waits, running the event loop, until the search bar has reacted to the focus; only then are
    // keys sent.
    QTRY_VERIFY(screen->searchBar()->showsCancelButton());
    QTest::keyClicks(screen->searchBar()->textField(), text);
}
