/*
 * Runs the real application shell inside the test process and checks it from outside, through
 * mouse clicks, stored settings, alerts and the tab bar. Each test starts from an empty defaults
 * file and a newly launched delegate, from which the tabs, window and download engine are reached.
 * Some state outlives the delegate, such as the defaults, the status bar orientation, the shared
 * download list, the network override and the catalogue choice, so it has to be put back by hand
 * between tests. A process restart is imitated by ending the application, destroying the delegate
 * and reading the defaults again. Screens fetched before that are gone afterwards and must be
 * fetched anew.
 */
#include "CatalogueFixture.h"
#include "NotificationsServerFixture.h"
#include "Pointer.h"
#include "app/AboutMeController.h"
#include "app/BuildSettings.h"
#include "catalogue/CatalogueReader.h"
#include "app/AppDelegate.h"
#include "app/Connectivity.h"
#include "app/SettingKeys.h"
#include "app/SettingViewController.h"
#include "app/Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/OnlineAudioBookDetailViewController.h"
#include "downloads/DownloadViewController.h"
#include "library/LibraryDetailViewController.h"
#include "library/LibraryViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/Switch.h"
#include "platform/kit/TabBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Window.h"
#include "platform/system/NotificationCenter.h"
#include "playlists/PlaylistDetailViewController.h"
#include "playlists/PlaylistViewController.h"
#include <QLabel>

#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"
#include <QThread>
#include <functional>
#include <memory>

namespace {

// Posted by the two stream failure tests: with the application active it must give an alert, in
// the background a desktop notification.
const QString alertName = QStringLiteral("ASPresentAlertWithTitleNotification");

// Reads through the shared defaults object, so a value registered at launch is returned when the
// user has stored none.
QString setting(const char *key)
{
    return UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(key));
}

// The nine screens that answer with the rotation lock.
QList<std::function<ViewController *()>> ruleScreens()
{
    // Factories rather than finished screens, so each loop builds new ones under the settings of
    // that moment. The download screen also needs the engine of the delegate that is running when
    // its factory is called. The caller owns the result.
    return {
        [] { return new AudiobookViewController; },
        [] { return new LibraryViewController; },
        [] { return new DownloadViewController(AppDelegate::shared()->downloadEngine()); },
        [] { return new PlaylistViewController; },
        [] { return new SettingViewController; },
        [] { return new AboutMeController; },
        [] { return new OnlineAudioBookDetailViewController; },
        [] { return new LibraryDetailViewController; },
        [] { return new PlaylistDetailViewController; },
    };
}

} // namespace

class TestAppShell : public QObject
{
    Q_OBJECT

private slots:
    // Moves the writable locations of QStandardPaths to test folders; it has to run before init
    // touches the defaults file.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // The file is removed before the defaults are reset. A reset alone reads the stored file
        // again, which is just what restart() relies on to keep the user's choices.
        QFile::remove(UserDefaults::standardUserDefaults().persistentFilePath());
        UserDefaults::resetStandardUserDefaults();
        // The application object and the shared variables outlive the delegate, so a rotation or a
        // queue left by the previous test would otherwise be carried into this launch.
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
        Singleton::sharedVars()->setAudiobookDownload({});
        // The catalogue tab checks the network when it comes into view; these tests are not about that.
        Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
        launch();
    }

    void cleanup()
    {
        // Alerts are closed while the delegate still exists, then the network override is lifted
        // and the shell destroyed.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        Reachability::setStatusOverrideForTesting(std::nullopt);
        m_delegate.reset();
        // Objects given to deleteLater go only when their event is handled. Sending those events
        // now clears the old shell away before the next test launches another.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void launchRegistersTheDefaults_data()
    {
        // A null stored3g means nothing is stored, as on a first launch; the test tells the two
        // cases apart with isNull.
        QTest::addColumn<QString>("stored3g");
        QTest::addColumn<QString>("expected3g");
        QTest::addRow("first launch") << QString() << QStringLiteral("NO");
        QTest::addRow("stored choice wins") << QStringLiteral("YES") << QStringLiteral("YES");
    }

    void launchRegistersTheDefaults()
    {
        QFETCH(QString, stored3g);
        QFETCH(QString, expected3g);
        if (!stored3g.isNull()) {
            // The value must reach the file through synchronize before restart() throws the
            // defaults object away; the new launch then finds "YES" stored, and the registered
            // "NO" must not replace it.
            UserDefaults::standardUserDefaults().setObject(stored3g, QStringLiteral("enableDownload3g"));
            UserDefaults::standardUserDefaults().synchronize();
            restart();
        }
        QCOMPARE(setting("enableAccelometer"), QStringLiteral("YES"));
        QCOMPARE(setting("enableDownload3g"), expected3g);
        QCOMPARE(setting("isLockSreen"), QStringLiteral("NO"));
        QCOMPARE(setting("orientation"), QStringLiteral("Por"));
        // The state is the text "0", not a number, and the badge is an unset optional, which is
        // different from a badge of 0.
        QCOMPARE(m_delegate->isDownloading(), QStringLiteral("0"));
        QVERIFY(!m_delegate->numberBadge());
    }

    void fiveTabsInOrder()
    {
        TabBarController *tabs = m_delegate->tabBarController();
        const QList<ViewController *> list = tabs->viewControllers();
        QCOMPARE(list.size(), 5);
        const QStringList titles{"Online", "Library", "Download", "Playlist", "Setting"};
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(list.at(i)->tabBarItem()->title(), titles.at(i));
            QVERIFY2(!list.at(i)->tabBarItem()->image().isNull(), qPrintable(titles.at(i)));
            auto *nav = qobject_cast<NavigationController *>(list.at(i));
            // Tab 2 is the exception: its entry in the list is the download screen itself, while
            // each other tab holds a navigation controller whose top screen carries the tab's
            // title.
            if (i == 2) {
                QVERIFY2(!nav, "the download tab holds its screen itself, with no navigation bar");
                QVERIFY(qobject_cast<DownloadViewController *>(list.at(i)));
            } else {
                QVERIFY(nav);
                QCOMPARE(nav->topViewController()->title(), titles.at(i));
            }
        }
        QVERIFY(list.at(0)->isViewLoaded());
        // This must be checked before index 4 is selected below, since selecting the tab loads its
        // view.
        QVERIFY2(!list.at(4)->isViewLoaded(), "a tab's view loads on its first visit");
        tabs->setSelectedIndex(4);
        auto *settings = qobject_cast<NavigationController *>(list.at(4));
        QVERIFY(settings->navigationBar()->isVisible());
        QCOMPARE(settings->navigationBar()->title(), QStringLiteral("Setting"));
    }

    // Follows the lock through its whole life: taken in landscape, asked of each screen, tried on
    // the window, bypassed by a modal screen and dropped by a restart.
    void lockFreezesTheOrientationFamilyUntilRestart()
    {
        SettingViewController *settings = openSettings();
        // The window is turned before the switch is clicked because the lock keeps the family held
        // at that moment. The registered "Por" therefore becomes "Lan".
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::LandscapeLeft));
        QVERIFY(!settings->lockOrientation()->isOn());
        Pointer::click(settings->lockOrientation());
        QCOMPARE(setting("isLockSreen"), QStringLiteral("YES"));
        QCOMPARE(setting("orientation"), QStringLiteral("Lan"));

        // These screens are built after the click and belong to no window, so their answers must
        // come from the shared settings and not from anything a screen remembered.
        for (const auto &make : ruleScreens()) {
            std::unique_ptr<ViewController> screen(make());
            const char *name = screen->metaObject()->className();
            QVERIFY2(!screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait), name);
            QVERIFY2(
                !screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown),
                name);
            QVERIFY2(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft),
                     name);
            QVERIFY2(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight),
                     name);
        }
        // rotateDevice returns whether the interface turned. The refused turn leaves
        // LandscapeLeft, then LandscapeRight is accepted as the same family. After the player
        // below has gone to Portrait and closed, LandscapeLeft is expected, so the lock restores
        // the family and not the exact side held before.
        QVERIFY(!m_delegate->window()->rotateDevice(InterfaceOrientation::Portrait));
        QCOMPARE(Application::shared()->statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::LandscapeRight));

        // A screen presented on top that allows every orientation still turns.
        auto *player = new ViewController;
        settings->presentModalViewController(player, false);
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::Portrait));
        settings->dismissModalViewControllerAnimated(false);
        // Once it closes, the screen under it goes back to an orientation the lock allows.
        QCOMPARE(Application::shared()->statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
        // The area must follow the turn back: 1024 by 748 on its side, against 768 by 1004
        // upright. Each is a 1024 by 768 screen less 20 in height.
        QCOMPARE(m_delegate->window()->screenArea()->size(), QSize(1024, 748));

        // Unlike the other switches, the lock does not survive: "YES" was stored before the
        // restart, yet launch leaves "NO" and the screens accept both families again.
        restart();
        QCOMPARE(setting("isLockSreen"), QStringLiteral("NO"));
        for (const auto &make : ruleScreens()) {
            std::unique_ptr<ViewController> screen(make());
            QVERIFY(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
            QVERIFY(screen->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight));
        }
        QVERIFY(!openSettings()->lockOrientation()->isOn());
    }

    // The upright half of the lock rule. Upside down also counts as "Por", so Portrait is allowed
    // although the device was held the other way when the switch was clicked.
    void lockTurnedOnUprightKeepsUpright()
    {
        SettingViewController *settings = openSettings();
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::PortraitUpsideDown));
        Pointer::click(settings->lockOrientation());
        QCOMPARE(setting("orientation"), QStringLiteral("Por"));
        QVERIFY(settings->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
        QVERIFY(!settings->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
        // A player turned on its side over the locked screen: closing it turns the interface upright again.
        auto *player = new ViewController;
        settings->presentModalViewController(player, true);
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::LandscapeLeft));
        settings->dismissModalViewControllerAnimated(true);
        // The player is closed with animation here, so the orientation is polled until the turn
        // back has happened.
        QTRY_COMPARE(Application::shared()->statusBarOrientation(), InterfaceOrientation::Portrait);
        QCOMPARE(m_delegate->window()->screenArea()->size(), QSize(768, 1004));
        // A second click releases the lock, and landscape is allowed again at once, without a
        // restart.
        Pointer::click(settings->lockOrientation());
        QCOMPARE(setting("isLockSreen"), QStringLiteral("NO"));
        QVERIFY(settings->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeLeft));
    }

    // The value is read both before and after the restart: first to see that the click stored it,
    // then that it came back from the file. The switch itself must show it as well.
    void mobileDataSwitchSurvivesRestart()
    {
        SettingViewController *settings = openSettings();
        Pointer::click(settings->allow3gnetwork());
        QCOMPARE(setting("enableDownload3g"), QStringLiteral("YES"));
        restart();
        QCOMPARE(setting("enableDownload3g"), QStringLiteral("YES"));
        QVERIFY(openSettings()->allow3gnetwork()->isOn());
    }

    // Each row gives the defaults key, the label and the table row of one switch. The key also
    // tells the test which accessor of the settings screen to use.
    void listeningSwitchesStartOffAndSurviveRestart_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("row");
        QTest::addRow("resume") << "resumePlayback" << "Resume Playback" << 3;
        QTest::addRow("media keys") << "mediaKeysInAllPlayers" << "Media Keys in All Players" << 4;
        QTest::addRow("resume downloads") << "resumeInterruptedDownloads" << "Resume Interrupted Downloads" << 10;
    }
    void listeningSwitchesStartOffAndSurviveRestart()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, row);
        SettingViewController *settings = openSettings();
        // Below the three rows of the settings, which keep their places.
        TableViewCell *cell = settings->tableview()->cellForRowAtIndexPath({0, row});
        QVERIFY(cell);
        QCOMPARE(cell->textLabel()->text(), text);
        QCOMPARE(settings->tableview()->cellForRowAtIndexPath({0, 2})->textLabel()->text(), QStringLiteral("Contact Us"));
        // Takes the screen as a parameter because the test needs the same switch on two screens,
        // one from before the restart and one from after. A key that matches neither name falls
        // through to the third switch.
        const auto switchOf = [&key](SettingViewController *screen) {
            return key == "resumePlayback"               ? screen->resumePlayback()
                   : key == "mediaKeysInAllPlayers"      ? screen->mediaKeysInAllPlayers()
                                                         : screen->resumeInterruptedDownloads();
        };
        Switch *toggle = switchOf(settings);
        QVERIFY(toggle && !toggle->isOn());
        QCOMPARE(toggle->pos(), QPoint(580, 7));
        Pointer::click(toggle);
        QCOMPARE(setting(key.toLatin1().constData()), QStringLiteral("YES"));
        restart();
        // The restart destroyed the first settings screen and its switch, so both are fetched
        // again rather than reused.
        SettingViewController *again = openSettings();
        QVERIFY(switchOf(again)->isOn());
        // Switching off must store "NO" as well, so the second click checks the way back.
        Pointer::click(switchOf(again));
        QCOMPARE(setting(key.toLatin1().constData()), QStringLiteral("NO"));
    }

    // Only x depends on the orientation: 580 upright and 820 on its side, with y staying at 7. The
    // turn back shows that the positions are set on each rotation, not just on the first.
    void switchesMoveWithTheOrientation()
    {
        SettingViewController *settings = openSettings();
        QCOMPARE(settings->lockOrientation()->pos(), QPoint(580, 7));
        QCOMPARE(settings->allow3gnetwork()->pos(), QPoint(580, 7));
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::LandscapeRight));
        QCOMPARE(settings->lockOrientation()->pos(), QPoint(820, 7));
        QCOMPARE(settings->allow3gnetwork()->pos(), QPoint(820, 7));
        QVERIFY(settings->lockOrientation()->isVisible());
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::Portrait));
        QCOMPARE(settings->allow3gnetwork()->pos(), QPoint(580, 7));
    }

    void contactUsOpensTheAboutPanel()
    {
        SettingViewController *settings = openSettings();
        // The row's rectangle is in content coordinates while the click is in viewport
        // coordinates, so the scroll offset is taken off. With a centre at y 300 and an offset of
        // 100, the click goes to y 200.
        const QRect row = settings->tableview()->rectForRowAtIndexPath({0, 2});
        Pointer::click(settings->tableview()->viewport(),
                       row.center() - QPoint(0, settings->tableview()->contentOffset()));
        // The panel is looked up on the settings tab's own navigation stack, where the click must
        // have pushed it.
        auto *about =
            qobject_cast<AboutMeController *>(settings->navigationController()->topViewController());
        QVERIFY(about);
        QCOMPARE(about->title(), QStringLiteral("About Us"));
        QCOMPARE(about->viewInfo()->geometry(), QRect(191, 107, 384, 502));
        QVERIFY(m_delegate->window()->rotateDevice(InterfaceOrientation::LandscapeLeft));
        // Turning moves the panel 100 to the right, from x 191 to 291; its top and size stay the
        // same.
        QCOMPARE(about->viewInfo()->geometry(), QRect(291, 107, 384, 502));
    }

    // The "Catalogue" row shows the catalogue in use and takes another: a file that does not exist is refused
    // with an alert naming it, and the choice stays; one that exists is kept, and the player offers to start
    // again with it and its library.
    void catalogueRowShowsAndChoosesTheCatalogue()
    {
        SettingViewController *settings = openSettings();
        // The last row, below the switches.
        const int catalogueRow = settings->tableview()->numberOfRowsInSection(0) - 1;
        // Fetches the cell on each call, so a label read after a choice comes from the row as it
        // is then and not from a cell kept from before.
        const auto row = [settings, catalogueRow] {
            return settings->tableview()->cellForRowAtIndexPath({0, catalogueRow});
        };
        QCOMPARE(row()->textLabel()->text(), QStringLiteral("Catalogue"));
        QCOMPARE(row()->detailTextLabel()->text(), QStringLiteral("Bundled catalogue"));
        QTemporaryDir folder;
        const QString missing = folder.filePath(QStringLiteral("missing.plist"));
        const QString mine = folder.filePath(QStringLiteral("mine.plist"));
        // A copy of the built-in list, so the second file is a readable catalogue and only its
        // path differs from the bundled one.
        QVERIFY(QFile::copy(QStringLiteral(":/ListAlbum.plist"), mine));
        // Opens the row's dialog, replaces the text in its field and presses button 1. It expects
        // exactly one alert on screen, so the caller has to close an earlier one first.
        const auto enter = [settings, catalogueRow](const QString &given) {
            const QRect rect = settings->tableview()->rectForRowAtIndexPath({0, catalogueRow});
            Pointer::click(settings->tableview()->viewport(),
                           rect.center() - QPoint(0, settings->tableview()->contentOffset()));
            QCOMPARE(AlertView::visibleAlerts().size(), 1);
            AlertView *ask = AlertView::visibleAlerts().first();
            QCOMPARE(ask->title(), QStringLiteral("Catalogue"));
            ask->textFieldAtIndex(0)->clear();
            QTest::keyClicks(ask->textFieldAtIndex(0), given);
            Pointer::click(ask->buttonAtIndex(1));
        };
        enter(missing);
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QCOMPARE(AlertView::visibleAlerts().first()->message(),
                 QStringLiteral("The catalogue file %1 cannot be used: no such file.").arg(missing));
        // The refusal is closed here; left open, it would be counted by the next call of enter.
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(0));
        // A refused file must change neither the choice in use nor the stored setting.
        QCOMPARE(CatalogueChoice::shared()->inUse(), QString());
        QCOMPARE(setting(SettingKeys::catalogueFile), QString());

        enter(mine);
        // The path is expected in canonical form, with symbolic links resolved, so a temporary
        // folder reached through a link still compares equal.
        const QString kept = QFileInfo(mine).canonicalFilePath();
        QCOMPARE(setting(SettingKeys::catalogueFile), kept);
        QCOMPARE(row()->detailTextLabel()->text(), kept);
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QCOMPARE(AlertView::visibleAlerts().first()->message(),
                 QStringLiteral("The player starts again with %1 and its library.").arg(kept));
        // Not answered: "OK" would end the test's process.
        AlertView::visibleAlerts().first()->deleteLater();
        // The choice lives in a shared object that a new delegate does not replace, so the empty
        // path goes back to the bundled catalogue for the tests that follow.
        CatalogueChoice::shared()->choose(QString(), [](const QString &) {});
    }

    // One queued entry has to show in several places: the tab's badge text, the delegate's number,
    // the shared list and the badge's area on the bar. Two entries give "2", 2 and a list of two
    // in the order they were queued.
    void queuingRaisesTheDownloadBadge()
    {
        TabBarItem *downloadTab = m_delegate->tabBarController()->viewControllers().at(2)->tabBarItem();
        QCOMPARE(downloadTab->badgeValue(), QString());
        m_delegate->queueDownload({{"key", "audiobook0"}});
        QCOMPARE(downloadTab->badgeValue(), QStringLiteral("1"));
        m_delegate->queueDownload({{"key", "audiobook3"}});
        QCOMPARE(downloadTab->badgeValue(), QStringLiteral("2"));
        QCOMPARE(m_delegate->numberBadge(), std::optional<int>(2));
        const QVariantList &list = Singleton::sharedVars()->audiobookDownload();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0).toMap().value("key").toString(), QStringLiteral("audiobook0"));
        QCOMPARE(list.at(1).toMap().value("key").toString(), QStringLiteral("audiobook3"));
        QVERIFY(!m_delegate->tabBarController()->tabBar()->badgeRect(2).isNull());
    }

    // Entries handed over before the application made its download engine become that engine's queue.
    void downloadListHandedOverBeforeLaunchIsQueued()
    {
        // init has already launched a delegate, so it is destroyed first, along with its pending
        // deletions. Only then is the list set with no engine running.
        m_delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Singleton::sharedVars()->setAudiobookDownload({QVariantMap{{"key", "audiobook0"}}});
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
        launch();
        m_delegate->queueDownload({{"key", "audiobook3"}});
        QStringList keys;
        for (const QVariant &entry : m_delegate->downloadEngine()->listDownload())
            keys.append(entry.toMap().value("key").toString());
        // The entry handed over comes first and the one queued after launch follows it. The shared
        // list must report the same two, so neither replaced the other.
        QCOMPARE(keys, (QStringList{"audiobook0", "audiobook3"}));
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 2);
    }

    // Only Active counts as visible. Inactive is checked separately from Background because the
    // interface may still be on screen then, and the answer must be no already.
    void visibilityFollowsTheLifeCycle()
    {
        Application *app = Application::shared();
        app->moveToState(Application::State::Active);
        QVERIFY(m_delegate->uiIsVisible());
        app->moveToState(Application::State::Inactive);
        QVERIFY(!m_delegate->uiIsVisible());
        app->moveToState(Application::State::Background);
        QVERIFY(!m_delegate->uiIsVisible());
        app->moveToState(Application::State::Active);
        QVERIFY(m_delegate->uiIsVisible());
    }

    void streamFailureInTheForegroundShowsAnAlert()
    {
        Application::shared()->moveToState(Application::State::Active);
        // The streaming player posts from its own thread.
        std::unique_ptr<QThread> poster(QThread::create([] {
            NotificationCenter::defaultCenter().post(
                alertName,
                {{"title", "File Error"}, {"message", "Unable to configure network read stream."}});
        }));
        // Waiting for the thread means the post has returned before the check starts. The alert
        // may still need the main thread's event loop, so its arrival is polled.
        poster->start();
        poster->wait();
        QTRY_COMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView *alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QStringLiteral("File Error"));
        QCOMPARE(alert->message(), QStringLiteral("Unable to configure network read stream."));
        QCOMPARE(alert->numberOfButtons(), 1);
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
    }

    void launchNamesTheWindowAndTheHouseBanner()
    {
        QCOMPARE(m_delegate->window()->windowTitle(), QStringLiteral("Harkwell"));
        // The banner's texts belong to the class and not to one view, so they can be read with no
        // banner on screen.
        const AdBannerView::HouseBanner banner = AdBannerView::houseBanner();
        QCOMPARE(banner.headline, QStringLiteral("Harkwell Audiobooks"));
        QCOMPARE(banner.tagline, QStringLiteral("Stories for the road, downloaded once."));
        QCOMPARE(banner.imageName, QStringLiteral("harkwell.png"));
    }

    void streamFailureInTheBackgroundPostsANotification()
    {
        // The server is started before the post, so it is there to receive the call.
        NotificationsServerFixture server;
        QString error;
        if (!server.start(&error)) {
            // The test script always starts a session bus; only a run by hand may lack one.
            if (qEnvironmentVariableIsSet("HARKWELL_TEST_BUS"))
                QFAIL(qPrintable(error));
            QSKIP(qPrintable(error));
        }
        Application::shared()->moveToState(Application::State::Background);
        NotificationCenter::defaultCenter().post(alertName,
                                                 {{"title", "File Error"}, {"message", "Lost the stream."}});
        QTRY_COMPARE(server.callCount(), 1);
        const NotificationsServerFixture::Call call = server.calls().first();
        QCOMPARE(call.body, QStringLiteral("Lost the stream."));
        QCOMPARE(call.appName, QStringLiteral("Harkwell"));
        QCOMPARE(call.appIcon, QStringLiteral("harkwell"));
        // The notification carries the message as its body, while its summary must be something
        // other than the posted title.
        QVERIFY2(call.summary != QStringLiteral("File Error"), "the title is dropped");
        QVERIFY(call.actions.contains(QStringLiteral("Open")));
        // The two ways of telling the user exclude each other: in the background no alert may be
        // waiting when the window returns.
        QVERIFY(AlertView::visibleAlerts().isEmpty());
    }

    // Each row combines a network state, the stored enableDownload3g value and whether the action
    // is a guarded download. An empty alertTitle means the action passes without an alert.
    void guardDecidesEachAction_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("mobileSwitch");
        QTest::addColumn<bool>("guarded");
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("alertTitle");
        const int none = int(NetworkStatus::NotReachable);
        const int mobile = int(NetworkStatus::ReachableViaWWAN);
        const int lan = int(NetworkStatus::ReachableViaWiFi);
        const QString noNet = QStringLiteral("Tellaro Audiobooks HD");
        const QString refused = QStringLiteral("TellaroAudioBook");
        // With no network both kinds of action are refused under the same title, whatever the
        // switch says.
        QTest::addRow("no network, stream") << none << false << false << false << noNet;
        QTest::addRow("no network, download") << none << true << true << false << noNet;
        QTest::addRow("mobile, switch off, download") << mobile << false << true << true << QString();
        // The stored "YES" is what refuses a download over mobile data; with "NO" the same
        // download is allowed. Streaming over mobile data and anything over the local network
        // ignore the switch.
        QTest::addRow("mobile, switch on, download") << mobile << true << true << false << refused;
        QTest::addRow("mobile, switch on, stream") << mobile << true << false << true << QString();
        QTest::addRow("lan, switch on, download") << lan << true << true << true << QString();
        QTest::addRow("lan, switch off, stream") << lan << false << false << true << QString();
    }

    void guardDecidesEachAction()
    {
        QFETCH(int, status);
        QFETCH(bool, mobileSwitch);
        QFETCH(bool, guarded);
        QFETCH(bool, allowed);
        QFETCH(QString, alertTitle);
        Reachability::setStatusOverrideForTesting(NetworkStatus(status));
        // Written straight to the defaults with no restart, so the guard has to read the value at
        // the time of the call.
        UserDefaults::standardUserDefaults().setObject(mobileSwitch ? "YES" : "NO", "enableDownload3g");
        QCOMPARE(Connectivity::checkNetWork(), status != int(NetworkStatus::NotReachable));
        QCOMPARE(Connectivity::is3GNetWork(), status == int(NetworkStatus::ReachableViaWWAN));
        const auto guard = guarded ? Connectivity::Guard::RefuseMobileData : Connectivity::Guard::NetworkOnly;
        // Called once only, because a refusal puts up an alert and the check below expects exactly
        // one.
        QCOMPARE(Connectivity::allowAction(guard), allowed);
        if (alertTitle.isEmpty()) {
            QVERIFY(AlertView::visibleAlerts().isEmpty());
            return;
        }
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView *alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), alertTitle);
        QCOMPARE(alert->message(),
                 alertTitle == QStringLiteral("TellaroAudioBook")
                     ? QStringLiteral("Please going to Setting Screen and then turn off 3g mode")
                     : QStringLiteral("Cannot connect to Internet."));
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
    }

    // The host the checks probe: the setting in the defaults file; without it, the server of a catalogue of
    // the user's own; else the build's host.
    void probedHostFollowsTheSettingAndTheCatalogue_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("ownCatalogue");
        QTest::addColumn<QString>("expected");
        const QString built = QString::fromLatin1(BuildSettings::reachabilityHost);
        QTest::addRow("bundled catalogue, no setting") << QString() << false << built;
        QTest::addRow("bundled catalogue, setting") << "probe.example.org" << false << "probe.example.org";
        QTest::addRow("own catalogue, no setting") << QString() << true << "audio.example.net";
        QTest::addRow("own catalogue, empty setting") << " " << true << "audio.example.net";
        QTest::addRow("own catalogue, setting") << "probe.example.org" << true << "probe.example.org";
    }

    void probedHostFollowsTheSettingAndTheCatalogue()
    {
        QFETCH(QString, setting);
        QFETCH(bool, ownCatalogue);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        if (ownCatalogue) {
            // The address has a port, but the expected host is "audio.example.net" without the
            // 8080.
            const QVariantMap track{{"name", "One"}, {"url", "http://audio.example.net:8080/book/one.mp3"}};
            const QVariantMap book{{"name", "Book"}, {"key", "audiobook1"},
                                   {"elements", QVariantMap{{"song0", track}}}};
            // A gap first: the host comes from the first track that names one.
            const QString path = dir.filePath(QStringLiteral("ListAlbum.plist"));
            QVERIFY(TestSupport::writeCatalogue(
                path, {{"audiobook0", QVariantMap{{"name", "Gap"}}}, {"audiobook1", book}}));
            // Set after init has launched the application. In the rows without a setting no
            // restart follows, so the host must be worked out from the catalogue now in force, not
            // from the one at launch.
            CatalogueReader::setCatalogueFile(path);
        } else {
            CatalogueReader::setCatalogueFile(QString());
        }
        // Even the blank is written to the file and read back through a restart, so it takes the
        // same path as a real host name.
        if (!setting.isNull()) {
            UserDefaults::standardUserDefaults().setObject(setting, QStringLiteral("reachabilityHost"));
            UserDefaults::standardUserDefaults().synchronize();
            restart();
        }
        QCOMPARE(Connectivity::probedHost(), expected);
        // The catalogue file is set on the class and outlives the delegate, so the bundled one is
        // put back for the next test.
        CatalogueReader::setCatalogueFile(QString());
    }

private:
    // Keeps the delegate in m_delegate before launching, since the application receives a plain
    // pointer and ownership stays here. A failed check ends only this helper, not the test that
    // called it.
    void launch()
    {
        m_delegate = std::make_unique<AppDelegate>();
        QVERIFY(Application::shared()->launch(m_delegate.get()));
    }

    // A new process: the registration layer starts empty and the persistent layer is read again.
    void restart()
    {
        // The order matters: the application ends while its delegate still exists, then the
        // delegate and its pending deletions go, and only after that are the defaults read again
        // for the new launch. Pointers to earlier screens are invalid from here on.
        Application::shared()->terminate();
        m_delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        UserDefaults::resetStandardUserDefaults();
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
        launch();
    }

    // Selecting the tab loads its view, which the switches need before they can be clicked. The
    // first screen of the stack is returned and not the top one, so the result is the settings
    // screen even with the About panel pushed over it.
    SettingViewController *openSettings()
    {
        TabBarController *tabs = m_delegate->tabBarController();
        tabs->setSelectedIndex(4);
        auto *nav = qobject_cast<NavigationController *>(tabs->selectedViewController());
        return qobject_cast<SettingViewController *>(nav->viewControllers().first());
    }

    // The only owner of the running shell. Resetting it is how cleanup, restart and the hand-over
    // test end one launch before the next.
    std::unique_ptr<AppDelegate> m_delegate;
};

QTEST_MAIN(TestAppShell)
#include "tst_appshell.moc"
