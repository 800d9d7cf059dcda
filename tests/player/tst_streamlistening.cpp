/*
 * Drives the streaming book player as a listener and the desktop would, through clicks, keys, the
 * shared playback core and a real playerctl process, while a sample server feeds it audio. Each
 * test opens a book in a freshly launched app and then waits on what the player shows: its button
 * picture, the track index, the streamer and the remote control's answers. Settings, playback rate
 * and the current book live in shared objects, so settings must be cleared before a launch and the
 * rate put back after a test. Playback runs in real time, so most checks poll with a time limit
 * and accept a range of positions.
 */
#include "PlayerTestSupport.h"
#include "Pointer.h"
#include "SampleContent.h"
#include "app/AppDelegate.h"
#include "app/SettingKeys.h"
#include "app/Singleton.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/system/RemoteControl.h"
#include "player/ChapterControls.h"
#include "player/ListeningControls.h"
#include "player/PlaybackCore.h"
#include "player/PlayerDisplayRules.h"
#include "player/ResumeStore.h"
#include "player/StreamingPlayerViewController.h"

#include <QApplication>
#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include "TestMain.h"
#include <QUrl>
#include <cmath>

using namespace PlayerTestSupport;

namespace {
// The tests read the player's state from this picture, which shows what a press would do:
// "stopbutton.png" while the stream plays, "pausebutton.png" while it is paused and
// "playbutton.png" once it has stopped.
QString image(const StreamPlayerController *p)
{
    return PlayerDisplayRules::buttonImage(p->button());
}

// Runs one playerctl command against this process's own player and returns its output. If the
// process doesn't start or finish, the result is a text in angle brackets, which makes a
// comparison fail with a readable reason.
QString playerctl(const QStringList &arguments, int *exitCode = nullptr)
{
    // playerctl's -p takes the player name without the bus prefix, so a service called
    // org.mpris.MediaPlayer2.abc is passed as abc.
    const QString name =
        RemoteControl::shared().serviceName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), name} + arguments);
    if (!process.waitForStarted(30000))
        return QStringLiteral("<playerctl did not start>");
    // The player answers from this thread: keep its event loop running meanwhile.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
        return QStringLiteral("<playerctl did not finish>");
    // Written only after the process has finished. On the early returns above the caller's value
    // stays as it was, so callers start from a value that their check would reject.
    if (exitCode)
        *exitCode = process.exitCode();
    // Trimming drops the newline that ends the output, so callers can compare whole strings.
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The song comes in by value, so the caller's track keeps its own url.
SongInfo withUrl(SongInfo song, const QString &url)
{
    song[QStringLiteral("url")] = url;
    return song;
}
} // namespace

// The listening aids and the desktop's media controls (a real playerctl) on the streaming book player, against
// the sample server.
class TestStreamListening : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. A QVERIFY that fails here keeps the tests from running, so they
    // can rely on the server and on a first book.
    void initTestCase()
    {
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
        m_books = sampleBooks(*m_server);
        QVERIFY(!m_books.isEmpty());
        m_lighthouse = m_books.at(0);
    }

    // Runs before each test and each data row. The settings go before the app is launched, so a
    // YES left behind by an earlier test can't reach this launch.
    void init()
    {
        for (const char *key : {SettingKeys::mediaKeysInAllPlayers, SettingKeys::playOn, SettingKeys::resumePlayback})
            UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(key));
        m_app = std::make_unique<LaunchedApp>();
    }

    // Runs after each test, failed ones included. The rate is put back first, while the app and
    // its playback core are still there.
    void cleanup()
    {
        AppDelegate::shared()->playbackCore()->setRate(1.0);
        if (m_player)
            m_player->deleteLater();
        // deleteLater only posts an event. Sending it here destroys the player now, before the app
        // that presented it is reset; left to the event loop, the deletion would come after that.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_app.reset();
    }

    // Follows one stream through stopped, playing, paused, playing, stopped and playing again, and
    // checks at each step that the screen and the desktop's view agree.
    void mediaControlsShowAndDriveTheStream()
    {
        QVERIFY2(RemoteControl::shared().isReceiving(), "registered at launch");
        QCOMPARE(RemoteControl::shared().identity(), QStringLiteral("Harkwell"));
        QCOMPARE(RemoteControl::shared().desktopEntry(), QStringLiteral("harkwell"));
        QCOMPARE(playerctl({"status"}), QStringLiteral("Stopped"));

        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer()->duration() > 0, 20000);
        QTRY_COMPARE(p->metadataArtist()->text(), QStringLiteral("Marta Quillfeather"));
        const SongInfo first = track(m_lighthouse, 0);
        // One call fetches all the fields, joined by a bar. The count of seven below holds only
        // while no value has a bar in it.
        const QStringList fields =
            playerctl({"metadata", "--format",
                       "{{mpris:trackid}}|{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|"
                       "{{mpris:artUrl}}|{{xesam:url}}"})
                .split(QLatin1Char('|'));
        QCOMPARE(fields.size(), 7);
        // playerctl prints the track id in single quotes, so the expected prefix begins with one.
        QVERIFY(fields.at(0).startsWith("'/org/mpris/MediaPlayer2/track/"));
        QCOMPARE(fields.at(1), first.value("name").toString());
        QCOMPARE(fields.at(2), QStringLiteral("Marta Quillfeather"));
        QCOMPARE(fields.at(3), QStringLiteral("The Lighthouse Keepers Ledger"));
        // The length is in microseconds: 37000000 / 1e6 gives 37.0 s, which must match the
        // streamer to within 0.01 s.
        QVERIFY(std::abs(fields.at(4).toLongLong() / 1e6 - p->streamer()->duration()) < 0.01);
        QVERIFY2(fields.at(5).startsWith("file:///") && QFile::exists(QUrl(fields.at(5)).toLocalFile()),
                 qPrintable(fields.at(5)));
        QCOMPARE(fields.at(6), first.value("url").toString());
        const double position = playerctl({"position"}).toDouble();
        QVERIFY2(position > 0 && position < p->streamer()->duration(), qPrintable(QString::number(position)));

        // What the stream players take: play, pause, toggle and stop; not next, and no seeking.
        const RemoteControl::Capabilities can = RemoteControl::shared().capabilities();
        QVERIFY(can.canPlay && can.canPause && !can.canGoNext && !can.canGoPrevious && !can.canSeek);
        playerctl({"pause"});
        QTRY_COMPARE(image(p), QStringLiteral("pausebutton.png"));
        QCOMPARE(playerctl({"status"}), QStringLiteral("Paused"));
        // Pause leaves a paused stream paused; only play/pause toggles.
        playerctl({"pause"});
        QVERIFY(p->streamer()->isPaused());
        QCOMPARE(playerctl({"status"}), QStringLiteral("Paused"));
        playerctl({"play-pause"});
        QTRY_COMPARE(image(p), QStringLiteral("stopbutton.png"));
        QCOMPARE(playerctl({"status"}), QStringLiteral("Playing"));
        // Starts at 0 so that a playerctl that never ran fails the check below, just as an
        // accepted next would.
        int exitCode = 0;
        playerctl({"next"}, &exitCode);
        QVERIFY(exitCode != 0);
        QCOMPARE(p->sttSongPlay(), 0);
        playerctl({"stop"});
        QTRY_COMPARE(image(p), QStringLiteral("playbutton.png"));
        QTRY_COMPARE(playerctl({"status"}), QStringLiteral("Stopped"));
        // Stop lets go of the streamer, while pause keeps it. After a stop the pointer is null and
        // must be tested before use.
        QVERIFY(!p->streamer());
        // Play starts the track again, as the screen's play button does.
        QVERIFY(RemoteControl::shared().capabilities().canPlay);
        // exitCode still holds the non-zero value from next, so reading 0 afterwards proves that
        // this call ran and was accepted.
        playerctl({"play"}, &exitCode);
        QCOMPARE(exitCode, 0);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QCOMPARE(p->sttSongPlay(), 0);
    }

    void aFailedStreamStartsAgainWhereItFailed()
    {
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("YES"),
                                                       QString::fromLatin1(SettingKeys::resumePlayback));
        // About 3 s of the 37 s track (32 kbit/s), then no more data: the read gives up after 10 s.
        const SongInfo second = track(m_lighthouse, 1);
        // 32 kbit/s is 4000 bytes a second, so 12000 bytes last 3 s.
        const QString url = second.value("url").toString() + QStringLiteral("?stallAfter=12000");
        StreamingPlayerViewController *p = open(bookOf(m_lighthouse, {withUrl(second, url)}));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        // The longer limit has to cover the sound that did arrive and the 10 s read timeout after
        // it.
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 40000);
        QTRY_VERIFY(!visibleAlertTexts().isEmpty());
        dismissAlerts();
        // The position is stored under the full url, query included, so the lookup uses the same
        // string.
        const std::optional<double> failedAt = ResumeStore::shared().resumePosition(url);
        QVERIFY(failedAt && *failedAt > 1.5);

        // Play goes back there as soon as the stream tells its length, before anything is heard again.
        Pointer::click(p->button());
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer() && p->streamer()->duration() > 0, 20000);
        // Checked without waiting, since the position must be right as soon as the length is
        // known. A failure at 2.9 s accepts 2.4 to 3.4 s; a start from 0 would miss by more than
        // 1.5 s.
        QVERIFY2(std::abs(p->streamer()->progress() - *failedAt) < 0.5, qPrintable(QString::number(p->streamer()->progress())));
    }

    // With this setting on, the same player that refused next and seeking in the first test takes
    // both.
    void mediaKeysInAllPlayersAlsoStepAndSeek()
    {
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("YES"),
                                                       QString::fromLatin1(SettingKeys::mediaKeysInAllPlayers));
        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(RemoteControl::shared().capabilities().canSeek, 20000);
        // The cast picks the receiver base of the controller, the type that the remote control
        // hands out.
        QTRY_VERIFY(RemoteControl::shared().firstResponder() == static_cast<RemoteControlReceiver *>(p));
        playerctl({"position", "5"});
        // The stream plays on while this polls, so 3.5 to 6.5 s counts as having reached 5.
        QTRY_VERIFY_WITH_TIMEOUT(std::abs(p->streamer()->progress() - 5) < 1.5, 20000);
        playerctl({"next"});
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "title"}), track(m_lighthouse, 1).value("name").toString(),
                                  20000);
    }

    void skipAndSpeedWithALength()
    {
        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        ListeningControls *controls = p->listeningControls();
        QTRY_VERIFY_WITH_TIMEOUT(controls->skipBackButton()->isVisible(), 20000);
        QVERIFY(Pointer::reaches(controls->skipForwardButton()));
        QVERIFY(controls->speedButton()->isEnabled());
        AppDelegate::shared()->playbackCore()->setRate(1.5);
        QCOMPARE(controls->speedButton()->text(), QStringLiteral("1.5×"));
        QCOMPARE(p->streamer()->rate(), 1.5);
        // Waiting until past 1.5 s and then asking for less than 1.0 s means that only a jump back
        // can pass; playing on moves the other way.
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer()->progress() > 1.5, 20000);
        Pointer::click(controls->skipBackButton());
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer()->progress() < 1.0, 20000);
    }

    void resumeTakesAStreamBackToWhereItWasLeft()
    {
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("YES"),
                                                       QString::fromLatin1(SettingKeys::resumePlayback));
        // The 37 s track: one left at 20 s is left before its last 10 s.
        const AudiobookInfo book = bookOf(m_lighthouse, {track(m_lighthouse, 1)});
        // A QPointer, because going back destroys the controller; the wait for null below depends
        // on it.
        QPointer<StreamingPlayerViewController> p = open(book);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer()->duration() > 30, 20000);
        AppDelegate::shared()->playbackCore()->seek(20);
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer()->progress() > 20.5, 20000);
        p->hanldeBackScreen();
        QTRY_VERIFY_WITH_TIMEOUT(!p, 20000);
        const std::optional<double> kept =
            ResumeStore::shared().resumePosition(track(m_lighthouse, 1).value("url").toString());
        QVERIFY(kept && *kept > 20 && *kept < 25);

        // Opened again, it goes back there at once instead of playing the first 20 s again.
        p = open(book);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        // With 21 s kept, anything past 20.5 s passes. The streamer is tested first because it can
        // still be null.
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer() && p->streamer()->progress() > *kept - 0.5, 20000);
        UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(SettingKeys::resumePlayback));
    }

    // Each row is a full run with its own launch, so the two switch positions don't affect each
    // other.
    void playOnGoesToTheNextTrackAtTheEnd_data()
    {
        QTest::addColumn<bool>("playOn");
        QTest::addRow("switch off: the player stops there") << false;
        QTest::addRow("switch on: the next track follows") << true;
    }
    void playOnGoesToTheNextTrackAtTheEnd()
    {
        QFETCH(bool, playOn);
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(playOn ? QStringLiteral("YES") : QStringLiteral("NO"), QString::fromLatin1(SettingKeys::playOn));
        StreamingPlayerViewController *p = open(withTracks(m_lighthouse, 2));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer()->duration() > 0, 20000);
        // One second before the end, so the track runs out by itself soon. The length must be
        // known by now: with 0 this would seek to -1.
        AppDelegate::shared()->playbackCore()->seek(p->streamer()->duration() - 1);
        if (playOn) {
            QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 1, 20000);
            QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
            QCOMPARE(p->downloadSourceField()->text(), track(m_lighthouse, 1).value("url").toString());
            QVERIFY(!p->btnNextSong()->isEnabled()); // the last track
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 20000);
            QCOMPARE(p->sttSongPlay(), 0);
            QVERIFY(!p->streamer());
        }
    }

    void spacePausesAndResumesTheStream()
    {
        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus && (focus == p->view() || p->view()->isAncestorOf(focus)), "the player has the keys");
        QTest::keyClick(focus, Qt::Key_Space);
        QTRY_COMPARE(image(p), QStringLiteral("pausebutton.png"));
        QVERIFY(p->streamer()->isPaused());
        // The focus widget is looked up again for each key, so it doesn't matter if the last key
        // moved the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QTRY_COMPARE(image(p), QStringLiteral("stopbutton.png"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        // Checks m_player rather than p: p is a plain pointer and dangles once Escape has closed
        // the player, while the QPointer turns null.
        QTRY_VERIFY_WITH_TIMEOUT(!m_player, 20000);
    }

    void sleepTimerStopsTheStream()
    {
        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        AppDelegate::shared()->playbackCore()->startSleepTimer(1.5);
        // While the timer runs, the button's text is something other than "Sleep"; it goes back to
        // that once the stream has stopped.
        QVERIFY(p->listeningControls()->sleepButton()->text() != QStringLiteral("Sleep"));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 20000);
        QVERIFY(!p->streamer());
        QCOMPARE(p->listeningControls()->sleepButton()->text(), QStringLiteral("Sleep"));
    }

    void liveStreamHasNoSkipAndPlaysAsItComes()
    {
        // Chosen before the stream opens, to show that a stream without a length plays at 1.0
        // while the core keeps 2.0.
        AppDelegate::shared()->playbackCore()->setRate(2.0);
        const QString live =
            m_server->url("/stream/audio/lighthouse_ledger/01_first_entry.mp3?loop=1").toString();
        StreamingPlayerViewController *p = open(bookOf(m_lighthouse, {withUrl(track(m_lighthouse, 0), live)}));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        ListeningControls *controls = p->listeningControls();
        QVERIFY(!controls->skipBackButton()->isVisible());
        QVERIFY(!controls->skipForwardButton()->isVisible());
        QVERIFY(!controls->speedButton()->isEnabled());
        // The disabled button stays fully opaque, and its text gives the speed in force, not the
        // chosen one.
        QCOMPARE(controls->speedButton()->windowOpacity(), 1.0);
        QCOMPARE(controls->speedButton()->text(), QStringLiteral("1.0×"));
        QCOMPARE(p->streamer()->rate(), 1.0);
        // The chosen speed stays for the next book with a length.
        QCOMPARE(AppDelegate::shared()->playbackCore()->rate(), 2.0);
    }

    void streamedChaptersFromTheFileOrTheCatalogue()
    {
        // A book of one long M4B with chapters, then a track without any that the catalogue gives two.
        SampleServer files(QStringLiteral(CORE_FIXTURES_DIR));
        QVERIFY(files.listen());
        SongInfo second = track(m_lighthouse, 1);
        // Starts are in seconds from the beginning of the track, so "Dusk" begins at 2.5 s.
        second.insert(QStringLiteral("chapters"),
                      QVariantList{QVariantMap{{"title", "Dawn"}, {"start", 0}},
                                   QVariantMap{{"title", "Dusk"}, {"start", 2.5}}});
        const AudiobookInfo book = bookOf(
            m_lighthouse, {withUrl(track(m_lighthouse, 0), files.url(QStringLiteral("/five-chapters.m4b")).toString()), second});
        StreamingPlayerViewController *p = open(book);
        PlaybackCore *core = AppDelegate::shared()->playbackCore();
        QTRY_COMPARE_WITH_TIMEOUT(core->chapters().count(), 5, 20000);
        QLabel *title = p->chapterControls()->chapterTitleLabel();
        QTRY_COMPARE(title->text(), QStringLiteral("Opening"));
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer() && p->streamer()->duration() > 29, 20000);
        // Next steps to the next chapter's start, by a range request into the stream.
        QTRY_VERIFY(p->btnNextSong()->isEnabled());
        Pointer::click(p->btnNextSong());
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QStringLiteral("The Road"), 20000);
        // The chapter starts at about 6 s; the upper bound leaves room for what has played since
        // the jump.
        QVERIFY2(p->streamer()->progress() >= 5.9 && p->streamer()->progress() < 9,
                 qPrintable(QString::number(p->streamer()->progress())));
        QCOMPARE(p->sttSongPlay(), 0);
        // From the last chapter, next is the next track, whose chapters the catalogue gives.
        core->seek(25);
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QStringLiteral("Home"), 20000);
        Pointer::click(p->btnNextSong());
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(title->text(), QStringLiteral("Dawn"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer() && p->streamer()->isPlaying(), 20000);
        // The catalogue's two chapters have replaced the file's five.
        QCOMPARE(core->chapters().count(), 2);
    }

private:
    // Puts the book into the shared variables before building the controller, which gets no book
    // as an argument. Returns once the play button can be reached; if that takes over 20 s it only
    // warns, and the test goes on to its own checks.
    StreamingPlayerViewController *open(const AudiobookInfo &book)
    {
        Singleton::sharedVars()->setInfoAudioDictionary(book);
        m_player = new StreamingPlayerViewController;
        m_app->present(m_player);
        // The sheet slides in; it takes the media keys once it stands.
        StreamingPlayerViewController *p = m_player;
        if (!QTest::qWaitFor([p] { return Pointer::reaches(p->button()); }, 20000))
            qWarning("the player did not come into view");
        return m_player;
    }

    std::unique_ptr<SampleServer> m_server;
    // Made anew for each test, whereas the server and the books serve the whole run.
    std::unique_ptr<LaunchedApp> m_app;
    QList<AudiobookInfo> m_books;
    AudiobookInfo m_lighthouse;
    // Turns null when the player is deleted, so cleanup skips a player that has already closed and
    // tests can wait for the closing.
    QPointer<StreamingPlayerViewController> m_player;
};

QTEST_MAIN(TestStreamListening)
#include "tst_streamlistening.moc"
