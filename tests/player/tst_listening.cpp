/*
 * Opens the file player or the playlist player inside a freshly launched app, works it with
 * clicks, keys and playerctl, and compares audio position, labels, slider and bus replies with
 * what is expected. The players' constructors take no arguments, so a helper first leaves the
 * track or the playlist's name in the singleton and the app delegate, then presents the screen and
 * waits until its play button can be clicked. Settings and the playback rate can outlive a test,
 * so init() and cleanup() put them back. Results that arrive through the event loop are polled;
 * the others are expected at once.
 */
#include "LocalPlayerFixture.h"
#include "Pointer.h"
#include "app/AppDelegate.h"
#include "app/SettingKeys.h"
#include "app/SettingViewController.h"
#include "app/Singleton.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/TabBarController.h"
#include "platform/system/RemoteControl.h"
#include "platform/kit/AlertView.h"
#include "player/BookmarkStore.h"
#include "player/ChapterControls.h"
#include "player/ChapterMarks.h"
#include "player/ListeningControls.h"
#include "player/ListsongTableViewCell.h"
#include "player/PlaceListPanel.h"
#include "player/PlaySongInPlaylist.h"
#include "player/Playasonginlibs.h"
#include "player/PlaybackCore.h"
#include "player/PlayerDisplayRules.h"
#include "store/ModelDataCenter.h"
#include "store/Song.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QFile>
#include <QUrl>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include "TestMain.h"
#include <cmath>

using namespace LocalPlayerFixture;

namespace {
// 30 s in five chapters of 6 s: "Opening", "The Road", "The River", "The Hill", "Home".
const QString chaptersM4b = QStringLiteral(CORE_FIXTURES_DIR "/five-chapters.m4b");

// A tap on a row of a chapter or bookmark list, where the row is drawn.
void tapRow(PlaceListPanel *panel, int row)
{
    QListWidget *list = panel->list();
    // visualItemRect() answers in the viewport's coordinates, so the click has to go to the
    // viewport and not to the list around it. The row must exist: the callers compare rowCount()
    // first.
    Pointer::click(list->viewport(), list->visualItemRect(list->item(row)).center());
}

// playerctl's name for this process's player.
QString playerName()
{
    // playerctl's -p option wants the part after the common prefix: "org.mpris.MediaPlayer2.demo"
    // gives "demo".
    return RemoteControl::shared().serviceName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
}

// Runs playerctl while this thread keeps answering the bus; gives its output.
QString playerctl(const QStringList &arguments, int *exitCode = nullptr)
{
    // On a failed start or a timeout the result is a marker text that no comparison here expects,
    // and exitCode keeps the value the caller gave it. The QProcess destructor ends a child that
    // is still running.
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), playerName()} + arguments);
    if (!process.waitForStarted(30000))
        return QStringLiteral("<playerctl did not start>");
    // QProcess::waitForFinished() would block this thread, and playerctl asks this very process
    // for its answers: both would wait for each other until the timeout. qWaitFor() runs the event
    // loop between its looks at the state.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
        return QStringLiteral("<playerctl did not finish>");
    if (exitCode)
        *exitCode = process.exitCode();
    // Error text goes to the test log and stays out of the result, so a refused command can be
    // told by its exit code while its reason can still be read.
    const QByteArray errors = process.readAllStandardError();
    if (!errors.isEmpty())
        qWarning("playerctl %s: %s", qPrintable(arguments.join(' ')), errors.constData());
    // Trimming takes off the line end that playerctl prints, so the callers can compare with bare
    // words such as "Playing".
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The switch is stored as the text YES or NO, not as a boolean. Tests that need it on call this
// before they open a player.
void setMediaKeysEverywhere(bool on)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(on ? QStringLiteral("YES") : QStringLiteral("NO"),
                       QString::fromLatin1(SettingKeys::mediaKeysInAllPlayers));
    defaults.synchronize();
}

// A control added to the row has to be listed here too, or newControlsCoverNothing() would treat
// it as one of the screen's older widgets. The saved-time label is left out because it exists just
// when Skip Silence is on.
QList<QPushButton *> newControls(ListeningControls *controls)
{
    return {controls->skipBackButton(), controls->speedButton(), controls->skipForwardButton(),
            controls->sleepButton()};
}

// Picks a menu entry with a click on it, as the user does.
bool choose(QMenu *menu, const QString &text)
{
    // The menu opens in answer to an earlier click on its button, so its appearance is waited for
    // before its entries are measured.
    if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 20000))
        return false;
    for (QAction *action : menu->actions()) {
        // Entries are matched by their whole text, so "2.0×" must be written with the
        // multiplication sign the menu uses.
        if (action->text() == text) {
            Pointer::clickAt(menu, menu->actionGeometry(action).center());
            // True means that the entry was clicked and the menu has closed again, so the next
            // click reaches the player and not the popup.
            return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 20000);
        }
    }
    // No entry has this text. The menu stays open, and the caller's QVERIFY ends the test.
    return false;
}
} // namespace

// The listening aids on the two local players: skip, speed, the sleep timer, the keys and the desktop's media
// controls (a real playerctl), over the real players, the real store and the null sink.
class TestListening : public QObject
{
    Q_OBJECT

private slots:
    // The order matters: folders, hand-over and settings are reset before LaunchedApp is built, so
    // that the app starts from them and not from what the test before left.
    void init()
    {
        resetFolders();
        Singleton::sharedVars()->setDicSongPassed(nullptr);
        setMediaKeysEverywhere(false);
        // The keys are removed instead of being set to a number, so the app's own defaults apply:
        // speed 1.0, 15 s back and 30 s forward, which several tests count on.
        UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(SettingKeys::playbackRate));
        for (const char *key : {SettingKeys::skipBackSeconds, SettingKeys::skipForwardSeconds, SettingKeys::skipSilence})
            UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(key));
        m_app = std::make_unique<LaunchedApp>();
    }

    void cleanup()
    {
        // The core is reached through the app delegate, so this comes before m_app is reset. A
        // test that chose 2.0× would otherwise hand that speed on to the next player.
        AppDelegate::shared()->playbackCore()->setRate(1.0);
        setMediaKeysEverywhere(false);
        m_app.reset();
        // Objects given to deleteLater() go away when their event is delivered. Delivering it here
        // destroys the closed screens before the next test launches its app.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Both players are laid out with and without the saved-time label, since the label is one more
    // widget that has to find room.
    void newControlsCoverNothing_data()
    {
        QTest::addColumn<bool>("playlist");
        QTest::addColumn<bool>("skipSilence");
        QTest::addRow("file player") << false << false;
        QTest::addRow("playlist player") << true << false;
        QTest::addRow("file player, with the time Skip Silence saved") << false << true;
        QTest::addRow("playlist player, with the time Skip Silence saved") << true << true;
    }
    void newControlsCoverNothing()
    {
        QFETCH(bool, playlist);
        QFETCH(bool, skipSilence);
        // Written before the player opens, because the label is looked for as soon as the screen
        // is visible.
        if (skipSilence)
            UserDefaults::standardUserDefaults().setObject(QStringLiteral("YES"), QString::fromLatin1(SettingKeys::skipSilence));
        // The two branches give unrelated pointer types to the conditional operator, so both are
        // cast to the base class they share.
        LocalPlayerController *p = playlist ? static_cast<LocalPlayerController *>(openPlaylist(2))
                                            : static_cast<LocalPlayerController *>(openFile());
        QVERIFY(p && p->listeningControls());
        QWidget *view = p->view();
        QTRY_VERIFY(view->isVisible());
        QList<QWidget *> added;
        for (QPushButton *button : newControls(p->listeningControls()))
            added << button;
        // Without the setting the label is a null pointer, so its presence is settled before it is
        // used below.
        QCOMPARE(p->listeningControls()->silenceSavedLabel() != nullptr, skipSilence);
        if (skipSilence) {
            added << p->listeningControls()->silenceSavedLabel();
            QCOMPARE(p->listeningControls()->silenceSavedLabel()->text(), QStringLiteral("Saved 00:00"));
        }
        // Each new control must be visible, clickable and wholly inside the view, and must share
        // no pixel with an older widget.
        for (QWidget *button : added) {
            QVERIFY2(button->isVisible(), qPrintable(Pointer::describe(button)));
            // Once the sheet has stopped sliding in.
            QTRY_VERIFY2(Pointer::reaches(button), qPrintable(Pointer::describe(button)));
            QVERIFY(view->rect().contains(QRect(button->mapTo(view, QPoint(0, 0)), button->size())));
            // The widgets may have different parents, so both rectangles are brought into the
            // view's coordinates before they are compared.
            const QRect mine(button->mapTo(view, QPoint(0, 0)), button->size());
            for (QWidget *other : view->findChildren<QWidget *>()) {
                // Left out are hidden widgets, the new controls themselves, the containers around
                // the button, which overlap it by nature, and separate windows, which are not laid
                // out inside the view.
                if (!other->isVisible() || added.contains(other) || other->isAncestorOf(button) ||
                    other->isWindow())
                    continue;
                // A child widget inside one of the new controls lies within its parent's rectangle
                // and would count as covered, so it is passed over.
                bool ours = false;
                for (QWidget *b : added)
                    ours = ours || b->isAncestorOf(other);
                if (ours)
                    continue;
                const QRect theirs(other->mapTo(view, QPoint(0, 0)), other->size());
                // Neighbours that merely touch pass: a button over x 0 to 9 and a widget starting
                // at x 10 do not intersect.
                QVERIFY2(!mine.intersects(theirs),
                         qPrintable(Pointer::describe(button) + " covers " + Pointer::describe(other)));
            }
        }
        // The screen's own controls still take their clicks.
        QVERIFY(Pointer::reaches(p->playButton()));
        QVERIFY(Pointer::reaches(p->timeMove()));
        // init() removed the saved speed and no timer runs, so the buttons show their resting
        // texts.
        QCOMPARE(p->listeningControls()->speedButton()->text(), QStringLiteral("1.0×"));
        QCOMPARE(p->listeningControls()->sleepButton()->text(), QStringLiteral("Sleep"));
    }

    void skipButtonsMoveThePlace()
    {
        Playasonginlibs *p = openFile();
        AudioFilePlayer *player = p->audioPlayer();
        QVERIFY(player && player->duration() > 8);
        // 6 s less the default 15 s would be -9 s, so the place has to stop at the start. The 0.5
        // s allowed below is for playing on after the click.
        player->setCurrentTime(6);
        Pointer::click(p->listeningControls()->skipBackButton());
        QVERIFY2(player->currentTime() < 0.5, qPrintable(QString::number(player->currentTime())));
        QVERIFY(player->isPlaying());
        // Past the end of a file that repeats: it goes on from the start.
        player->setCurrentTime(3);
        // 3 s and the default 30 s make 33 s, beyond the end of this track of about 14 s.
        Pointer::click(p->listeningControls()->skipForwardButton());
        // The limit lies below the 3 s where the player stood, so the check cannot pass before the
        // place has really gone round.
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() < 2.5, 20000);
        QVERIFY(player->isPlaying());
    }

    void skipLengthsComeFromTheSettings()
    {
        auto *tabs = m_app->delegate()->tabBarController();
        // The settings screen is the root of the navigation controller in the fifth tab. The inner
        // cast is used without a check, so a change in the order of the tabs has to be followed
        // here.
        tabs->setSelectedIndex(4);
        auto *settings = qobject_cast<SettingViewController *>(
            qobject_cast<NavigationController *>(tabs->selectedViewController())->viewControllers().first());
        QVERIFY(settings && settings->skipBackChooser() && settings->skipForwardChooser());
        // The defaults are chosen until the listener picks others.
        QCOMPARE(settings->skipBackChooser()->titleForSegmentAtIndex(settings->skipBackChooser()->selectedSegmentIndex()),
                 QStringLiteral("15 s"));
        QCOMPARE(settings->skipForwardChooser()->titleForSegmentAtIndex(settings->skipForwardChooser()->selectedSegmentIndex()),
                 QStringLiteral("30 s"));
        // The first segment stands for 5 s in the back chooser and for 10 s in the forward
        // chooser, as the buttons of the player show below.
        Pointer::click(settings->skipBackChooser()->buttonForSegmentAtIndex(0));
        Pointer::click(settings->skipForwardChooser()->buttonForSegmentAtIndex(0));
        // The choice is kept as text, so the comparison is with "5" and not with a number.
        QCOMPARE(UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(SettingKeys::skipBackSeconds)),
                 QStringLiteral("5"));

        // The player is opened after the choice, so its buttons are built from the saved lengths.
        Playasonginlibs *p = openFile();
        ListeningControls *controls = p->listeningControls();
        // The sign is the typographic minus, not a hyphen; a label made with a hyphen would fail.
        QCOMPARE(controls->skipBackButton()->text(), QStringLiteral("−5"));
        QCOMPARE(controls->skipForwardButton()->text(), QStringLiteral("+10"));
        QCOMPARE(controls->skipForwardButton()->accessibleName(), QStringLiteral("Forward 10 seconds"));
        AudioFilePlayer *player = p->audioPlayer();
        // The forward step below ends at 11 s, and the file has to be longer than that, or the
        // skip would wrap to the start.
        QVERIFY(player && player->duration() > 13);
        player->setCurrentTime(7);
        // The left arrow key takes the same saved length as the button: 7 s less 5 s leaves 2 s.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QVERIFY2(std::abs(player->currentTime() - 2) < 0.5, qPrintable(QString::number(player->currentTime())));
        player->setCurrentTime(1);
        // 1 s and the chosen 10 s make 11 s; with the default of 30 s the place would have left
        // the file.
        Pointer::click(controls->skipForwardButton());
        QVERIFY2(std::abs(player->currentTime() - 11) < 0.5, qPrintable(QString::number(player->currentTime())));
    }

    // In a playlist the end of a track leads on to the next one, unlike in the file player, which
    // repeats. From about 0.2 s, the default 30 s reach past the end of the first track.
    void skipPastTheEndMovesToTheNextSong()
    {
        PlaySongInPlaylist *p = openPlaylist(3);
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer() && p->audioPlayer()->currentTime() > 0.2, 20000);
        Pointer::click(p->listeningControls()->skipForwardButton());
        // sttSongPlay() counts from 0, so 1 is the second of the three tracks.
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 1, 20000);
        // The audio player is asked for again and tested for null at each poll, instead of a
        // pointer being kept across the change of track.
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer() && p->audioPlayer()->isPlaying(), 20000);
    }

    void keysPlaySkipAndGoBack()
    {
        // Escape destroys the controller at the end of this test; a QPointer turns null then,
        // where a plain pointer would dangle.
        QPointer<PlaySongInPlaylist> p = openPlaylist(3);
        QTRY_VERIFY(p->view()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer() && p->audioPlayer()->currentTime() > 0.2, 20000);
        QWidget *focus = QApplication::focusWidget();
        // The keys are sent to the focused widget. If that lay outside the player's view, the
        // checks below would say nothing about the player.
        QVERIFY2(focus && (focus == p->view() || p->view()->isAncestorOf(focus)), "the player has the keys");
        QTest::keyClick(focus, Qt::Key_Space);
        // The image shows what a press would do next: the play picture stands for a paused player,
        // the pause picture for a playing one.
        QCOMPARE(p->playButtonImage(), QStringLiteral("playbutton.png"));
        QVERIFY(!p->audioPlayer()->isPlaying());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
        QVERIFY(p->audioPlayer()->isPlaying());

        // 5 s less the default 15 s stops at the start of the track.
        p->audioPlayer()->setCurrentTime(5);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QVERIFY(p->audioPlayer()->currentTime() < 0.5);
        // 30 s forward from the start goes beyond the first track, so the key has the effect of
        // the button and moves to index 1.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 1, 20000);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!p, 20000);
    }

    void speedIsChosenFromTheButtonAndKept()
    {
        // The back button destroys this player further down, and the QPointer tells when it has
        // gone.
        QPointer<Playasonginlibs> p = openFile();
        QPushButton *speed = p->listeningControls()->speedButton();
        Pointer::click(speed);
        QVERIFY(choose(p->listeningControls()->speedMenu(), QStringLiteral("2.0×")));
        QCOMPARE(speed->text(), QStringLiteral("2.0×"));
        // The rate is compared on the audio player as well, since the button's text alone would
        // not prove that the sound runs faster.
        QCOMPARE(p->audioPlayer()->rate(), 2.0);
        // Times stay in the book's own time.
        QTRY_COMPARE_WITH_TIMEOUT(p->labelTongThoiGian()->text(),
                                  PlayerDisplayRules::timeText(p->audioPlayer()->duration()), 20000);
        QTest::mouseClick(p->navigationBar()->backButton(), Qt::LeftButton);
        // The first player has to be gone before the second opens, so that 2.0× there comes from
        // the kept speed and not from a screen still alive.
        QTRY_VERIFY_WITH_TIMEOUT(!p, 20000);

        // The next player, of the other kind, starts at the kept speed.
        PlaySongInPlaylist *next = openPlaylist(1);
        QCOMPARE(next->listeningControls()->speedButton()->text(), QStringLiteral("2.0×"));
        QCOMPARE(next->audioPlayer()->rate(), 2.0);
    }

    void sleepTimerShowsTheTimeLeft()
    {
        Playasonginlibs *p = openFile();
        QPushButton *sleep = p->listeningControls()->sleepButton();
        Pointer::click(sleep);
        QVERIFY(choose(p->listeningControls()->sleepMenu(), QStringLiteral("5 min")));
        QVERIFY(AppDelegate::shared()->playbackCore()->isSleepTimerOn());
        // Both texts are right, depending on whether a second has already been counted off when
        // the label is read.
        QTRY_VERIFY(sleep->text() == QStringLiteral("04:59") || sleep->text() == QStringLiteral("05:00"));
        // While the timer runs the button shows the time left, but a click still opens the menu,
        // which is where the timer is turned off.
        Pointer::click(sleep);
        QVERIFY(choose(p->listeningControls()->sleepMenu(), QStringLiteral("Off")));
        QCOMPARE(sleep->text(), QStringLiteral("Sleep"));
        QVERIFY(!AppDelegate::shared()->playbackCore()->isSleepTimerOn());
    }

    void withoutTheSwitchTheLocalPlayersTakeNoRemoteCalls()
    {
        // The app is on the bus even with the switch off. What the switch decides is whether a
        // local player can be controlled from there.
        QVERIFY2(RemoteControl::shared().isReceiving(), "registered at launch");
        PlaySongInPlaylist *p = openPlaylist(2);
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer() && p->audioPlayer()->isPlaying(), 20000);
        // Reading is allowed without the switch, so the status is the true one although each of
        // the capabilities checked below is off.
        QCOMPARE(playerctl({"status"}), QStringLiteral("Playing"));
        const RemoteControl::Capabilities can = RemoteControl::shared().capabilities();
        QVERIFY(!can.canPlay && !can.canPause && !can.canGoNext && !can.canGoPrevious && !can.canSeek);
        // The client believes the player: it refuses to send what the player would not take.
        int exitCode = 0;
        // exitCode starts at 0, so a playerctl that never started or finished would fail the check
        // instead of passing as a refusal.
        playerctl({"play-pause"}, &exitCode);
        QVERIFY(exitCode != 0);
        playerctl({"next"}, &exitCode);
        QVERIFY(exitCode != 0);
        QVERIFY(p->audioPlayer()->isPlaying());
        QCOMPARE(p->sttSongPlay(), 0);
        // Sent anyway, straight on the bus, the calls change nothing.
        RemoteControl::shared().dispatch(RemoteControlEvent::TogglePlayPause);
        RemoteControl::shared().dispatchSeek(5);
        QVERIFY(p->audioPlayer()->isPlaying());
        // Had dispatchSeek(5) been taken, the place would be at 5 s or later. The limit also means
        // that the steps before must take less than 4 s of playing.
        QVERIFY(p->audioPlayer()->currentTime() < 4);
    }

    void mediaControlsReadTheLocalPlayer()
    {
        // Turned on before the player is opened; init() has left the switch off.
        setMediaKeysEverywhere(true);
        PlaySongInPlaylist *p = openPlaylist(2);
        // More than 0.5 s must have been played, so that the position read later is clearly above
        // its lower limit of 0.3 s.
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer() && p->audioPlayer()->currentTime() > 0.5, 20000);
        const AudiobookInfo book = sampleBook(0);
        const QString metadata = playerctl(
            {"metadata", "--format",
             "{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|"
             "{{mpris:artUrl}}|{{xesam:url}}"});
        // split() keeps empty parts, so a missing cover still takes up its place and there are
        // seven fields. A title with a bar in it would shift the fields and fail the count.
        const QStringList fields = metadata.split(QLatin1Char('|'));
        QCOMPARE(fields.size(), 7);
        // playerctl quotes object paths.
        QVERIFY2(fields.at(0).startsWith("'/org/mpris/MediaPlayer2/track/"), qPrintable(metadata));
        QCOMPARE(fields.at(1), track(book, 0).value("name").toString());
        QCOMPARE(fields.at(2), book.value("author").toString());
        // The length is announced in microseconds: 14.4 s becomes 14400000. Rounding keeps a value
        // just under a whole number from losing one.
        QCOMPARE(fields.at(4).toLongLong(), qlonglong(std::llround(p->audioPlayer()->duration() * 1e6)));
        // A user's playlist shows no cover, so none is announced.
        QCOMPARE(fields.at(5), QString());
        // For a playlist the album field holds the playlist's name, here the one openPlaylist()
        // gives it, and not the title of the book.
        QCOMPARE(fields.at(3), QStringLiteral("Evening"));
        QCOMPARE(QUrl(fields.at(6)).toLocalFile(), p->audioPlayer()->path());
        QCOMPARE(playerctl({"status"}), QStringLiteral("Playing"));
        const double position = playerctl({"position"}).toDouble();
        QVERIFY2(position > 0.3 && position <= p->audioPlayer()->duration(), qPrintable(QString::number(position)));
        // A second reading must be larger, which shows that the position is worked out when asked
        // for and is not a value fixed when the track began.
        QTRY_VERIFY_WITH_TIMEOUT(playerctl({"position"}).toDouble() > position, 20000);
    }

    void mediaKeysInAllPlayersControlTheLocalPlayer()
    {
        setMediaKeysEverywhere(true);
        PlaySongInPlaylist *p = openPlaylist(3);
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer() && p->audioPlayer()->currentTime() > 0.2, 20000);
        // The capabilities are polled, as they may change after the sound has started.
        QTRY_VERIFY(RemoteControl::shared().capabilities().canPlay);
        // It takes the media keys once it has appeared.
        QTRY_VERIFY(RemoteControl::shared().firstResponder() == static_cast<RemoteControlReceiver *>(p));
        // At the first of three tracks there is a next one but no previous one; after the step to
        // the second track below, previous becomes available too.
        QVERIFY(RemoteControl::shared().capabilities().canGoNext);
        QVERIFY(!RemoteControl::shared().capabilities().canGoPrevious);
        QVERIFY(RemoteControl::shared().capabilities().canSeek);

        playerctl({"play-pause"});
        // The command reaches the player through the event loop, so its effect is polled and not
        // expected when playerctl returns.
        QTRY_VERIFY(!p->audioPlayer()->isPlaying());
        QCOMPARE(p->playButtonImage(), QStringLiteral("playbutton.png"));
        QCOMPARE(playerctl({"status"}), QStringLiteral("Paused"));
        playerctl({"play-pause"});
        QTRY_VERIFY(p->audioPlayer()->isPlaying());

        // A bare number is a place counted from the start of the track. The second allowed on
        // either side covers playing on while playerctl ends.
        playerctl({"position", "4"});
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(p->audioPlayer()->currentTime() - 4) < 1.0, 20000);
        // The slider follows the core's seek.
        QVERIFY2(std::abs(p->timeMoveValue() - 4) < 1.0, qPrintable(QString::number(p->timeMoveValue())));
        // A number followed by a minus is a step back: from about 4 s to about 2 s. The limit of
        // 3.2 s leaves room for the time playerctl takes.
        playerctl({"position", "2-"});
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer()->currentTime() < 3.2, 20000);

        playerctl({"next"});
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 1, 20000);
        QTRY_VERIFY(RemoteControl::shared().capabilities().canGoPrevious);
        const QString title = playerctl({"metadata", "title"});
        // The title has to be that of the second track, so the metadata follows the change and
        // does not stay with the track that was opened.
        QCOMPARE(title, p->listSongInPlaylist().at(1)->name());
        playerctl({"previous"});
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 0, 20000);
    }

    void chapterListAndStepsInTheFilePlayer()
    {
        Playasonginlibs *p = openChapteredFile();
        ChapterControls *chapters = p->chapterControls();
        QVERIFY(chapters);
        QTRY_COMPARE(chapters->chapterTitleLabel()->text(), QStringLiteral("Opening"));
        // Under the track's title, in the navigation bar.
        QVERIFY(chapters->chapterTitleLabel()->mapTo(p->view(), QPoint(0, 0)).y() >=
                p->navigationBar()->geometry().bottom());
        // Five chapters give four marks, since the one that starts at 0 needs none. Marks are
        // fractions of the length: index 1 is the chapter at 12 s, and 12 of 30 s is 0.4.
        QCOMPARE(chapters->marks()->marks().size(), 4);
        QVERIFY(std::abs(chapters->marks()->marks().at(1) - 12.0 / p->audioPlayer()->duration()) < 0.01);

        Pointer::click(chapters->chaptersButton());
        PlaceListPanel *list = chapters->chapterList();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->rowCount(), 5);
        // Chapters are 6 s long, so row 2, counted from 0, starts at 12 s.
        QCOMPARE(list->rowText(2), QStringLiteral("00:12  The River"));
        QCOMPARE(list->currentRow(), 0);
        tapRow(list, 2);
        QTRY_VERIFY(!list->isVisible());
        QVERIFY2(std::abs(p->audioPlayer()->currentTime() - 12) < 0.3, qPrintable(QString::number(p->audioPlayer()->currentTime())));
        // Title and slider are compared without polling: they have to follow the jump at once and
        // not with the next tick of the display.
        QCOMPARE(chapters->chapterTitleLabel()->text(), QStringLiteral("The River"));
        QVERIFY(std::abs(p->timeMoveValue() - 12) < 0.3);

        // The player without track buttons has chapter steps of its own.
        Pointer::click(chapters->nextChapterButton());
        QVERIFY(std::abs(p->audioPlayer()->currentTime() - 18) < 0.3);
        QCOMPARE(chapters->chapterTitleLabel()->text(), QStringLiteral("The Hill"));
        // The place is a moment after 18 s, the start of a chapter, so previous goes to the
        // chapter before and not back to 18 s.
        Pointer::click(chapters->previousChapterButton());
        QVERIFY(std::abs(p->audioPlayer()->currentTime() - 12) < 0.3);
        QVERIFY(p->audioPlayer()->isPlaying());
    }

    void trackButtonsStepByChapterInAOneFileBook()
    {
        PlaySongInPlaylist *p = openPlaylistOf({chaptersM4b});
        QPushButton *next = p->btnNextSong();
        QPushButton *previous = p->btnPreviousSong();
        // A list of one track dims both; its chapters give next something to step to.
        QTRY_VERIFY(next->isEnabled());
        Pointer::click(next);
        QVERIFY2(std::abs(p->audioPlayer()->currentTime() - 6) < 0.3, qPrintable(QString::number(p->audioPlayer()->currentTime())));
        QTRY_VERIFY(previous->isEnabled());
        // The step stayed inside the file: the place is at 6 s while the track index is still 0.
        QCOMPARE(p->sttSongPlay(), 0);
        // 28 s lies in the last chapter, 24 to 30 s. With no chapter and no track after it, next
        // has to go dim.
        p->audioPlayer()->setCurrentTime(28);
        QTRY_COMPARE(p->chapterControls()->chapterTitleLabel()->text(), QStringLiteral("Home"));
        QTRY_VERIFY(!next->isEnabled());
        // Well into a chapter, previous starts it again; at its start, it goes to the one before.
        Pointer::click(previous);
        QVERIFY2(std::abs(p->audioPlayer()->currentTime() - 24) < 0.3, qPrintable(QString::number(p->audioPlayer()->currentTime())));
        // The first click moved from 28 s to 24 s, the start of "Home"; from there the second goes
        // on to 18 s.
        Pointer::click(previous);
        QVERIFY(std::abs(p->audioPlayer()->currentTime() - 18) < 0.3);
        QTRY_VERIFY(next->isEnabled());

        // The track list of a one-file book lists its chapters, the current one highlighted; a tap plays one.
        TableView *table = p->tableview();
        QTRY_COMPARE(table->numberOfRowsInSection(0), 5);
        // An index path is section and row, both from 0, so {0, 3} is the fourth chapter, starting
        // at 18 s. In a chapter row the size label carries that start time.
        auto *row = qobject_cast<ListsongTableViewCell *>(table->cellForRowAtIndexPath({0, 3}));
        QVERIFY(row);
        QCOMPARE(row->nameFile()->text(), QStringLiteral("The Hill"));
        QCOMPARE(row->sizeFile()->text(), QStringLiteral("00:18"));
        // The rectangle of a row is in the viewport's coordinates, so the click goes to the
        // viewport.
        Pointer::click(table->viewport(), table->rectForRowAtIndexPath({0, 1}).center());
        QVERIFY(std::abs(p->audioPlayer()->currentTime() - 6) < 0.3);
        QTRY_COMPARE(p->chapterControls()->chapterTitleLabel()->text(), QStringLiteral("The Road"));
        // The cell is fetched again at each poll and tested for null, as the table may have no
        // cell for the row or a new one. A valid background colour marks the current chapter.
        QTRY_VERIFY(qobject_cast<ListsongTableViewCell *>(table->cellForRowAtIndexPath({0, 1})) &&
                    qobject_cast<ListsongTableViewCell *>(table->cellForRowAtIndexPath({0, 1}))->backgroundViewColour().isValid());
    }

    void aTrackWithChaptersOpenedFromTheListShowsThem()
    {
        // The first track has no chapters, which is why the chapters button is hidden until the
        // second one is chosen.
        const QString plain = installTrack(sampleBook(0), 0);
        PlaySongInPlaylist *p = openPlaylistOf({plain, chaptersM4b});
        QCOMPARE(p->tableview()->numberOfRowsInSection(0), 2);
        QVERIFY(!p->chapterControls()->chaptersButton()->isVisible());
        Pointer::click(p->tableview()->viewport(), p->tableview()->rectForRowAtIndexPath({0, 1}).center());
        QTRY_COMPARE(p->sttSongPlay(), 1);
        PlaceListPanel *list = p->chapterControls()->chapterList();
        // Nobody clicked the chapters button: choosing a track with chapters opens the list by
        // itself.
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->rowCount(), 5);
        tapRow(list, 4);
        QVERIFY(std::abs(p->audioPlayer()->currentTime() - 24) < 0.3);
        // Chapters take the place of the tracks in the table when the playlist has a single file.
        // With two files it must keep listing the tracks.
        QCOMPARE(p->tableview()->numberOfRowsInSection(0), 2);
    }

    void bookmarkIsMadeAndJumpedToAfterARestart()
    {
        // The file goes first and the store is reset after it, so that shared() starts again
        // without earlier bookmarks.
        QFile::remove(BookmarkStore::shared().filePath());
        BookmarkStore::reset();
        Playasonginlibs *p = openChapteredFile();
        ChapterControls *chapters = p->chapterControls();
        // 13.4 s falls in the third chapter, 12 to 18 s, and is no chapter start, so the saved
        // place can be told from a jump to the chapter.
        p->audioPlayer()->setCurrentTime(13.4);
        Pointer::click(chapters->addBookmarkButton());
        QTRY_VERIFY(chapters->bookmarkSheet() && chapters->bookmarkSheet()->isVisible());
        AlertView *sheet = chapters->bookmarkSheet();
        // The end of the message is compared and not the whole, because the text before it can
        // depend on how far the track has played.
        QVERIFY2(sheet->message().endsWith(QStringLiteral(" · The River")), qPrintable(sheet->message()));
        Pointer::click(sheet->textFieldAtIndex(0));
        QTest::keyClicks(sheet->textFieldAtIndex(0), QStringLiteral("the ferry"));
        // Button 1 is the one that saves: the bookmark appears in the store after this click.
        Pointer::click(sheet->buttonAtIndex(1));
        QTRY_COMPARE(BookmarkStore::shared().all().size(), 1);
        // A copy, because it is needed after the store has been reset and the app launched again.
        const BookmarkStore::Bookmark mark = BookmarkStore::shared().all().constFirst();
        QCOMPARE(mark.chapterTitle, QStringLiteral("The River"));
        QCOMPARE(mark.note, QStringLiteral("the ferry"));
        // The track may play on between the seek and the click, so the saved place is held to a
        // range and later compared with mark.position, not with 13.4 s.
        QVERIFY(mark.position >= 13.3 && mark.position < 14.5);
        p->hanldeBackScreen();
        // Destroys the closed player now, before the app it was shown in goes away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // A restart: the bookmarks are read again from their file.
        BookmarkStore::reset();
        // The old app has to end first. Assigning the new one directly would build it while the
        // old one was still alive.
        m_app.reset();
        m_app = std::make_unique<LaunchedApp>();
        // Both pointers are set anew, as they pointed into the app that has just ended.
        p = openChapteredFile();
        chapters = p->chapterControls();
        // The file opens near its start, so the later place can only come from the tap on the
        // bookmark.
        QVERIFY(p->audioPlayer()->currentTime() < 3);
        Pointer::click(chapters->bookmarksButton());
        PlaceListPanel *list = chapters->bookmarkList();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(list->rowCount(), 1);
        // The row shows whole seconds, with the fraction dropped: 13.4 s reads 00:13.
        QCOMPARE(list->rowText(0), QStringLiteral("00:13 · The River · the ferry"));
        tapRow(list, 0);
        QTRY_VERIFY(!list->isVisible());
        QVERIFY2(std::abs(p->audioPlayer()->currentTime() - mark.position) < 0.3,
                 qPrintable(QString::number(p->audioPlayer()->currentTime())));
        QCOMPARE(chapters->chapterTitleLabel()->text(), QStringLiteral("The River"));

        Pointer::click(chapters->bookmarksButton());
        // The tap on the row closed the list, so it is opened again before its delete button is
        // looked for.
        QTRY_VERIFY(list->isVisible() && list->deleteButton(0));
        Pointer::click(list->deleteButton(0));
        QTRY_COMPARE(list->rowCount(), 0);
        // Resetting makes the store read its file again, so an empty list shows that the deletion
        // was written and not just dropped from memory.
        BookmarkStore::reset();
        QVERIFY(BookmarkStore::shared().all().isEmpty());
    }

private:
    // The book's first track gives the metadata, while the sound comes straight from the chapter
    // fixture. The name is changed in a local copy of the track.
    Playasonginlibs *openChapteredFile()
    {
        const AudiobookInfo book = sampleBook(0);
        m_app->delegate()->setUrFileAny(chaptersM4b);
        Singleton::sharedVars()->setDicSongPassed2(book);
        SongInfo song = track(book, 0);
        song.insert("name", QStringLiteral("Five Chapters"));
        Singleton::sharedVars()->setSongPass(song);
        auto *p = new Playasonginlibs;
        m_app->present(p);
        waitUntilShown(p);
        return p;
    }

    // Files become rows in the order given, so their index is the value sttSongPlay() reports.
    // Length and author are the same texts for each file, so tests should not compare them with
    // the real ones.
    PlaySongInPlaylist *openPlaylistOf(const QStringList &files)
    {
        ModelDataCenter store;
        for (const QString &file : files)
            store.insertSongToPlaylist(m_app->context(), QStringLiteral("Long"), QFileInfo(file).baseName(), file,
                                       QStringLiteral("00:30"), QStringLiteral("Ann Author"), QString());
        // The name is how the player finds its tracks, so it has to be the one used for the
        // inserts and be set before the player is made.
        m_app->delegate()->setKeyPlaylistPass(QStringLiteral("Long"));
        auto *p = new PlaySongInPlaylist;
        m_app->present(p);
        waitUntilShown(p);
        return p;
    }

    // The sheet slides in: until it stands, a click lands on the screen below.
    static void waitUntilShown(LocalPlayerController *p)
    {
        // A timeout gives a warning and no failure, as this helper has no way to stop the test;
        // the next check in the test then fails.
        if (!QTest::qWaitFor([p] { return Pointer::reaches(p->playButton()); }, 20000))
            qWarning("the player did not come into view");
    }

    // The hand-over must be complete before the player is made, since file, book and track are not
    // passed to it directly.
    Playasonginlibs *openFile()
    {
        const AudiobookInfo book = sampleBook(0);
        m_app->delegate()->setUrFileAny(installTrack(book, 0));
        Singleton::sharedVars()->setDicSongPassed2(book);
        Singleton::sharedVars()->setSongPass(track(book, 0));
        auto *p = new Playasonginlibs;
        m_app->present(p);
        waitUntilShown(p);
        return p;
    }

    // A playlist of the first tracks of the first book.
    PlaySongInPlaylist *openPlaylist(int songs)
    {
        // songs must not exceed the number of tracks in the book. With 1 the player has no
        // neighbour to step to, with 3 there is one to go to and come back from.
        ModelDataCenter store;
        const AudiobookInfo book = sampleBook(0);
        for (int i = 0; i < songs; ++i) {
            const SongInfo song = track(book, i);
            store.insertSongToPlaylist(m_app->context(), QStringLiteral("Evening"), song.value("name").toString(),
                                       installTrack(book, i), song.value("time").toString(),
                                       book.value("author").toString(), song.value("lyrics").toString());
        }
        m_app->delegate()->setKeyPlaylistPass(QStringLiteral("Evening"));
        auto *p = new PlaySongInPlaylist;
        m_app->present(p);
        waitUntilShown(p);
        return p;
    }

    // Held by pointer so that init() can launch a new app for a test, and a test can end it and
    // launch another to stand for a restart.
    std::unique_ptr<LaunchedApp> m_app;
};

QTEST_MAIN(TestListening)
#include "tst_listening.moc"
