/*
 * Drives the single-song player screen in a launched app against a sample server, and judges it by
 * its button image, labels, alerts and stream. The server and one sample book are set up once,
 * while init and cleanup give each test an app of its own. Tests get their screen from the private
 * open helper, which stores the song, cover and lyrics in the app delegate and the shared
 * singleton before it builds the screen. Results that depend on the stream arrive through the
 * event loop and are polled with the QTRY macros; a plain check straight after a click demands
 * that the change has already happened.
 */
#include "PlayerTestSupport.h"
#include "Pointer.h"
#include "SampleContent.h"
#include "StaticNginx.h"
#include "app/AppDelegate.h"
#include "app/Singleton.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/kit/FlipTransition.h"
#include "platform/kit/LevelMeterView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/SpinAnimation.h"
#include "platform/kit/VolumeView.h"
#include "platform/net/SignIn.h"
#include "player/PlayStreamASong.h"
#include "player/PlayerDisplayRules.h"

#include <QLabel>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QPushButton>
#include <QSlider>
#include "TestMain.h"
#include <QTextEdit>
#include <QTimer>

using namespace PlayerTestSupport;

namespace {
// The tests read the player's state from the file name of the picture on its button.
QString image(const StreamPlayerController *p)
{
    return PlayerDisplayRules::buttonImage(p->button());
}

// The pointer found under the key becomes the bool, so an animation that has been removed reads as
// not spinning.
bool spinning(const StreamPlayerController *p)
{
    return SpinAnimation::animationForKey(p->button(), QStringLiteral("rotationAnimation"));
}
} // namespace

class TestPlayStreamASong : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
        const QList<AudiobookInfo> books = sampleBooks(*m_server);
        // at(2) needs at least three books. A failure here makes Qt Test skip the test functions
        // instead of running them without a book.
        QVERIFY(books.size() >= 3);
        m_book = books.at(2); // stereo
    }

    void init() { m_app = std::make_unique<LaunchedApp>(); }

    // Runs after failed tests too, when the screen may still be open. The screen has to go before
    // the app it was presented in.
    void cleanup()
    {
        if (m_player)
            m_player->deleteLater();
        // No event loop runs at this point, so the deferred delete is delivered by hand; otherwise
        // the screen would outlive the app reset on the next line.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_app.reset();
    }

    void opensOnTheTrackWithCoverAndLyricsAndPlays()
    {
        const SongInfo song = track(m_book, 1);
        PlayStreamASong *p =
            open(song, m_book.value("cover_large").toString(), song.value("lyrics").toString());
        QCOMPARE(p->title(), song.value("name").toString());
        QCOMPARE(p->navigationBar()->title(), song.value("name").toString());
        QVERIFY(!p->imageCover()->pixmap().isNull());
        QCOMPARE(p->textView()->toPlainText(), song.value("lyrics").toString());
        QCOMPARE(p->sourceUrl(), song.value("url").toString());
        QVERIFY(p->volumeView() && p->volumeView()->parentWidget() == p->volumeSlider());
        // The loading image shows and spins at once, before the stream reports anything.
        QCOMPARE(image(p), QStringLiteral("loadingbutton.png"));
        QVERIFY(spinning(p));
        QVERIFY(p->streamer());

        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        // Only the artist is waited for. The title and album are compared straight after it, so
        // all three must be filled by then.
        QTRY_COMPARE(p->metadataArtist()->text(), QStringLiteral("Ilse Varga"));
        QCOMPARE(p->metadataTitle()->text(), song.value("name").toString());
        QCOMPARE(p->metadataAlbum()->text(), m_book.value("name").toString());
        QTRY_VERIFY(p->progressSlider()->isEnabled() && p->labelTongThoiGian()->isVisible());
        // The expected text is formatted from the stream's own duration, so the check does not
        // depend on the length of the sample.
        QCOMPARE(p->labelTongThoiGian()->text(), PlayerDisplayRules::timeText(p->streamer()->duration()));
        // A stereo track: both bars move.
        QTRY_VERIFY_WITH_TIMEOUT(
            p->levelMeter()->leftLevel() > 0.01f && p->levelMeter()->rightLevel() > 0.01f, 20000);
    }

    void pressingStopsThenRestartsWithTheLoadingImageAtOnce()
    {
        PlayStreamASong *p = open(track(m_book, 0), m_book.value("cover_large").toString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        // Playing past 2.0 seconds gives the last check its meaning: a stream that resumed would
        // report more than 2.0, and one that restarted reports less than 1.5.
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer()->progress() > 2.0, 20000);

        Pointer::click(p->button());
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 20000);
        QVERIFY(!p->streamer());
        // Stopping takes both update timers away along with the stream.
        QVERIFY(!p->progressUpdateTimer() && !p->levelMeterUpdateTimer());

        Pointer::click(p->button());
        // Compared without waiting, because the loading image must be set by the press itself and
        // not by a later report from the stream.
        QCOMPARE(image(p), QStringLiteral("loadingbutton.png"));
        QVERIFY(spinning(p));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QVERIFY2(p->streamer()->progress() < 1.5, "the track starts again from the beginning");
    }

    void theImageSpinsWithoutEndUntilTheNextImage()
    {
        // No address: no stream, so only the screen moves the button.
        PlayStreamASong *p = open(SongInfo{{"name", "Nothing"}}, QString(), QString());
        QVERIFY(!p->streamer());
        p->setButtonImage(QStringLiteral("loadingbutton.png"));
        SpinAnimation *turn =
            SpinAnimation::animationForKey(p->button(), QStringLiteral("rotationAnimation"));
        QVERIFY(turn);
        QCOMPARE(turn->duration(), 2000);
        // One turn in radians, about 2π. QCOMPARE lets doubles differ by roughly one part in
        // 10^12, so an end value with more digits of 2π (6.28318530...) would not match.
        QCOMPARE(turn->endValue().toDouble(), 6.2831855);
        turn->setCurrentTime(2000); // one whole turn
        // The key is looked up again because a finished turn is replaced by a new object. From
        // here on the old pointer is only compared, not dereferenced.
        SpinAnimation *again =
            SpinAnimation::animationForKey(p->button(), QStringLiteral("rotationAnimation"));
        QVERIFY2(again && again != turn, "a finished turn starts the next");

        p->setButtonImage(QStringLiteral("stopbutton.png"));
        QVERIFY(!spinning(p));
        QCOMPARE(image(p), QStringLiteral("stopbutton.png"));
    }

    // Tag 0 stands for the cover and tag 1 for the lyrics; the button's picture and the visibility
    // of the two views must change together with it. The song has no address, so no stream
    // interferes.
    void flipToTheLyricsAndBackShowsTheCover()
    {
        PlayStreamASong *p = open(SongInfo{{"name", "Nothing"}}, m_book.value("cover_large").toString(),
                                  QStringLiteral("Some words"));
        QPushButton *lyrics = p->buttonSwitchLyrics();
        Pointer::click(lyrics);
        QCOMPARE(PlayerDisplayRules::tag(lyrics), 1);
        QCOMPARE(PlayerDisplayRules::backgroundImage(lyrics), QStringLiteral("readlyrics.png"));
        QVERIFY(p->textView()->isVisible());
        QVERIFY(p->imageCover()->isHidden());
        // The flip is still running here although the views have already been swapped, so
        // visibility does not wait for the animation to end.
        QCOMPARE(FlipTransition::runningOn(p->viewContainnerLyrics()).size(), 1);

        // Pressed while the first flip is still under way; the way back must work without waiting
        // for it.
        Pointer::click(lyrics);
        QCOMPARE(PlayerDisplayRules::tag(lyrics), 0);
        QCOMPARE(PlayerDisplayRules::backgroundImage(lyrics), QStringLiteral("watch.png"));
        QVERIFY(p->imageCover()->isVisible());
        QVERIFY(p->textView()->isHidden());
        // The cover variant leaves the container's colour alone.
        QVERIFY(!p->viewContainnerLyrics()->autoFillBackground());
    }

    // A song without an address, a cover name that matches no file and empty lyrics each leave
    // their own part blank.
    void missingPartsLeaveTheScreenEmpty()
    {
        PlayStreamASong *p =
            open(SongInfo{{"name", "No address"}}, QStringLiteral("no_such_cover.png"), QString());
        QVERIFY(!p->streamer());
        QVERIFY(p->sourceUrl().isEmpty());
        QCOMPARE(image(p), QStringLiteral("playbutton.png"));
        QVERIFY(p->imageCover()->pixmap().isNull());
        QVERIFY(p->textView()->toPlainText().isEmpty());
        // A missing address counts as nothing to play and not as a failed stream, so no alert
        // appears.
        QVERIFY(visibleAlertTexts().isEmpty());
    }

    void backStopsAndCloses()
    {
        PlayStreamASong *p = open(track(m_book, 0), QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        // A QPointer turns null when its object is destroyed, which lets the test see the stream
        // go; a plain pointer would be left dangling.
        QPointer<AudioStreamer> stream = p->streamer();
        Pointer::click(p->navigationBar()->backButton());
        QVERIFY(stream.isNull());
        // The stream must be gone when the click returns, but the screen may take longer to close,
        // so it is polled. The server notices the closed connection later still.
        QTRY_VERIFY(m_player.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 20000);
    }

    void failureShowsOneAlert()
    {
        SongInfo song = track(m_book, 0);
        song["url"] = m_server->url("/audio/no_such_track.mp3").toString();
        PlayStreamASong *p = open(song, QString(), QString());
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 15000);
        QVERIFY(!p->streamer());
        // The whole list is compared, so a second alert for the same failure would fail the test.
        // An entry reads title, slash, message.
        QTRY_COMPARE(visibleAlertTexts(),
                     QStringList{QStringLiteral("File Error / Unable to configure network read stream.")});
    }

    // A track from a server that asks for a password (nginx auth_basic): the sign-in alert asks, asks again after
    // a wrong password, and the track plays with the right one; a cancel is the usual failure alert. No message
    // and no alert shows the password.
    void trackFromAServerThatAsksSignsIn_data()
    {
        QTest::addColumn<QStringList>("answers"); // a null answer cancels
        QTest::addColumn<bool>("plays");
        QTest::addRow("wrong, then right") << QStringList{"wr0ng", "s3cret"} << true;
        QTest::addRow("cancelled") << QStringList{QString()} << false;
    }
    // Answers the sign-in alerts one by one from the data row, then checks either that the track
    // plays and reopens without a question, or that cancelling ends in the failure alert. Log and
    // alert texts are searched for the passwords at the end.
    void trackFromAServerThatAsksSignsIn()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, plays);
        if (StaticNginx::binary().isEmpty())
            QSKIP("nginx is not installed (scripts/install-deps installs it)");
        StaticNginx nginx;
        QVERIFY(nginx.start("ann", "s3cret"));
        QVERIFY(QFile::copy(TestSupport::sampleContentDir() + "/audio/clockmaker_lindenfall/chapter_01.mp3",
                            nginx.root() + "/one.mp3"));
        auto *signIn = m_app->delegate()->findChild<SignIn *>();
        QVERIFY(signIn);
        // Remembering is the downloads' tests' matter; here nothing is read from a secret store.
        signIn->setUsesSecretStore(false);
        // qInstallMessageHandler takes a plain function pointer, so the lambda cannot capture
        // anything and reaches the list through a static. Being static, the list survives from one
        // data row to the next and has to be cleared.
        static QStringList logged;
        logged.clear();
        static QtMessageHandler previous = nullptr;
        previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            logged.append(text);
            previous(type, context, text);
        });
        // A failed QVERIFY returns early; the guard puts the old handler back on that path as
        // well.
        const auto restoreLog = qScopeGuard([] { qInstallMessageHandler(previous); });

        SongInfo song = track(m_book, 0);
        song["url"] = nginx.url("/one.mp3");
        PlayStreamASong *p = open(song, QString(), QString());
        QStringList messages;
        for (const QString &answer : answers) {
            QTRY_COMPARE_WITH_TIMEOUT(AlertView::visibleAlerts().size(), 1, 20000);
            AlertView *alert = AlertView::visibleAlerts().first();
            QCOMPARE(alert->title(), QStringLiteral("Sign In"));
            // Kept before the click, since the alert is dismissed by it and the texts are compared
            // after the loop.
            messages << alert->message();
            if (answer.isNull()) {
                QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("Cancel"));
                QVERIFY(Pointer::reaches(alert->buttonAtIndex(0)));
                Pointer::click(alert->buttonAtIndex(0));
                QVERIFY(!AlertView::visibleAlerts().contains(alert));
                continue;
            }
            // Asked again, the name given last is filled in.
            QCOMPARE(alert->textFieldAtIndex(0)->text(), messages.size() > 1 ? QStringLiteral("ann") : QString());
            // The second question already holds the name, so typing without clearing would give
            // "annann".
            alert->textFieldAtIndex(0)->clear();
            QTest::keyClicks(alert->textFieldAtIndex(0), QStringLiteral("ann"));
            QTest::keyClicks(alert->textFieldAtIndex(1), answer);
            QVERIFY(Pointer::reaches(alert->buttonAtIndex(1)));
            Pointer::click(alert->buttonAtIndex(1));
            // Gone at the click: the next question is a new alert, after the server's next answer.
            QVERIFY(!AlertView::visibleAlerts().contains(alert));
        }
        // The question the downloads ask, with the server's realm.
        QCOMPARE(messages.first(), QStringLiteral("127.0.0.1 asks for a user name and password.\nbooks"));
        // Only the row with the wrong password reaches a second question, and its wording must say
        // that the first answer was refused.
        if (answers.size() > 1)
            QCOMPARE(messages.at(1), QStringLiteral("The user name or password for 127.0.0.1 was not accepted.\nbooks"));
        if (plays) {
            QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(p->streamer() && p->streamer()->isPlaying(), 20000);
            QVERIFY(visibleAlertTexts().isEmpty());
            // Once per server: the track opened again plays without a question.
            Pointer::click(p->navigationBar()->backButton());
            // open overwrites m_player, so the first screen must be gone before the next one is
            // made; cleanup would otherwise lose track of it.
            QTRY_VERIFY(m_player.isNull());
            p = open(song, QString(), QString());
            QTRY_VERIFY_WITH_TIMEOUT(p->streamer() && p->streamer()->isPlaying(), 20000);
            QVERIFY(visibleAlertTexts().isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 20000);
            QVERIFY(!p->streamer());
            QTRY_COMPARE(visibleAlertTexts(),
                         QStringList{QStringLiteral("File Error / Unable to configure network read stream.")});
        }
        // Asked no more than the answers given.
        QCOMPARE(messages.size(), answers.size());
        const QString all = logged.join('\n') + visibleAlertTexts().join('\n');
        QVERIFY2(!all.contains(QLatin1String("s3cret")) && !all.contains(QLatin1String("wr0ng")), qPrintable(all));
    }

private:
    // The screen's constructor takes no arguments, so the three values have to be in the shared
    // objects before it is created.
    PlayStreamASong *open(const SongInfo &song, const QString &cover, const QString &lyrics)
    {
        m_app->delegate()->setUrlSong_PlayAsong(song);
        Singleton::sharedVars()->setLargeImageSong(cover);
        Singleton::sharedVars()->setLyricsSong(lyrics);
        m_player = new PlayStreamASong;
        m_app->present(m_player);
        return m_player;
    }

    std::unique_ptr<SampleServer> m_server;
    std::unique_ptr<LaunchedApp> m_app;
    AudiobookInfo m_book;
    // Becomes null by itself when the screen closes, which the tests wait for and cleanup checks.
    QPointer<PlayStreamASong> m_player;
};

// The class is declared in a .cpp file, so its moc output has to be included below for Q_OBJECT to
// link.
QTEST_MAIN(TestPlayStreamASong)
#include "tst_playstreamasong.moc"
