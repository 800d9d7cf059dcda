/*
 * Checks the file player on its own: what it shows for the track handed to it, how it plays,
 * repeats, seeks and pauses, and what it does when the file is bad or the machine sleeps. A track
 * arrives in one of two ways, as a library row or as a book with one of its tracks, while the path
 * travels in the app delegate. Both must be in place before open() makes the player. The hand-over
 * slots belong to a singleton that outlives a test, so init() empties them before it launches the
 * app.
 */
#include "LocalPlayerFixture.h"
#include "Pointer.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/Singleton.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/kit/NavigationBar.h"
#include "platform/system/SleepWatcher.h"
#include "player/Playasonginlibs.h"
#include "player/PlayerDisplayRules.h"
#include "store/Libs.h"
#include "store/ModelDataCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSlider>
#include "TestMain.h"
#include <QTextEdit>
#include <QTimer>

using namespace LocalPlayerFixture;

namespace {
// Names the two ways to hand over a track. They differ in where the player gets its cover and
// words from.
enum class HandOver
{
    // A row from the store, passed with setDicSongPassed(). It holds names, and the book and track
    // are looked up in the catalogue by them.
    FileRow,
    // The book and the track themselves, passed with setDicSongPassed2() and setSongPass(), so
    // nothing has to be searched for.
    BookTrack
};

// Lets the handle go at a value, as a finger does at the end of a drag.
void releaseSliderAt(QSlider *slider, double seconds)
{
    // The slider has no tracking, so moving the handle while it is down leaves the value alone;
    // letting go sets the value and reports the release. Without the first call there would be no
    // drag to end.
    slider->setSliderDown(true);
    // The slider counts in whole units of 1/sliderScale second. The cast drops the rest, so the
    // handle may stand less than one unit before the time asked for.
    slider->setSliderPosition(int(seconds * LocalPlayerController::sliderScale));
    slider->setSliderDown(false);
}
} // namespace

// Lets the enum be a column of test data. The macro has to stand outside of any namespace, hence
// after the closing brace.
Q_DECLARE_METATYPE(HandOver)

class TestPlayasonginlibs : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A row left over from an earlier test would point into a store that has gone, so the
        // three slots are emptied before the launch.
        resetFolders();
        Singleton::sharedVars()->setDicSongPassed(nullptr);
        Singleton::sharedVars()->setDicSongPassed2({});
        Singleton::sharedVars()->setSongPass({});
        m_app = std::make_unique<LaunchedApp>();
    }

    void cleanup()
    {
        m_app.reset();
        // The screens and audio players given to deleteLater() are destroyed here, so none plays
        // on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // key and album are what a library row is looked up by, so the row for a book's own track
    // leaves them empty. cover and lyrics are the results expected.
    void showsAndPlaysTheHandedOverTrack_data()
    {
        QTest::addColumn<HandOver>("handOver");
        QTest::addColumn<QString>("album");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("repeatBookName");
        QTest::addColumn<QString>("cover");
        QTest::addColumn<QString>("lyrics");

        const AudiobookInfo book = sampleBook(0);
        const SongInfo song = track(book, 1);
        // A library row names its track by the file name at the end of the track's address, so the
        // expected key is built in the same way.
        const QString file = Common::fileNameOfURL(song.value("url").toString());
        const QString cover = book.value("cover_large").toString();
        const QString lyrics = song.value("lyrics").toString();
        QTest::addRow("library file row")
            << HandOver::FileRow << book.value("name").toString() << file << false << cover << lyrics;
        // The file exists and plays, but no book has this name, so neither cover nor words can be
        // found.
        QTest::addRow("file row of a book not in the catalogue")
            << HandOver::FileRow << QStringLiteral("A Book Nobody Wrote") << file << false << QString()
            << QString();
        // The book is found by its name and gives the cover; no track in it has this file name, so
        // there are no words.
        QTest::addRow("file row of a track its book does not have")
            << HandOver::FileRow << book.value("name").toString() << QStringLiteral("elsewhere.mp3") << false
            << cover << QString();
        // Cover and words differ from those of the first book, so the check tells which of the two
        // books was taken.
        QTest::addRow("file row whose book name repeats: the last book wins")
            << HandOver::FileRow << book.value("name").toString() << file << true
            << sampleBook(3).value("cover_large").toString() << QStringLiteral("The later book's words.");
        QTest::addRow("track of a library book")
            << HandOver::BookTrack << QString() << QString() << false << cover << lyrics;
    }

    void showsAndPlaysTheHandedOverTrack()
    {
        QFETCH(HandOver, handOver);
        QFETCH(QString, album);
        QFETCH(QString, key);
        QFETCH(bool, repeatBookName);
        QFETCH(QString, cover);
        QFETCH(QString, lyrics);

        const AudiobookInfo book = sampleBook(0);
        const SongInfo song = track(book, 1);
        if (repeatBookName) {
            // A later book of the same name whose track has the same file name.
            QVariantMap root = sampleCatalogue();
            AudiobookInfo twin = book;
            twin["cover_large"] = sampleBook(3).value("cover_large");
            // The nested maps come out as copies, so each changed level is written back: words
            // into the track, track into the elements, elements into the book.
            QVariantMap elements = twin.value("elements").toMap();
            QVariantMap twinSong = elements.value("song1").toMap();
            twinSong["lyrics"] = QStringLiteral("The later book's words.");
            elements["song1"] = twinSong;
            twin["elements"] = elements;
            // The number of entries serves as the new number: with 5 in the catalogue the twin is
            // called audiobook5.
            twin["key"] = QStringLiteral("audiobook%1").arg(root.size());
            root.insert(twin.value("key").toString(), twin);
            // The longer catalogue must be in use before the player opens and looks up the row.
            useCatalogue(root);
        }
        if (handOver == HandOver::FileRow) {
            const QString path = installTrack(book, 1, QStringLiteral("files"));
            m_app->delegate()->setUrFileAny(path);
            Libs *row = fileRow(key, album, song.value("name").toString(), path);
            QVERIFY(row);
            // The player gets just the row here. init() emptied the book and track slots, so what
            // it shows has to come from the lookup.
            Singleton::sharedVars()->setDicSongPassed(row);
        } else {
            m_app->delegate()->setUrFileAny(installTrack(book, 1));
            Singleton::sharedVars()->setDicSongPassed2(book);
            Singleton::sharedVars()->setSongPass(song);
        }

        Playasonginlibs *p = open();
        QCOMPARE(p->title(), song.value("name").toString());
        QCOMPARE(p->navigationBar()->title(), song.value("name").toString());
        QCOMPARE(p->coverImageName(), cover);
        QCOMPARE(p->imageCover()->pixmap().isNull(), cover.isEmpty());
        QCOMPARE(p->textView()->toPlainText(), lyrics);
        // The cover is in front and the words wait hidden, though both are filled. isVisibleTo()
        // asks in relation to the view, so the answer does not depend on the sheet being on the
        // screen yet.
        QVERIFY(p->imageCover()->isVisibleTo(p->view()));
        QVERIFY(!p->textView()->isVisibleTo(p->view()));

        AudioFilePlayer *player = p->audioPlayer();
        QVERIFY(player);
        QCOMPARE(player->path(), m_app->delegate()->urFileAny());
        // -1 means repeating without end; repeatsWithoutEnd() plays over the end to see it happen.
        QCOMPARE(player->numberOfLoops(), -1);
        QCOMPARE(player->volume(), 1.0f);
        QVERIFY(player->isPlaying());
        QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
        QVERIFY(p->displayTimer() && p->displayTimer()->isActive());
        QCOMPARE(p->displayTimer()->interval(), 1000);
        QCOMPARE(p->timeMove()->minimum(), 0);
        // The slider holds whole units, so its end may differ from the exact length by the
        // rounding.
        QVERIFY(qAbs(p->timeMoveMaximum() - player->duration()) < 0.002);
        // Position and volume differ on purpose: a drag along the track seeks once, when the
        // handle is let go, while the volume follows the handle as it moves.
        QVERIFY(p->timeMove()->hasTracking() == false);
        QCOMPARE(p->volumeValue(), 1.0);
        QVERIFY(p->volume()->hasTracking());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.3, 20000);
    }

    void timeLabelsFollowThePlayer_data()
    {
        QTest::addColumn<int>("bookIndex");
        QTest::addColumn<int>("trackIndex");
        QTest::addColumn<QString>("total");
        // The catalogue rounds 103.5 s to 01:44; the labels truncate.
        QTest::addRow("14.4 s") << 0 << 0 << QStringLiteral("00:14");
        // 103.5 s is 1 minute and 43.5 seconds; dropping the half gives 01:43.
        QTest::addRow("103.5 s") << 2 << 2 << QStringLiteral("01:43");
    }

    void timeLabelsFollowThePlayer()
    {
        QFETCH(int, bookIndex);
        QFETCH(int, trackIndex);
        QFETCH(QString, total);
        Playasonginlibs *p = openBookTrack(bookIndex, trackIndex);
        QCOMPARE(p->labelTongThoiGian()->text(), QStringLiteral("00:00")); // the layout's text until a tick
        QTRY_COMPARE_WITH_TIMEOUT(p->labelTongThoiGian()->text(), total, 20000);
        // Comparing as text works because minutes and seconds have two digits each: "00:02" sorts
        // after "00:01".
        QTRY_VERIFY_WITH_TIMEOUT(p->labelTime()->text() >= QStringLiteral("00:01"), 20000);
        QVERIFY(p->timeMoveValue() > 0.5);
    }

    void repeatsWithoutEnd()
    {
        Playasonginlibs *p = openBookTrack(4, 1);
        AudioFilePlayer *player = p->audioPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.1, 20000);
        // Starts 0.6 s before the end, so the test need not wait for the whole track.
        releaseSliderAt(p->timeMove(), player->duration() - 0.6);
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > player->duration() - 0.6, 20000);
        // Over the end and on from the start, without a stop.
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2 && player->currentTime() < 3, 20000);
        QVERIFY(player->isPlaying());
        // The same object plays on: the repeat happens inside the audio player, and the screen
        // does not make a new one.
        QCOMPARE(p->audioPlayer(), player);
        QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
    }

    void playButtonPausesAndResumes()
    {
        Playasonginlibs *p = openBookTrack(0, 0);
        AudioFilePlayer *player = p->audioPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.3, 20000);
        Pointer::click(p->playButton());
        QVERIFY(!player->isPlaying());
        QCOMPARE(p->playButtonImage(), QStringLiteral("playbutton.png"));
        // Read while paused, so the growth waited for below can only come from playing after the
        // second click.
        const double held = player->currentTime();
        Pointer::click(p->playButton());
        QVERIFY(player->isPlaying());
        QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > held + 0.3, 20000);
    }

    void releasingTheSeekSliderMovesThePosition_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addRow("while playing") << true;
        QTest::addRow("while paused") << false;
    }

    void releasingTheSeekSliderMovesThePosition()
    {
        QFETCH(bool, playing);
        Playasonginlibs *p = openBookTrack(0, 1);
        AudioFilePlayer *player = p->audioPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.1, 20000);
        // play() switches between playing and paused. The track is playing here, so the call
        // pauses it.
        if (!playing)
            p->play();
        // This track has to be longer than 20 s, with some left for the playing case to go on to
        // 20.3 s.
        releaseSliderAt(p->timeMove(), 20.0);
        QCOMPARE(p->timeMoveValue(), 20.0);
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() >= 20.0, 20000);
        // A seek must leave the state as it was: it neither starts a paused track nor stops a
        // playing one.
        QCOMPARE(player->isPlaying(), playing);
        // A playing track has to move on from the new place; a paused one has to stay there, with
        // 0.1 s allowed for the seek being inexact.
        if (playing)
            QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 20.3, 20000);
        else
            QVERIFY(player->currentTime() < 20.1);
    }

    // A press on the position bar's groove goes to the point pressed, not a page step towards it.
    void aPressOnTheGrooveGoesToThatPoint()
    {
        Playasonginlibs *p = openBookTrack(0, 1);
        AudioFilePlayer *player = p->audioPlayer();
        // Also waits for the slider to have a range: three quarters of an empty one would be 0 and
        // prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.1 && p->timeMove()->maximum() > 0, 20000);
        const double duration = p->timeMoveMaximum();
        Pointer::click(p->timeMove(), Pointer::sliderPoint(p->timeMove(), 0.75));
        // The handle may land 5 % of the length to either side: on a track of 40 s a press at 30 s
        // may give 28 to 32 s. A page step from the start would fall outside if it were shorter
        // than that.
        QVERIFY2(qAbs(p->timeMoveValue() - 0.75 * duration) < 0.05 * duration,
                 qPrintable(QString::number(p->timeMoveValue())));
        // 0.7 is the lower edge of the same range, so a handle placed slightly early still passes.
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() >= 0.7 * duration, 20000);
    }

    void volumeSliderSetsTheVolume()
    {
        Playasonginlibs *p = openBookTrack(0, 0);
        // The slider runs in thousandths, so 250 is a volume of 0.25, which a float holds exactly
        // and which can be compared directly.
        p->volume()->setValue(250);
        QCOMPARE(p->audioPlayer()->volume(), 0.25f);
        p->volume()->setValue(0);
        QCOMPARE(p->audioPlayer()->volume(), 0.0f);
    }

    void interruptionEndResumesOnlyWhatWasPlaying_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addRow("playing when it began") << true;
        QTest::addRow("paused when it began") << false;
    }

    void interruptionEndResumesOnlyWhatWasPlaying()
    {
        QFETCH(bool, playing);
        Playasonginlibs *p = openBookTrack(0, 1);
        AudioFilePlayer *player = p->audioPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2, 20000);
        if (!playing)
            p->play();
        // The spies are made before the signals are sent, since they record just what comes after
        // them.
        QSignalSpy began(player, &AudioFilePlayer::interruptionBegan);
        QSignalSpy ended(player, &AudioFilePlayer::interruptionEnded);
        emit SleepWatcher::sharedInstance().aboutToSleep();
        // The interruption is reported once even for a paused track; whether it was playing is
        // kept separately, in isterrupted().
        QCOMPARE(began.size(), 1);
        QVERIFY(!player->isPlaying());
        // The flag decides about resuming later: it is set when the interruption stopped something
        // and stays false when the listener had paused. It is polled because it may be set through
        // the event loop.
        QTRY_COMPARE(p->isterrupted(), playing);
        const double held = player->currentTime();
        emit SleepWatcher::sharedInstance().wokeUp();
        QCOMPARE(ended.size(), 1);
        if (playing) {
            QTRY_VERIFY(player->isPlaying());
            QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > held + 0.3, 20000);
        } else {
            // The delegate hears of the end through the event loop: give it the chance to play.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QVERIFY(!player->isPlaying());
            // The exact place is compared, so even a short burst of playing after waking would be
            // noticed.
            QCOMPARE(player->currentTime(), held);
            QCOMPARE(p->playButtonImage(), QStringLiteral("playbutton.png"));
        }
    }

    void fileThatCannotBeOpenedPlaysNothing_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("missing file") << QStringLiteral("missing");
        QTest::addRow("not an audio file") << QStringLiteral("text");
        QTest::addRow("no path") << QStringLiteral("empty");
    }

    void fileThatCannotBeOpenedPlaysNothing()
    {
        QFETCH(QString, kind);
        const AudiobookInfo book = sampleBook(0);
        // This gives a path without creating a file, so the "missing" row needs no further step.
        QString path = Common::localPathOfTrack(QStringLiteral("files"), QStringLiteral("http://h/lost.mp3"));
        if (kind == QLatin1String("text")) {
            // The folder may not exist yet, and opening a file for writing does not create it. The
            // file then exists and can be read, but 4096 letters are no audio.
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile text(path);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write(QByteArray(4096, 'x'));
        } else if (kind == QLatin1String("empty")) {
            path.clear();
        }
        m_app->delegate()->setUrFileAny(path);
        Singleton::sharedVars()->setDicSongPassed2(book);
        Singleton::sharedVars()->setSongPass(track(book, 0));
        // Announced before the player opens, since the warning comes during open(). QtTest also
        // fails the test if the message does not appear, so the error has to be logged in each of
        // the three cases.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^An error occurred: ")));
        Playasonginlibs *p = open();
        QVERIFY(!p->audioPlayer());
        QCOMPARE(p->title(), track(book, 0).value("name").toString());
        QCOMPARE(p->timeMove()->minimum(), 0);
        // With no length the slider's range is 0 to 0, so there is nowhere to drag to.
        QCOMPARE(p->timeMove()->maximum(), 0);
        QCOMPARE(p->volumeValue(), 0.0);
        QCOMPARE(p->playButtonImage(), QStringLiteral("playbutton.png"));
        Pointer::click(p->playButton());
        // The button's picture changes with the click although there is no sound to control; what
        // matters is that no player is made and nothing crashes.
        QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
        QVERIFY(!p->audioPlayer());
        // Called directly instead of waiting for a tick of the display timer. Without a player the
        // labels have to keep the layout's 00:00.
        p->updateTime();
        QCOMPARE(p->labelTime()->text(), QStringLiteral("00:00"));
        QCOMPARE(p->labelTongThoiGian()->text(), QStringLiteral("00:00"));
    }

    void answersBeforeALongFileIsMeasured()
    {
        // An hour of variable-rate MP3 without a frame index header, in place of a downloaded track.
        const AudiobookInfo book = sampleBook(0);
        const QString path = installTrack(book, 0);
        // QFile::copy() does not overwrite, so the installed track is removed before the long file
        // takes its path.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(QStringLiteral(LONG_VBR_FIXTURE), path));
        m_app->delegate()->setUrFileAny(path);
        Singleton::sharedVars()->setDicSongPassed2(book);
        Singleton::sharedVars()->setSongPass(track(book, 0));

        // Once the screen is open, the next turn of the event loop comes while the length is still being
        // counted elsewhere: the screen is not held up by it.
        Playasonginlibs *p = open();
        QVERIFY(p->audioPlayer());
        bool answered = false;
        // Starts as true, so the check below passes just when the timer really ran and found the
        // length still unknown.
        bool lengthKnownThen = true;
        QTimer::singleShot(0, this, [&] {
            answered = true;
            lengthKnownThen = p->audioPlayer()->isDurationKnown();
        });
        QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);
        QVERIFY(!lengthKnownThen);
        // Once the sheet stands in place, a click on the play button pauses.
        QTRY_VERIFY_WITH_TIMEOUT(Pointer::reaches(p->playButton()), 20000);
        // click() returns the widget it hit, so this also proves that nothing lay over the button.
        QCOMPARE(Pointer::click(p->playButton()), p->playButton());
        QVERIFY(!p->audioPlayer()->isPlaying());
        QCOMPARE(p->playButtonImage(), QStringLiteral("playbutton.png"));

        // The length arrives by itself, and the screen shows it.
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer()->isDurationKnown(), 20000);
        QVERIFY2(std::abs(p->audioPlayer()->duration() - 3600) < 1,
                 qPrintable(QString::number(p->audioPlayer()->duration())));
        // The click above paused the track, so this call sets it going again before the total is
        // looked for.
        p->play();
        // An hour reads 60:00: the minutes run on and are not carried over into hours.
        QTRY_COMPARE_WITH_TIMEOUT(p->labelTongThoiGian()->text(), QStringLiteral("60:00"), 20000);
        QCOMPARE(p->timeMove()->maximum(),
                 int(std::lround(p->audioPlayer()->duration() * LocalPlayerController::sliderScale)));
    }

    void backStopsAtOnceAndClearsTheFileRow()
    {
        const AudiobookInfo book = sampleBook(0);
        const SongInfo song = track(book, 0);
        const QString path = installTrack(book, 0, QStringLiteral("files"));
        m_app->delegate()->setUrFileAny(path);
        Libs *row = fileRow(Common::fileNameOfURL(song.value("url").toString()),
                            book.value("name").toString(), song.value("name").toString(), path);
        QVERIFY(row);
        Singleton::sharedVars()->setDicSongPassed(row);
        // What the library book detail screen handed over earlier.
        Singleton::sharedVars()->setDicSongPassed2(sampleBook(2));
        Singleton::sharedVars()->setSongPass(track(sampleBook(2), 1));

        // Both are QPointers, as the click on back leads to the end of the screen and of its audio
        // player, and the checks after it must tell "gone" from "still there".
        QPointer<Playasonginlibs> p = open();
        QPointer<AudioFilePlayer> player = p->audioPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2, 20000);
        Pointer::click(p->navigationBar()->backButton());
        // Checked right after the click without polling: the sound must stop at once, whether or
        // not the objects have been destroyed yet.
        QVERIFY(!player || !player->isPlaying());
        QVERIFY(!p || !p->displayTimer()->isActive());
        // A row still in its slot would be shown again by the next player instead of the book's
        // track.
        QVERIFY(!Singleton::sharedVars()->dicSongPassed());
        QTRY_VERIFY_WITH_TIMEOUT(!p, 20000);
        QVERIFY(!player);
        // Clearing the slot drops the reference; the row itself must still be in the store.
        QCOMPARE(ModelDataCenter().fetDataFromLibsByFile(m_app->context()).size(),
                 1); // the store is untouched

        // Just the path is set anew. Title and cover then have to come from the book and track
        // handed over before the first player opened.
        m_app->delegate()->setUrFileAny(installTrack(sampleBook(2), 1));
        Playasonginlibs *next = open();
        QCOMPARE(next->title(), track(sampleBook(2), 1).value("name").toString());
        QCOMPARE(next->coverImageName(), sampleBook(2).value("cover_large").toString());
    }

private:
    // Stores a library row and fetches it back by its key, because the insert reports success and
    // not the row. Gives null when the insert fails, which the callers check.
    Libs *fileRow(const QString &key, const QString &album, const QString &title, const QString &path)
    {
        ModelDataCenter store;
        if (!store.insertLibsWithManagedObjectForTableLib(
                m_app->context(), key, album, QStringLiteral("Someone"), title, path, QStringLiteral("1"),
                QStringLiteral("1"), QStringLiteral("0.2")))
            return nullptr;
        return store.fetchedObjectWithKeyStringForFile(key, m_app->context());
    }

    // Returns without waiting for the sheet to slide in. answersBeforeALongFileIsMeasured()
    // depends on that: it looks at the first turn of the event loop after the opening, and a wait
    // here would use it up.
    Playasonginlibs *open()
    {
        auto *p = new Playasonginlibs;
        m_app->present(p);
        // The layout checks that follow read widgets of the view, so a view that did not load is
        // named in the log first.
        if (!p->isViewLoaded())
            qWarning("the player's view did not load");
        return p;
    }

    // For tests about playing, where it does not matter how the track arrived. The row slot must
    // be empty, as init() leaves it.
    Playasonginlibs *openBookTrack(int bookIndex, int trackIndex)
    {
        const AudiobookInfo book = sampleBook(bookIndex);
        m_app->delegate()->setUrFileAny(installTrack(book, trackIndex));
        Singleton::sharedVars()->setDicSongPassed2(book);
        Singleton::sharedVars()->setSongPass(track(book, trackIndex));
        return open();
    }

    // Launched by init() and ended by cleanup(), so each test has an app and a store context of
    // its own.
    std::unique_ptr<LaunchedApp> m_app;
};

QTEST_MAIN(TestPlayasonginlibs)
#include "tst_playasonginlibs.moc"
