// From tap to play: a book and a single track queued on the catalogue screens, fetched by the download tab
// from the sample server into the caches folder, recorded in the library, listed there and played from the
// local files, with the catalogue then marking the book as downloaded.
#include "CatalogueFixture.h"
#include "Pointer.h"
#include "SampleContent.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "app/Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/OnlineAudioBookDetailViewController.h"
#include "catalogue/OnlineDetailTableViewCell.h"
#include "catalogue/OnlineTableViewCell.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBarController.h"
#include "platform/net/Reachability.h"
#include "player/PlaySongInPlaylist.h"
#include "store/Libs.h"
#include "store/Song.h"

#include <QDir>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"
#include <memory>

// The one test method is a chain in which each stage needs what the stage before it left behind:
// queue entries, then files on disk, then library records.
class TestEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode must come first: it moves the standard paths away from the user's own folders,
        // and the next two lines delete whatever those paths name.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
        // Built from the running server, hence the check above before the pointer is followed. The
        // map is kept because the test later takes its expected URLs and folders from it.
        m_catalogue = TestSupport::sampleCatalogueFor(*m_server);
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(QStringLiteral("catalogue.plist"));
        QVERIFY(TestSupport::writeCatalogue(path, m_catalogue));
        CatalogueReader::setCatalogueFile(path);
        // Fixes the reported network state, so the downloads do not depend on how this machine is
        // connected.
        Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    }

    void cleanupTestCase()
    {
        // Both settings are static and would outlive this object, so they are put back here.
        Reachability::setStatusOverrideForTesting(std::nullopt);
        CatalogueReader::setCatalogueFile(QString());
    }

    void fromTapToPlay()
    {
        AppDelegate delegate;
        QVERIFY(Application::shared()->launch(&delegate));
        TabBarController *tabs = delegate.tabBarController();
        auto *onlineTab = qobject_cast<NavigationController *>(tabs->viewControllers().at(0));
        auto *catalogue = qobject_cast<AudiobookViewController *>(onlineTab->viewControllers().first());

        // Queue the first book from its row, and the second track of the fourth book from its detail screen.
        auto *row = static_cast<OnlineTableViewCell *>(catalogue->tableview()->cellForRowAtIndexPath({0, 0}));
        Pointer::click(row->downloadAll());
        // The detail screen is created without arguments and its book is handed over through the
        // delegate, so this has to precede the constructor. Row 3 counts from 0 and is
        // "audiobook3" below.
        delegate.setCoverAudioBookDetail(catalogue->bookAtRow(3));
        auto *detail = new OnlineAudioBookDetailViewController;
        onlineTab->pushViewController(detail, false);
        auto *trackRow =
            static_cast<OnlineDetailTableViewCell *>(detail->tableview()->cellForRowAtIndexPath({0, 1}));
        Pointer::click(trackRow->downloadFile());
        onlineTab->popViewControllerAnimated(false);
        // The badge counts queue entries, not tracks: the book with its three tracks is one and
        // the single track is the other, giving 2.
        QCOMPARE(tabs->viewControllers().at(2)->tabBarItem()->badgeValue(), QStringLiteral("2"));

        // The download tab works the list off.
        tabs->setSelectedIndex(2);
        // Both conditions must hold in the same poll, as an empty queue alone would not show that
        // the delegate has finished working.
        QTRY_VERIFY_WITH_TIMEOUT(Singleton::sharedVars()->audiobookDownload().isEmpty() &&
                                     delegate.isDownloading() == QStringLiteral("0"),
                                 60000);
        // The book is marked on the Online list as soon as it is recorded, before anything else saves.
        tabs->setSelectedIndex(0);
        QVERIFY(static_cast<OnlineTableViewCell *>(catalogue->tableview()->cellForRowAtIndexPath({0, 0}))
                    ->isAlreadyDownloaded());

        const AudiobookInfo book = m_catalogue.value(QStringLiteral("audiobook0")).toMap();
        const QVariantMap tracks = book.value(QStringLiteral("elements")).toMap();
        // Pins the count, because an empty map would let the loop below pass without checking a
        // single file.
        QCOMPARE(tracks.size(), 3);
        QStringList bookPaths;
        for (int i = 0; i < tracks.size(); ++i) {
            // Tracks are looked up by number, since a QVariantMap iterates in string order, where
            // "song10" comes before "song2". This leaves bookPaths in playing order for the
            // comparison with the player.
            const QString url = tracks.value(QStringLiteral("song%1").arg(i)).toMap().value("url").toString();
            const QString local = Common::localPathOfTrack(book.value("folderdown").toString(), url);
            const QString served = TestSupport::sampleContentDir() + QUrl(url).path();
            QVERIFY2(QFileInfo(local).isFile(), qPrintable(local));
            QCOMPARE(QFileInfo(local).size(), QFileInfo(served).size());
            bookPaths.append(local);
        }
        const SongInfo single = m_catalogue.value(QStringLiteral("audiobook3"))
                                    .toMap()
                                    .value(QStringLiteral("elements"))
                                    .toMap()
                                    .value(QStringLiteral("song1"))
                                    .toMap();
        // A track queued on its own is stored under "files", not under its book's "folderdown".
        const QString singlePath =
            Common::localPathOfTrack(QStringLiteral("files"), single.value("url").toString());
        QVERIFY2(QFileInfo(singlePath).isFile(), qPrintable(singlePath));

        // The library lists the book and the file.
        tabs->setSelectedIndex(1);
        auto *libraryTab = qobject_cast<NavigationController *>(tabs->viewControllers().at(1));
        auto *library = qobject_cast<LibraryViewController *>(libraryTab->viewControllers().first());
        // Exactly one: the single track must not bring its own book into this list.
        QCOMPARE(library->listAudioBooks().size(), 1);
        QCOMPARE(library->listAudioBooks().first().book.value("key").toString(),
                 QStringLiteral("audiobook0"));
        QCOMPARE(library->listFile().size(), 1);
        QCOMPARE(library->listFile().first()->path(), singlePath);

        // Its play button plays the whole book from the local files.
        auto *bookRow =
            static_cast<LibraryTableViewCell *>(library->tableview()->cellForRowAtIndexPath({0, 0}));
        QVERIFY(bookRow);
        Pointer::click(bookRow->playFile());
        // Read straight after the click without waiting, so the player has to be presented within
        // the click itself.
        auto *player = qobject_cast<PlaySongInPlaylist *>(library->modalViewController());
        QVERIFY(player);
        QStringList songPaths;
        for (Song *song : player->listSongInPlaylist())
            songPaths.append(song->url());
        // List equality covers the order as well as the paths.
        QCOMPARE(songPaths, bookPaths);
        // The audio player may not exist yet on the first polls, so the pointer is tested before
        // it is asked anything.
        QTRY_VERIFY_WITH_TIMEOUT(player->audioPlayer() && player->audioPlayer()->isPlaying(), 10000);
        library->dismissModalViewControllerAnimated(false);

        // Back on the catalogue, the book is marked as being in the library.
        tabs->setSelectedIndex(0);
        // The cell is asked for again because the pointer from the start of the test may no longer
        // be the one shown for this row.
        row = static_cast<OnlineTableViewCell *>(catalogue->tableview()->cellForRowAtIndexPath({0, 0}));
        QVERIFY(row->isAlreadyDownloaded());
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(row->downloadAll()->graphicsEffect());
        QVERIFY(effect);
        QCOMPARE(effect->opacity(), 0.7);
    }

private:
    std::unique_ptr<SampleServer> m_server;
    QVariantMap m_catalogue;
    // The folder is deleted with this object, so the catalogue file in it stays readable for the
    // whole run.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
