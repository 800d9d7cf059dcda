// A user's own audiobooks on a home server, end to end: a folder as people keep it (an author's folder, a book
// in disc folders, one long M4B with chapters, a cover), its catalogue made by harkwell-catalogue and served
// with the books by nginx on loopback, chosen by its address in Settings; the books and a cover fetched from
// beside the catalogue, a download, the book played with the server gone, and a switch to the bundled
// catalogue and back with each library as it was.
#include "AudioFixtures.h"
#include "LibraryStore.h"
#include "NginxServer.h"
#include "Pointer.h"
#include "SinkRecorder.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/SettingViewController.h"
#include "app/Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/OnlineTableViewCell.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "platform/net/Reachability.h"
#include "player/ChapterControls.h"
#include "player/PlaySongInPlaylist.h"
#include "store/Libs.h"
#include "store/Song.h"

#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"
#include <memory>

namespace {

constexpr int networkTimeoutMs = 60000;
const QColor coverColour(QStringLiteral("#2e8b57"));

QColor centreOf(const QLabel *label)
{
    const QImage image = label->pixmap().toImage();
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

} // namespace

class TestOwnCatalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        if (NginxServer::binary().isEmpty())
            QSKIP("nginx is not installed (scripts/install-deps installs it)");
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
        QFile::remove(UserDefaults::standardUserDefaults().persistentFilePath());
        UserDefaults::resetStandardUserDefaults();
        CatalogueChoice::shared()->applyKept(true);
        QVERIFY(m_root.isValid());

        // The folder as people keep it.
        const QString books = m_root.filePath(QStringLiteral("books"));
        AudioFixtures::Audio audio;
        audio.tags = {{"title", "Morning"}, {"track", "1"}};
        QVERIFY(AudioFixtures::make(books + "/Ann Author/Garden Book/01.mp3", audio));
        audio.tags = {{"title", "Evening"}, {"track", "2"}};
        QVERIFY(AudioFixtures::make(books + "/Ann Author/Garden Book/02.mp3", audio));
        audio.tags = {{"album", "Split"}};
        QVERIFY(AudioFixtures::make(books + "/Split Book/CD1/one.mp3", audio));
        QVERIFY(AudioFixtures::make(books + "/Split Book/CD2/two.mp3", audio));
        audio = {};
        audio.seconds = 6;
        audio.tags = {{"album", "Long Book"}, {"artist", "Lena Long"}};
        audio.chapters = {{QStringLiteral("Opening"), 0.0}, {QStringLiteral("The Road"), 3.0}};
        audio.codec = {QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-b:a"), QStringLiteral("32k")};
        QVERIFY(AudioFixtures::make(books + "/Long Book/long.m4b", audio));
        QVERIFY(AudioFixtures::makeImage(books + "/Long Book/cover.png", 200, coverColour.name()));

        // Served by nginx with its catalogue beside the books.
        QString error;
        QVERIFY2(m_nginx.start(m_root.path(), QString(), &error), qPrintable(error));
        QProcess command;
        command.start(QStringLiteral(HARKWELL_CATALOGUE_COMMAND),
                      {books, QStringLiteral("--base-url"), m_nginx.url(QStringLiteral("/books/")).toString(),
                       QStringLiteral("--output"), m_root.filePath(QStringLiteral("catalogue"))});
        QVERIFY(command.waitForFinished(networkTimeoutMs));
        QVERIFY2(command.exitCode() == 0, command.readAllStandardError().constData());
        m_address = m_nginx.url(QStringLiteral("/catalogue/ListAlbum.plist")).toString();

        // A book already in the bundled catalogue's library, which must outlive the switches.
        {
            LibraryStore store(CatalogueChoice::libraryFolder() + QStringLiteral("/Harkwell.sqlite"));
            QVERIFY(store.opened);
            QVERIFY(ModelDataCenter().insertLibsWithManagedObjectForTableLib(
                store, QStringLiteral("audiobook0"), QStringLiteral("Bundled Book"), QStringLiteral("B. Writer"),
                QString(), QString(), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0")));
        }
        Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
        launch();
    }

    void cleanupTestCase()
    {
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        m_delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Reachability::setStatusOverrideForTesting(std::nullopt);
        CatalogueChoice::shared()->choose(QString(), [](const QString &) {});
    }

    void fromAFolderToListeningOffline()
    {
        QCOMPARE(libraryTitles(), QStringList{QStringLiteral("Bundled Book")});

        // The address chosen in Settings; the player starts again with it and its (empty) library.
        chooseInSettings(m_address);
        QCOMPARE(CatalogueChoice::shared()->inUse(), m_address);
        QCOMPARE(libraryTitles(), QStringList());

        // The books of the made folder, and the long book's cover fetched from beside the catalogue.
        AudiobookViewController *catalogue = onlineList();
        QCOMPARE(catalogue->tableview()->numberOfRowsInSection(0), 3);
        QStringList titles;
        int longRow = -1;
        for (int row = 0; row < 3; ++row) {
            titles.append(onlineRow(row)->titleAudio()->text());
            if (titles.last() == QLatin1String("Long Book"))
                longRow = row;
        }
        titles.sort();
        QCOMPARE(titles, (QStringList{"Garden Book", "Long Book", "Split"}));
        const AudiobookInfo longBook = catalogue->bookAtRow(longRow);
        QCOMPARE(onlineRow(longRow)->author()->text(), QStringLiteral("Author: Lena Long"));
        const QString coverName = longBook.value(QStringLiteral("cover")).toString();
        QTRY_COMPARE_WITH_TIMEOUT(centreOf(onlineRow(longRow)->cover_small()), coverColour, networkTimeoutMs);
        QVERIFY2(m_nginx.accessLog().contains(QStringLiteral("GET /catalogue/%1 200").arg(coverName)),
                 qPrintable(m_nginx.accessLog()));

        // Download the long book from its row.
        QTRY_VERIFY(Pointer::reaches(onlineRow(longRow)->downloadAll()));
        Pointer::click(onlineRow(longRow)->downloadAll());
        TabBarController *tabs = m_delegate->tabBarController();
        tabs->setSelectedIndex(2);
        QTRY_VERIFY_WITH_TIMEOUT(Singleton::sharedVars()->audiobookDownload().isEmpty() &&
                                     m_delegate->isDownloading() == QStringLiteral("0"),
                                 networkTimeoutMs);
        const QString local = Common::getDocumentsDirectory() + QLatin1Char('/') +
                              longBook.value(QStringLiteral("folderdown")).toString() + QStringLiteral("/long.m4b");
        QVERIFY2(QFileInfo(local).isFile(), qPrintable(local));
        QCOMPARE(QFileInfo(local).size(), QFileInfo(m_root.filePath("books/Long Book/long.m4b")).size());
        tabs->setSelectedIndex(0);
        QVERIFY(onlineRow(longRow)->isAlreadyDownloaded());

        // With the server gone: the library book, its cover kept with it, plays from the local file with its
        // chapters, into the sink.
        m_nginx.stop();
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        QCOMPARE(libraryTitles(), QStringList{QStringLiteral("Long Book")});
        LibraryViewController *library = libraryList();
        auto *bookRow = static_cast<LibraryTableViewCell *>(library->tableview()->cellForRowAtIndexPath({0, 0}));
        QCOMPARE(centreOf(bookRow->cover_small()), coverColour);
        QTRY_VERIFY(Pointer::reaches(bookRow->playFile()));
        Pointer::click(bookRow->playFile());
        auto *player = qobject_cast<PlaySongInPlaylist *>(library->modalViewController());
        QVERIFY(player);
        QCOMPARE(player->listSongInPlaylist().size(), 1);
        QCOMPARE(player->listSongInPlaylist().first()->url(), local);
        QTRY_VERIFY_WITH_TIMEOUT(player->audioPlayer() && player->audioPlayer()->isPlaying(), 20000);
        QVERIFY(player->chapterControls());
        QTRY_COMPARE(player->chapterControls()->chapterTitleLabel()->text(), QStringLiteral("Opening"));
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.01, SinkRecorder::patienceMs);
        library->dismissModalViewControllerAnimated(false);

        // To the bundled catalogue and back: each library as it was, the address read from its kept copy.
        chooseInSettings(QString());
        QCOMPARE(CatalogueChoice::shared()->inUse(), QString());
        QCOMPARE(libraryTitles(), QStringList{QStringLiteral("Bundled Book")});
        chooseInSettings(m_address);
        QCOMPARE(CatalogueChoice::shared()->inUse(), m_address);
        QCOMPARE(libraryTitles(), QStringList{QStringLiteral("Long Book")});
        QCOMPARE(onlineList()->tableview()->numberOfRowsInSection(0), 3);
        QVERIFY(onlineRow(longRow)->isAlreadyDownloaded());
        QVERIFY(QFileInfo(local).isFile());
    }

private:
    void launch()
    {
        m_delegate = std::make_unique<AppDelegate>();
        QVERIFY(Application::shared()->launch(m_delegate.get()));
    }

    // What the player does on "OK" of its restart alert, in this process: a new start with the kept choice.
    void restart()
    {
        Application::shared()->terminate();
        m_delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UserDefaults::resetStandardUserDefaults();
        CatalogueChoice::shared()->applyKept(false);
        launch();
    }

    // Taps the "Catalogue" row, enters `given`, presses "Use", and takes the offer to start again.
    void chooseInSettings(const QString &given)
    {
        TabBarController *tabs = m_delegate->tabBarController();
        tabs->setSelectedIndex(4);
        auto *nav = qobject_cast<NavigationController *>(tabs->selectedViewController());
        auto *settings = qobject_cast<SettingViewController *>(nav->viewControllers().first());
        const int row = settings->tableview()->numberOfRowsInSection(0) - 1;
        const QRect rect = settings->tableview()->rectForRowAtIndexPath({0, row});
        Pointer::click(settings->tableview()->viewport(),
                       rect.center() - QPoint(0, settings->tableview()->contentOffset()));
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        // Guarded: once answered it is deleted, and the next alert may be made at the same address.
        const QPointer<AlertView> ask = AlertView::visibleAlerts().first();
        QCOMPARE(ask->title(), QStringLiteral("Catalogue"));
        ask->textFieldAtIndex(0)->clear();
        QTest::keyClicks(ask->textFieldAtIndex(0), given);
        Pointer::click(ask->buttonAtIndex(1));
        const QString then = given.isEmpty() ? QStringLiteral("the bundled catalogue") : given;
        QTRY_VERIFY2_WITH_TIMEOUT(AlertView::visibleAlerts().size() == 1 &&
                                      AlertView::visibleAlerts().first() != ask,
                                  qPrintable(alertsText()), networkTimeoutMs);
        QCOMPARE(AlertView::visibleAlerts().first()->message(),
                 QStringLiteral("The player starts again with %1 and its library.").arg(then));
        // Not answered: "OK" would start this test's program again.
        AlertView::visibleAlerts().first()->deleteLater();
        restart();
    }

    static QString alertsText()
    {
        QStringList texts;
        for (const AlertView *alert : AlertView::visibleAlerts())
            texts.append(alert->title() + QStringLiteral(": ") + alert->message());
        return QStringLiteral("alerts on screen: [%1]").arg(texts.join(QStringLiteral("; ")));
    }

    AudiobookViewController *onlineList() const
    {
        TabBarController *tabs = m_delegate->tabBarController();
        tabs->setSelectedIndex(0);
        auto *nav = qobject_cast<NavigationController *>(tabs->viewControllers().at(0));
        return qobject_cast<AudiobookViewController *>(nav->viewControllers().first());
    }

    OnlineTableViewCell *onlineRow(int row) const
    {
        return static_cast<OnlineTableViewCell *>(onlineList()->tableview()->cellForRowAtIndexPath({0, row}));
    }

    LibraryViewController *libraryList() const
    {
        TabBarController *tabs = m_delegate->tabBarController();
        tabs->setSelectedIndex(1);
        auto *nav = qobject_cast<NavigationController *>(tabs->viewControllers().at(1));
        return qobject_cast<LibraryViewController *>(nav->viewControllers().first());
    }

    QStringList libraryTitles() const
    {
        QStringList titles;
        for (const auto &entry : libraryList()->listAudioBooks())
            titles.append(entry.name());
        return titles;
    }

    QTemporaryDir m_root;
    NginxServer m_nginx;
    QString m_address;
    std::unique_ptr<AppDelegate> m_delegate;
};

QTEST_MAIN(TestOwnCatalogue)
#include "tst_owncatalogue.moc"
