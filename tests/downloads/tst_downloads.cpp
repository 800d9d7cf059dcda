/*
 * Runs the download tab end to end: each test launches an AppDelegate, queues entries shaped like
 * catalogue records, and selects the tab that works them off against a local sample server. The
 * checks then read the row texts, the badge, the alerts, the library's records and the files in
 * the documents directory. The queue itself lives in a shared Singleton, so it is emptied before
 * every test, along with the saved defaults and the data directories. Server addresses ending in a
 * query such as stallAfter or status make a transfer hang or fail on purpose, which lets a test
 * look at a state that would otherwise pass too quickly.
 */
#include "CatalogueFixture.h"
#include "NotificationsServerFixture.h"
#include "Pointer.h"
#include "SampleContent.h"
#include "SampleServer.h"
#include "SecretService.h"
#include "StaticNginx.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "app/Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/OnlineAudioBookDetailViewController.h"
#include "downloads/DownloadTableViewCell.h"
#include "downloads/DownloadViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Switch.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/Window.h"
#include "platform/net/NetworkAccess.h"
#include "platform/net/NetworkQueue.h"
#include "platform/net/SignIn.h"
#include "platform/net/Reachability.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/Libs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"
#include <memory>

namespace {

// One text covers a failed transfer, an entry with nothing to fetch and an entry the library
// cannot record, so the tests for all three compare against it.
const QString failureMessage = QStringLiteral("Please try again. Cannot download file.");

// A file that cannot be opened gives an empty array, the same result as an empty file.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The size is text, as in the catalogue, and the rows print it as megabytes. It need not match the
// real length of the file behind the URL.
QVariantMap trackRecord(const QString &name, const QString &url, const QString &size = QStringLiteral("1"))
{
    return {{"name", name}, {"time", "00:42"}, {"size", size}, {"url", url}, {"lyrics", ""}};
}

// Builds a book in the catalogue's shape. The number field follows from the track list, while size
// is independent of the sizes of the tracks. An empty list is allowed and gives number "0" with an
// empty elements map, which one test uses as a book that cannot start.
QVariantMap bookRecord(const QString &key, const QString &name, const QString &folder,
                       const QList<QVariantMap> &tracks, const QString &size = QStringLiteral("12"))
{
    QVariantMap elements;
    // Tracks are keyed song0, song1 and so on. The map sorts its keys as text, so song10 comes
    // before song2; the track order is in the number of the key, not in the order of iteration.
    for (int i = 0; i < tracks.size(); ++i)
        elements.insert(QStringLiteral("song%1").arg(i), tracks.at(i));
    return {{"key", key},
            {"name", name},
            {"author", "Test Author"},
            {"number", QString::number(tracks.size())},
            {"size", size},
            {"cover", "cover_lighthouse.png"},
            {"cover_large", "cover_large_lighthouse.png"},
            {"description", "A book."},
            {"folderdown", folder},
            {"elements", elements}};
}

// The single-track entry of the book detail screen, for a track of a book.
QVariantMap fileEntry(const QVariantMap &book, int track)
{
    // A track number the book does not have gives an empty map here, and the entry is then built
    // with empty fields.
    const QVariantMap song =
        book.value("elements").toMap().value(QStringLiteral("song%1").arg(track)).toMap();
    // The chosen track becomes song0 whatever its number in the book, so the entry looks like a
    // book with one track. Its folder is "files" instead of the book's own, which is why the tests
    // look for single tracks under files/ in the documents directory.
    return {{"keyAlbum", book.value("key")},
            {"authorAlbum", book.value("author")},
            {"nameAlbum", book.value("name")},
            {"time", song.value("time")},
            {"name", song.value("name")},
            {"url", song.value("url")},
            {"size", song.value("size")},
            {"cover", book.value("cover")},
            {"folderdown", "files"},
            {"isFile", "1"},
            {"elements", QVariantMap{{"song0", song}}}};
}

} // namespace

// The server and the catalogue are made once and shared by all tests; the delegate is made anew
// for each data row. Tab 0 is the catalogue and tab 2 the downloads, and the helpers at the end
// rely on that order.
class TestDownloads : public QObject
{
    Q_OBJECT

private slots:
    // The server has to run before the catalogue is made, since the track URLs in the catalogue
    // point at it. The catalogue file must be set before init launches the first delegate.
    void initTestCase()
    {
        // Moves the standard locations to test directories. It must come before anything asks for
        // a path, because init deletes the data and cache directories with all they hold.
        QStandardPaths::setTestModeEnabled(true);
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
        QVERIFY(m_dir.isValid());
        m_catalogue = TestSupport::sampleCatalogueFor(*m_server);
        QVERIFY(!m_catalogue.isEmpty());
        const QString path = m_dir.filePath(QStringLiteral("catalogue.plist"));
        QVERIFY(TestSupport::writeCatalogue(path, m_catalogue));
        CatalogueReader::setCatalogueFile(path);
    }

    // Qt Test calls this before each data row as well as before each plain test, so no row sees
    // files, settings or entries of the one before.
    void init()
    {
        QFile::remove(UserDefaults::standardUserDefaults().persistentFilePath());
        UserDefaults::resetStandardUserDefaults();
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
        // Several tests end with a stalled or failed entry still in the list. The list is not
        // owned by the delegate, so replacing the delegate would not empty it.
        Singleton::sharedVars()->setAudiobookDownload({});
        // Pins the network state to Wi-Fi, so the results do not depend on the connection of the
        // machine running the tests.
        Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
        // The directories go while no delegate exists; the launch below then starts with an empty
        // library and no downloaded files.
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
        m_delegate = std::make_unique<AppDelegate>();
        QVERIFY(Application::shared()->launch(m_delegate.get()));
    }

    // Runs after a failed test too, so it has to cope with whatever was left open. Alerts are
    // dismissed while the delegate still exists, and the delegate goes before the deferred deletes
    // are flushed.
    void cleanup()
    {
        // The index -1 matches no button, so closing a leftover question answers neither yes nor
        // no.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        m_delegate.reset();
        // Objects released with deleteLater are normally freed by the event loop. Flushing them
        // here keeps old screens from living on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Reachability::setStatusOverrideForTesting(std::nullopt);
    }

    void emptyListShowsNothingAndClearsTheBadge()
    {
        // Sets a badge by hand with nothing queued, so that there is something for the tab to
        // clear when it is shown.
        m_delegate->setNumberBadge(2);
        m_delegate->showDownloadBadge();
        QCOMPARE(badge(), QStringLiteral("2"));
        DownloadViewController *tab = showDownloadTab();
        QCOMPARE(tab->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(!tab->cancelButtonItem()->isEnabled());
        QCOMPARE(badge(), QString());
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("0"));
        QVERIFY(!tab->viewCompleted()->isVisible());
        // The banner view spans the 768 points of the portrait screen, while the ad inside keeps
        // its own 320 by 50 size. One showing of the tab makes exactly one ad request.
        QCOMPARE(tab->bannerView()->geometry(), QRect(0, 44, 768, 90));
        QCOMPARE(tab->bannerView()->adSize(), QSize(320, 50));
        QCOMPARE(tab->bannerView()->requestCount(), 1);
    }

    // A book queued from the catalogue and a track queued from a book's detail screen, worked off in turn.
    void bookAndSingleTrackLandAndAreRecorded()
    {
        auto *catalogueNav =
            qobject_cast<NavigationController *>(m_delegate->tabBarController()->viewControllers().at(0));
        auto *catalogue = qobject_cast<AudiobookViewController *>(catalogueNav->viewControllers().first());
        catalogue->downloadAll(0);
        // The detail controller is built without a book. The delegate carries the book over, so it
        // is set before the screen is created and before a track is picked from it.
        m_delegate->setCoverAudioBookDetail(book(3));
        auto *detail = new OnlineAudioBookDetailViewController;
        catalogueNav->pushViewController(detail, false);
        // Track numbers count from 0, so this queues song1 of book 3, the entry checked below as
        // track(3, 1).
        detail->downloadasong(1);
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 2);
        QCOMPARE(badge(), QStringLiteral("2"));

        // Up to here both entries were only queued. Selecting the tab clears the badge text and
        // starts the head entry.
        DownloadViewController *tab = showDownloadTab();
        QCOMPARE(badge(), QString());
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("1"));
        QVERIFY(tab->cancelButtonItem()->isEnabled());
        QCOMPARE(tab->tableview()->numberOfRowsInSection(0), 2);
        QCOMPARE(cell(tab, 0)->nameDownload()->text(), book(0).value("name").toString());
        QCOMPARE(cell(tab, 1)->nameDownload()->text(), track(3, 1).value("name").toString());
        QCOMPARE(cell(tab, 1)->speedDownload()->text(), QStringLiteral("Wating..."));
        QVERIFY(!cell(tab, 0)->avatarListBook()->pixmap().isNull());
        QVERIFY(cell(tab, 0)->retryDownload()->isHidden());

        // The notice comes first; the entry is recorded only when it goes.
        QTRY_VERIFY_WITH_TIMEOUT(tab->viewCompleted()->isVisible(), 10000);
        // While the notice shows, the finished book is still row 0 of the list, but the current
        // row has already moved to 1. That is why row 0 reads as waiting and row 1 as starting,
        // and why the count is still 2.
        QCOMPARE(tab->rowDowloading(), 1);
        QCOMPARE(cell(tab, 0)->speedDownload()->text(), QStringLiteral("Wating..."));
        QCOMPARE(cell(tab, 1)->speedDownload()->text(), QStringLiteral("Starting..."));
        QCOMPARE(m_delegate->modelDataCenter()->fetDataFromLibs().size(), 0);
        QCOMPARE(m_delegate->numberBadge(), std::optional<int>(2));

        // The list shrinks when the notice goes and the entry is recorded. From then on the
        // library can be checked for the book while the single track is still to come.
        QTRY_COMPARE_WITH_TIMEOUT(Singleton::sharedVars()->audiobookDownload().size(), 1, 20000);
        QCOMPARE(m_delegate->numberBadge(), std::optional<int>(1));
        const QList<Libs *> books = m_delegate->modelDataCenter()->fetDataFromLibs();
        QCOMPARE(books.size(), 1);
        QCOMPARE(books.first()->key(), QStringLiteral("audiobook0"));
        QCOMPARE(books.first()->namealbum(), book(0).value("name").toString());
        QCOMPARE(books.first()->tracks(), book(0).value("number").toString());
        QCOMPARE(books.first()->size(), book(0).value("size").toString());
        const QList<LibsDetail *> rows = m_delegate->modelDataCenter()->fetchedPlaylistWithName(
            book(0).value("name").toString(), m_delegate->managedObjectContext());
        // Taken from the elements map, not from the number field, so that each track in the record
        // is matched with a library row.
        const int trackCount = book(0).value("elements").toMap().size();
        QCOMPARE(rows.size(), trackCount);
        // Row i is compared with song i, so the library has to return the tracks in the
        // catalogue's order as well as with the right contents.
        for (int i = 0; i < trackCount; ++i) {
            const QString url = track(0, i).value("url").toString();
            const QString local =
                Common::getDocumentsDirectory() + "/lighthouse_ledger/" + Common::fileNameOfURL(url);
            QCOMPARE(rows.at(i)->pathfile(), local);
            QCOMPARE(rows.at(i)->title(), track(0, i).value("name").toString());
            QCOMPARE(rows.at(i)->url(), url);
            // Compares the saved file byte for byte with the sample file behind the URL, so a
            // truncated download would show up here.
            QCOMPARE(contentOf(local), served(url));
        }

        QTRY_COMPARE_WITH_TIMEOUT(Singleton::sharedVars()->audiobookDownload().size(), 0, 10000);
        // Books and single tracks are fetched separately: the book was found through
        // fetDataFromLibs, the track is found through fetDataFromLibsByFile.
        const QList<Libs *> files = m_delegate->modelDataCenter()->fetDataFromLibsByFile();
        QCOMPARE(files.size(), 1);
        const QString url = track(3, 1).value("url").toString();
        const QString local = Common::getDocumentsDirectory() + "/files/" + Common::fileNameOfURL(url);
        // A single track is recorded under its file name, not under the key of its book, although
        // the album name still comes from the book.
        QCOMPARE(files.first()->key(), Common::fileNameOfURL(url));
        QCOMPARE(files.first()->path(), local);
        QCOMPARE(files.first()->namefile(), track(3, 1).value("name").toString());
        QCOMPARE(files.first()->namealbum(), book(3).value("name").toString());
        QCOMPARE(contentOf(local), served(url));
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("0"));
        // Finishing counts the badge number down to 0. A cancel removes the number altogether,
        // which other tests check as std::nullopt.
        QCOMPARE(m_delegate->numberBadge(), std::optional<int>(0));
        QVERIFY(!tab->cancelButtonItem()->isEnabled());
        QCOMPARE(tab->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(tab->viewCompleted()->isHidden());
    }

    // A password-protected server: the sign-in alert asks, asks again after a wrong password, and with
    // "Remember" on the next start downloads from that server without asking.
    void signInAlertAsksAndRemembers()
    {
        // Needs a real password-protected server and a real secret store; without either program
        // the test is skipped, not failed.
        if (StaticNginx::binary().isEmpty() || SecretService::binary().isEmpty())
            QSKIP("nginx or gnome-keyring is not installed (scripts/install-deps installs them)");
        if (!m_secrets)
            m_secrets = std::make_unique<SecretService>();
        QVERIFY(m_secrets->start());
        StaticNginx nginx;
        QVERIFY(nginx.start("ann", "s3cret"));
        QVERIFY(QFile::copy(TestSupport::sampleContentDir() + "/audio/clockmaker_lindenfall/chapter_01.mp3",
                            nginx.root() + "/one.mp3"));
        const QVariantMap locked =
            bookRecord("audiobook9", "Locked", "locked", {trackRecord("one", nginx.url("/one.mp3"))});
        // Credentials kept by the network manager from earlier requests would answer the server
        // silently, and the alert expected below would not appear.
        NetworkAccess::manager()->clearAccessCache();
        m_delegate->queueDownload(fileEntry(locked, 0));
        showDownloadTab();

        // Fills in and confirms one sign-in alert. It waits for the alert itself, so it can be
        // called as soon as a request that needs a password is under way.
        auto answer = [](const QString &password, bool flipRemember) {
            QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlerts().size(), 1, 20000);
            AlertView *alert = AlertView::visibleAlerts().first();
            QCOMPARE(alert->title(), QStringLiteral("Sign In"));
            QVERIFY(alert->optionSwitch());
            // The switch must be off each time the alert opens, so remembering is a choice made
            // anew and not carried over from the previous attempt.
            QVERIFY(!alert->optionSwitch()->isOn());
            // Cleared before typing so that the name is not added to text already in the field.
            // Field 0 takes the user name and field 1 the password.
            alert->textFieldAtIndex(0)->clear();
            QTest::keyClicks(alert->textFieldAtIndex(0), QStringLiteral("ann"));
            QTest::keyClicks(alert->textFieldAtIndex(1), password);
            if (flipRemember) {
                QVERIFY(Pointer::reaches(alert->optionSwitch()));
                Pointer::click(alert->optionSwitch());
                QVERIFY(alert->optionSwitch()->isOn());
            }
            QCOMPARE(alert->buttonTitleAtIndex(1), QStringLiteral("Sign In"));
            QVERIFY(Pointer::reaches(alert->buttonAtIndex(1)));
            Pointer::click(alert->buttonAtIndex(1));
        };
        answer(QStringLiteral("wr0ng"), false);
        // Asked again, saying why.
        QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlerts().size(), 1, 20000);
        QVERIFY(AlertView::visibleAlerts().first()->message().contains(QLatin1String("not accepted")));
        auto *signIn = m_delegate->findChild<SignIn *>();
        QVERIFY(signIn);
        // The spy is attached before the right password is given, since a signal sent before that
        // would be missed.
        QSignalSpy stored(signIn, &SignIn::secretStoreUpdated);
        answer(QStringLiteral("s3cret"), true);
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->modelDataCenter()->fetDataFromLibsByFile().size(), 1, 30000);
        // The landed track does not prove that the password was stored, so that is waited for
        // separately, before the delegate is taken down.
        QTRY_VERIFY_WITH_TIMEOUT(!stored.isEmpty(), 20000);
        QVERIFY(stored.last().at(1).toBool());
        QCOMPARE(AlertView::visibleAlerts().size(), 0);

        // The next start: the same server's next track comes without a question.
        m_delegate.reset();
        // The screens of the first run have to be gone before the second delegate is launched.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // With the manager's memory cleared again, the stored password is what has to answer the
        // server in the second run.
        NetworkAccess::manager()->clearAccessCache();
        // A second name on the server makes the next download a different entry from the one
        // already in the library.
        QVERIFY(QFile::copy(nginx.root() + "/one.mp3", nginx.root() + "/two.mp3"));
        // The data directories are not wiped here as they are in init, so the library still holds
        // the first track. That is why the count expected below is 2.
        m_delegate = std::make_unique<AppDelegate>();
        QVERIFY(Application::shared()->launch(m_delegate.get()));
        const QVariantMap again =
            bookRecord("audiobook9", "Locked", "locked", {trackRecord("two", nginx.url("/two.mp3"))});
        m_delegate->queueDownload(fileEntry(again, 0));
        showDownloadTab();
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->modelDataCenter()->fetDataFromLibsByFile().size(), 2, 30000);
        QCOMPARE(AlertView::visibleAlerts().size(), 0);
    }

    // The badge shows the count each time an entry is queued and goes on a cancel; as entries finish the count
    // drops but the badge keeps its text.
    void badgeFollowsQueuingAndCancelButNotFinishing()
    {
        // The first entry lands and the second one hangs, which leaves the engine busy for the
        // rest of the test.
        m_delegate->queueDownload(fileEntry(book(0), 0));
        m_delegate->queueDownload(stalledBook());
        QCOMPARE(badge(), QStringLiteral("2"));
        DownloadViewController *tab = showDownloadTab();
        QCOMPARE(badge(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(Singleton::sharedVars()->audiobookDownload().size(), 1, 10000);
        // The number behind the badge falls from 2 to 1, yet the text stays empty, because
        // finishing an entry does not redraw the badge.
        QCOMPARE(m_delegate->numberBadge(), std::optional<int>(1));
        QCOMPARE(badge(), QString());

        // Queued from the catalogue tab while the stalled book still downloads; back on the Download tab the
        // badge stays, since a busy engine is not reloaded.
        m_delegate->tabBarController()->setSelectedIndex(0);
        m_delegate->queueDownload(fileEntry(book(1), 0));
        QCOMPARE(badge(), QStringLiteral("2"));
        m_delegate->tabBarController()->setSelectedIndex(2);
        QCOMPARE(badge(), QStringLiteral("2"));
        // The two rows are the stalled book and the entry just added; the landed track has already
        // left the list.
        QCOMPARE(tab->tableview()->numberOfRowsInSection(0), 2);

        cancelWithAnswer(tab, 1);
        QCOMPARE(badge(), QString());
        QCOMPARE(m_delegate->numberBadge(), std::nullopt);
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("0"));
    }

    // Each row gives a size text, a fraction and the row text that should result: size times
    // fraction in megabytes, followed by the percentage. For example 120 times 0.25 gives 30.00 MB
    // and 25%.
    void rowShowsTheHeadEntrysProgress_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("status");
        QTest::addRow("a quarter of 120 MB") << "120" << 0.25 << "Size downloaded: 30.00 MB(25%)";
        // Only the whole part of the size counts: 7.9 is taken as 7, and 7 times 0.5 gives 3.50,
        // not 3.95.
        QTest::addRow("decimal size") << "7.9" << 0.5 << "Size downloaded: 3.50 MB(50%)";
        // A size that does not start with a number counts as 0, so the megabytes stay at 0.00
        // while the percentage still moves.
        QTest::addRow("size without digits") << "about 5" << 0.5 << "Size downloaded: 0.00 MB(50%)";
        // At exactly zero progress the row shows a word instead of a size of 0.00 MB.
        QTest::addRow("nothing yet") << "120" << 0.0 << "Starting...";
    }

    void rowShowsTheHeadEntrysProgress()
    {
        QFETCH(QString, size);
        QFETCH(double, progress);
        QFETCH(QString, status);
        QVariantMap stalled = fileEntry(stalledBook(), 0);
        // Replaces the size of the entry, not that of the song inside it, because the row text is
        // worked out from the entry.
        stalled.insert("size", size);
        m_delegate->queueDownload(stalled);
        m_delegate->queueDownload(fileEntry(book(0), 0));
        DownloadViewController *tab = showDownloadTab();
        // Progress is set by hand and read back without returning to the event loop, so bytes
        // arriving from the server cannot change it in between.
        tab->setProgress(progress);
        QCOMPARE(cell(tab, 0)->speedDownload()->text(), status);
        QCOMPARE(cell(tab, 0)->progressValue(), progress);
        QCOMPARE(cell(tab, 1)->speedDownload()->text(), QStringLiteral("Wating..."));
        QCOMPARE(cell(tab, 1)->progressValue(), 0.0);
    }

    // The screen's bar counts whole tracks; the book's row also counts the bytes of the track in flight, in
    // the same format.
    void bookProgressMovesWithTheBytesOfItsTracks()
    {
        const QString base = m_server->url("/audio/clockmaker_lindenfall/").toString();
        QList<QVariantMap> tracks;
        for (const char *file : {"chapter_01.mp3", "chapter_02.mp3", "chapter_03.mp3"})
            tracks.append(trackRecord(file, base + file));
        // Three tracks finish and the fourth stops after 1000 bytes, which holds the book at a
        // known point between three and four tracks.
        tracks.append(trackRecord("stalls", base + "chapter_04.mp3?stallAfter=1000"));
        m_delegate->queueDownload(bookRecord("audiobook9", "Four Tracks", "four_tracks", tracks, "120"));
        DownloadViewController *tab = showDownloadTab();
        // Three of four tracks are complete, so the bar of the screen stands at 3 / 4 = 0.75 and
        // ignores the bytes of the fourth.
        QTRY_COMPARE_WITH_TIMEOUT(tab->progressValue(), 0.75, 20000);
        const qint64 fourth = QFileInfo(TestSupport::sampleContentDir() + "/audio/clockmaker_lindenfall/chapter_04.mp3").size();
        // The file must be longer than the stall point; otherwise the fourth track would complete
        // and the fraction below would not apply.
        QVERIFY(fourth > 1000);
        // Each track has an equal share, whatever its length. If the fourth file had 8000 bytes, p
        // would be (3 + 0.125) / 4 = 0.78125, and the row would read 93.75 MB(78%) for a book of
        // 120 MB.
        const double p = (3.0 + 1000.0 / double(fourth)) / 4.0;
        QTRY_COMPARE_WITH_TIMEOUT(cell(tab, 0)->speedDownload()->text(),
                                  QString::asprintf("Size downloaded: %.2f MB(%.0f%s)", p * 120, p * 100, "%"), 20000);
        // The bar of the row works in thousandths, so a p of 0.78125 is read back as 0.781.
        QCOMPARE(cell(tab, 0)->progressValue(), qRound(p * 1000) / 1000.0);
        QCOMPARE(tab->progressValue(), 0.75);
        QCOMPARE(tab->networkQueue()->runningCount(), 1);
        QVERIFY(!tab->viewCompleted()->isVisible());
    }

    // Each fault is a query added to the URL of the first track, tried once in a whole book and
    // once as a single track.
    void failureIsAnnouncedOnceAndHoldsTheEntry_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("folder");
        for (const bool single : {false, true}) {
            const char *kind = single ? "track" : "book";
            QTest::addRow("%s: not found", kind) << single << "?status=404"
                                                 << "faulty";
            QTest::addRow("%s: HTML page", kind) << single << "?html=1"
                                                 << "faulty";
            QTest::addRow("%s: connection dropped", kind) << single << "?dropAfter=3000"
                                                          << "faulty";
        }
        // Here the transfers themselves have no fault; the folder leading out of the documents
        // directory is what must be refused. There is no single-track row because such an entry
        // uses the folder "files" instead of the book's.
        QTest::addRow("book: folder outside the root") << false << ""
                                                       << "../outside";
    }

    void failureIsAnnouncedOnceAndHoldsTheEntry()
    {
        QFETCH(bool, single);
        QFETCH(QString, fault);
        QFETCH(QString, folder);
        const QString base = m_server->url("/audio/clockmaker_lindenfall/").toString();
        QList<QVariantMap> tracks;
        tracks.append(trackRecord("bad", base + "chapter_01.mp3" + fault));
        // The other tracks stall, so they cannot complete by themselves and are still unfinished
        // when the first one fails. A single-track entry leaves them out.
        for (const char *file : {"chapter_12.mp3", "chapter_02.mp3", "chapter_03.mp3", "chapter_04.mp3"})
            tracks.append(trackRecord(file, base + file + QStringLiteral("?stallAfter=2000")));
        const QVariantMap faulty = bookRecord("audiobook9", "Faulty", folder, tracks);
        m_delegate->queueDownload(single ? fileEntry(faulty, 0) : faulty);
        DownloadViewController *tab = showDownloadTab();

        QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlerts().size(), 1, 20000);
        AlertView *alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QStringLiteral("Tellaro Audiobooks HD"));
        QCOMPARE(alert->message(), failureMessage);
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
        QVERIFY(Pointer::reaches(alert->buttonAtIndex(0)));
        Pointer::click(alert->buttonAtIndex(0));
        // The book's other requests were cancelled, silently.
        if (!single)
            QTRY_COMPARE_WITH_TIMEOUT(tab->networkQueue()->requestsCount(), 0, 20000);
        QCOMPARE(AlertView::visibleAlerts().size(), 0);
        // A failed entry is neither dropped nor skipped: it stays at the head and the engine still
        // counts as downloading until the list is cancelled.
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("1"));
        QCOMPARE(m_delegate->modelDataCenter()->fetDataFromLibs().size() +
                     m_delegate->modelDataCenter()->fetDataFromLibsByFile().size(),
                 0);
        const QString root = Common::getDocumentsDirectory();
        // The faulty track could have been saved under the book's folder or under files/,
        // depending on the kind of entry, so both places are checked.
        QVERIFY(!QFileInfo::exists(root + "/faulty/chapter_01.mp3"));
        QVERIFY(!QFileInfo::exists(root + "/files/chapter_01.mp3"));
        // From the documents directory, "../outside" leads to a directory beside it, which must
        // not have been created.
        QVERIFY(!QFileInfo::exists(QFileInfo(root + "/../outside").absoluteFilePath()));
        // No partial files may remain. The list is also empty when the folder was not created at
        // all, so the check fits every row.
        QCOMPARE(QDir(root + "/faulty").entryList(QDir::Files), QStringList());

        // Cancel frees the engine; the next entry downloads, and its own failure would be announced again.
        cancelWithAnswer(tab, 1);
        m_delegate->queueDownload(fileEntry(book(0), 0));
        // The download tab is already selected, so the test leaves it and comes back to make the
        // idle engine load the new entry.
        m_delegate->tabBarController()->setSelectedIndex(0);
        m_delegate->tabBarController()->setSelectedIndex(2);
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("1"));
        QTRY_COMPARE_WITH_TIMEOUT(m_delegate->modelDataCenter()->fetDataFromLibsByFile().size(), 1, 10000);
        QCOMPARE(tab->numberShow(), 0);
    }

    // All files arrived but the library cannot record them: the same alert as a failed transfer, and the row
    // stays with everything received.
    void entryTheLibraryCannotRecordShowsTheFailureAlert()
    {
        // The setting below applies to a single SQLite connection, so the query has to run on the
        // very connection the store uses.
        QSqlQuery query(QSqlDatabase::database(
            m_delegate->managedObjectContext()->persistentStoreCoordinator()->connectionName()));
        // Makes every write on this connection fail while reads still work, so the download itself
        // succeeds and only the recording goes wrong.
        QVERIFY(query.exec(QStringLiteral("PRAGMA query_only = 1")));
        m_delegate->queueDownload(fileEntry(book(0), 0));
        // Registered before the tab starts the download. Qt Test also fails the test if the
        // announced warning does not appear.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download failed: the library cannot record"));
        DownloadViewController *tab = showDownloadTab();
        QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlerts().size(), 1, 10000);
        QCOMPARE(AlertView::visibleAlerts().first()->message(), failureMessage);
        // Writing is allowed again before the remaining checks and the teardown use the library.
        QVERIFY(query.exec(QStringLiteral("PRAGMA query_only = 0")));
        QCOMPARE(tab->tableview()->numberOfRowsInSection(0), 1);
        // Everything was received, so the row shows the full size: a track with size 3 would read
        // 3.00 MB(100%).
        QCOMPARE(cell(tab, 0)->speedDownload()->text(),
                 QStringLiteral("Size downloaded: %1.00 MB(100%)").arg(track(0, 0).value("size").toInt()));
        QVERIFY(tab->viewCompleted()->isHidden());
        QVERIFY(tab->cancelButtonItem()->isEnabled());
        QCOMPARE(m_delegate->modelDataCenter()->fetDataFromLibsByFile().size(), 0);
    }

    void cancelEmptiesTheListOnlyOnYes()
    {
        m_delegate->queueDownload(stalledBook());
        m_delegate->queueDownload(fileEntry(book(0), 0));
        DownloadViewController *tab = showDownloadTab();
        // Waits until both tracks of the stalled book have reached the server, so that the cancel
        // has running transfers to stop.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections() >= 2, true, 20000);

        cancelWithAnswer(tab, 0);
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 2);
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("1"));
        // The two running requests are the tracks of the head entry; nothing is requested yet for
        // the entry behind it.
        QCOMPARE(tab->networkQueue()->runningCount(), 2);

        cancelWithAnswer(tab, 1);
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 0);
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("0"));
        QCOMPARE(m_delegate->numberBadge(), std::nullopt);
        QCOMPARE(badge(), QString());
        QVERIFY(!tab->cancelButtonItem()->isEnabled());
        QCOMPARE(tab->tableview()->numberOfRowsInSection(0), 0);
        QCOMPARE(tab->progressValue(), 0.0);
        QCOMPARE(tab->networkQueue()->requestsCount(), 0);
        QCOMPARE(AlertView::visibleAlerts().size(), 0);
        // What the two stalled tracks had received must not be left behind as files.
        QCOMPARE(QDir(Common::getDocumentsDirectory() + "/stalled").entryList(QDir::Files), QStringList());
    }

    // A cancel while the notice shows: the finished entry is not recorded, and neither is an entry queued
    // after the cancel before its files have arrived.
    void cancelDuringTheNoticeRecordsNothing()
    {
        m_delegate->queueDownload(fileEntry(book(0), 0));
        DownloadViewController *tab = showDownloadTab();
        // The track has arrived but is not yet recorded, and this gap is the moment in which the
        // cancel has to act.
        QTRY_VERIFY_WITH_TIMEOUT(tab->viewCompleted()->isVisible(), 10000);
        cancelWithAnswer(tab, 1);
        QVERIFY(!tab->viewCompleted()->isVisible());
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("0"));

        // This entry cannot finish, so any record or removal seen below would have to come from
        // the completion that was cancelled.
        m_delegate->queueDownload(fileEntry(stalledBook(), 0));
        m_delegate->tabBarController()->setSelectedIndex(0);
        m_delegate->tabBarController()->setSelectedIndex(2);
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("1"));
        // Waits until no completion is pending. One left over from the cancelled entry would
        // otherwise still be able to act on the new head.
        QTRY_VERIFY_WITH_TIMEOUT(!tab->isCompletionPending(), 20000);
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
        QCOMPARE(m_delegate->modelDataCenter()->fetDataFromLibsByFile().size(), 0);
    }

    // A listener who switched to another window hears of each entry that lands; one who watches does not.
    void entryLandingWhileTheWindowIsNotActivePostsANotice_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addRow("window not active") << false;
        QTest::addRow("window active") << true;
    }

    void entryLandingWhileTheWindowIsNotActivePostsANotice()
    {
        QFETCH(bool, active);
        // Takes the place of the desktop's notification service and counts the calls it receives.
        NotificationsServerFixture server;
        QString error;
        if (!server.start(&error)) {
            // When the environment promises a session bus, failing to start on it is an error;
            // elsewhere the test is only skipped.
            if (qEnvironmentVariableIsSet("HARKWELL_TEST_BUS"))
                QFAIL(qPrintable(error));
            QSKIP("no session bus");
        }
        // The state is set before anything is queued, so it already holds when the first entry
        // lands.
        Application::shared()->moveToState(active ? Application::State::Active
                                                  : Application::State::Inactive);
        QCOMPARE(m_delegate->uiIsVisible(), active);
        // A single track and a book, so both kinds of entry are covered, and their names tell the
        // two notices apart.
        m_delegate->queueDownload(fileEntry(book(0), 0));
        m_delegate->queueDownload(book(1));
        DownloadViewController *tab = showDownloadTab();
        QTRY_COMPARE_WITH_TIMEOUT(Singleton::sharedVars()->audiobookDownload().size(), 0, 15000);
        QCOMPARE(m_delegate->modelDataCenter()->fetDataFromLibs().size(), 1);
        if (active) {
            QCOMPARE(server.callCount(), 0);
            return;
        }
        // One notice for each entry, not for each file: the book counts once however many tracks
        // it has. They are expected in the order of the list.
        QTRY_COMPARE_WITH_TIMEOUT(server.callCount(), 2, 20000);
        QCOMPARE(server.calls().at(0).body,
                 QStringLiteral("Downloaded: ") + track(0, 0).value("name").toString());
        QCOMPARE(server.calls().at(1).body,
                 QStringLiteral("Downloaded: ") + book(1).value("name").toString());
        QVERIFY(tab->viewCompleted()->isHidden());
    }

    // An entry with nothing to fetch stays at the head, as a failed one does: the failure is announced once
    // and the row says why it waits, first in the list or after an entry that landed. A head entry that fails
    // at once after one that landed reads as starting.
    void entryThatCannotStartSaysWhyAtTheHead_data()
    {
        // The two entries without tracks are tried both at the start of the list and after an
        // entry that landed. The refused folder is tried only after a landed entry.
        QTest::addColumn<bool>("afterALandedEntry");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shown");
        for (const bool after : {false, true}) {
            const char *when = after ? "after a landed entry" : "first";
            QTest::addRow("%s: book with no tracks", when) << after << "no tracks"
                                                           << "No tracks to download";
            QTest::addRow("%s: gap in the catalogue", when) << after << "gap"
                                                            << "No tracks to download";
        }
        QTest::addRow("after a landed entry: folder outside the root") << true << "outside"
                                                                       << "Starting...";
    }

    void entryThatCannotStartSaysWhyAtTheHead()
    {
        QFETCH(bool, afterALandedEntry);
        QFETCH(QString, entry);
        QFETCH(QString, shown);
        if (afterALandedEntry)
            m_delegate->queueDownload(fileEntry(book(0), 0));
        if (entry == "no tracks")
            m_delegate->queueDownload(bookRecord("audiobook9", "Empty", "empty_book", {}));
        else if (entry == "gap")
            m_delegate->queueDownload(QVariantMap());
        else
            m_delegate->queueDownload(bookRecord("audiobook9", "Outside", "../outside", {track(0, 0)}));
        // A good entry behind the bad one shows that the list does not move past a head that
        // cannot start.
        m_delegate->queueDownload(fileEntry(book(0), 1));
        DownloadViewController *tab = showDownloadTab();
        // Three entries were queued in this case, so a size of 2 means the first has landed and
        // the bad one is now the head.
        if (afterALandedEntry)
            QTRY_COMPARE_WITH_TIMEOUT(Singleton::sharedVars()->audiobookDownload().size(), 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlerts().size(), 1, 10000);
        QCOMPARE(AlertView::visibleAlerts().first()->message(), failureMessage);
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(0));
        QCOMPARE(AlertView::visibleAlerts().size(), 0);
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("1"));
        QCOMPARE(cell(tab, 0)->speedDownload()->text(), shown);
        QCOMPARE(cell(tab, 1)->speedDownload()->text(), QStringLiteral("Wating..."));
        // The queue may not exist at all when no entry before this one had anything to fetch.
        QVERIFY(!tab->networkQueue() || tab->networkQueue()->requestsCount() == 0);
        QVERIFY(tab->cancelButtonItem()->isEnabled());
        QVERIFY(!tab->isCompletionPending());
        // The entry after it waits until the list is cancelled.
        QCOMPARE(m_delegate->modelDataCenter()->fetDataFromLibsByFile().size(), afterALandedEntry ? 1 : 0);
    }

    void progressBarsFollowTheOrientation()
    {
        // Stalled entries keep both rows in the list while the window turns.
        m_delegate->queueDownload(fileEntry(stalledBook(), 0));
        m_delegate->queueDownload(stalledBook());
        DownloadViewController *tab = showDownloadTab();
        QCOMPARE(cell(tab, 1)->progressDownload()->width(), 670);
        const QRect portrait = cell(tab, 1)->progressDownload()->geometry();
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::LandscapeLeft));
        QCOMPARE(tab->toInterfaceOrientation(), InterfaceOrientation::LandscapeLeft);
        // The row in progress and the waiting row must both be widened. Only the width may differ
        // from portrait, going from 670 to 925; position and height stay the same.
        for (int row : {0, 1}) {
            const QRect landscape = cell(tab, row)->progressDownload()->geometry();
            QCOMPARE(landscape.width(), 925);
            QCOMPARE(landscape.topLeft(), portrait.topLeft());
            QCOMPARE(landscape.height(), portrait.height());
        }
        // Turning the window must neither drop entries nor stop the download.
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 2);
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("1"));
    }

private:
    // An index that is not in the catalogue gives an empty map, not an error.
    QVariantMap book(int index) const
    {
        return m_catalogue.value(QStringLiteral("audiobook%1").arg(index)).toMap();
    }

    QVariantMap track(int bookIndex, int index) const
    {
        return book(bookIndex).value("elements").toMap().value(QStringLiteral("song%1").arg(index)).toMap();
    }

    // Both tracks stop after 500 bytes, so this book holds the head of the list until it is
    // cancelled. It is the means by which tests keep the engine busy.
    QVariantMap stalledBook() const
    {
        const QString base = m_server->url("/audio/clockmaker_lindenfall/").toString();
        return bookRecord("audiobook8", "Stalled", "stalled",
                          {trackRecord("one", base + "chapter_05.mp3?stallAfter=500"),
                           trackRecord("two", base + "chapter_06.mp3?stallAfter=500")});
    }

    // The bytes the sample server serves for a URL of the catalogue.
    QByteArray served(const QString &url) const
    {
        // Only the path of the URL is used, so host, port and any query are ignored and the rest
        // is looked up in the sample content directory.
        return contentOf(TestSupport::sampleContentDir() + QUrl(url).path());
    }

    QString badge() const
    {
        return m_delegate->tabBarController()->viewControllers().at(2)->tabBarItem()->badgeValue();
    }

    // Selecting the tab is also what makes an idle engine load the list, so tests queue their
    // entries before calling this.
    DownloadViewController *showDownloadTab()
    {
        m_delegate->tabBarController()->setSelectedIndex(2);
        auto *tab =
            qobject_cast<DownloadViewController *>(m_delegate->tabBarController()->viewControllers().at(2));
        return tab;
    }

    // The row is scrolled into view before its cell is asked for. Tests fetch the cell again for
    // each check instead of keeping the pointer, as the table may change in between.
    static DownloadTableViewCell *cell(DownloadViewController *tab, int row)
    {
        tab->tableview()->scrollToRowAtIndexPath({0, row});
        return static_cast<DownloadTableViewCell *>(tab->tableview()->cellForRowAtIndexPath({0, row}));
    }

    // Presses the cancel button and answers its question: 0 "NO", 1 "YES".
    static void cancelWithAnswer(DownloadViewController *tab, int answer)
    {
        QVERIFY(Pointer::reaches(tab->cancelButtonItem()));
        Pointer::click(tab->cancelButtonItem());
        // The question must open at once and be the only alert, so a caller has to close any other
        // alert before cancelling.
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView *question = AlertView::visibleAlerts().first();
        QCOMPARE(question->title(), QStringLiteral("Tellaro Audiobooks HD"));
        QCOMPARE(question->message(), QStringLiteral("Do you want cancel download?"));
        QCOMPARE(question->buttonTitleAtIndex(0), QStringLiteral("NO"));
        QCOMPARE(question->buttonTitleAtIndex(1), QStringLiteral("YES"));
        QVERIFY(Pointer::reaches(question->buttonAtIndex(answer)));
        Pointer::click(question->buttonAtIndex(answer));
        QCOMPARE(AlertView::visibleAlerts().size(), 0);
    }

    // Members are destroyed in reverse order, so a delegate still alive at the end goes before the
    // server it downloads from.
    std::unique_ptr<SampleServer> m_server;
    // Holds the catalogue file that the reader was pointed at, so it has to last as long as the
    // tests run.
    QTemporaryDir m_dir;
    QVariantMap m_catalogue;
    std::unique_ptr<AppDelegate> m_delegate;
    // Created only when the sign-in test actually runs, and then kept until the test object is
    // destroyed.
    std::unique_ptr<SecretService> m_secrets;
};

QTEST_MAIN(TestDownloads)
#include "tst_downloads.moc"
