/*
 * Exercises the book player: track list, play button, slider, metadata fields, lyrics and remote
 * control, with what the screen shows compared against sample books from a server. The server and
 * books are loaded once, and init and cleanup wrap every test and data row in a fresh app. The
 * open helper hands the book over through the shared singleton, so it must be stored before the
 * screen is built. To get a failing, silent, endless or very long stream, a test swaps the address
 * of one track with withUrl and wraps it in a book with bookOf. Network and audio proceed on their
 * own time, so their effects are polled, and QPointers show when streams, timers and screens are
 * destroyed.
 */
#include "PaintCounter.h"
#include "PlayerTestSupport.h"
#include "Pointer.h"
#include "SampleContent.h"
#include "app/AppDelegate.h"
#include "platform/kit/Window.h"
#include "app/Singleton.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/kit/Application.h"
#include "platform/kit/FlipTransition.h"
#include "platform/kit/LevelMeterView.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/SpinAnimation.h"
#include "platform/system/RemoteControl.h"
#include "player/ListsongTableViewCell.h"
#include "player/PlayerDisplayRules.h"
#include "player/StreamingPlayerViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include "TestMain.h"
#include <QTextEdit>
#include <QThread>
#include <QTimer>

using namespace PlayerTestSupport;

namespace {
// The one alert expected for a stream that cannot be read, as title, slash, message. Tests compare
// it as a whole list, so a repeated alert fails too.
const QString fileError = QStringLiteral("File Error / Unable to configure network read stream.");

QString image(const StreamPlayerController *p)
{
    return PlayerDisplayRules::buttonImage(p->button());
}

// True while the button holds an animation under this key; setting an image that does not spin
// removes it.
bool spinning(const StreamPlayerController *p)
{
    return SpinAnimation::animationForKey(p->button(), QStringLiteral("rotationAnimation"));
}

// The song is taken by value, so the shared sample book keeps its own address while the copy gets
// the new one and retains its name, lyrics and other entries.
SongInfo withUrl(SongInfo song, const QString &url)
{
    song[QStringLiteral("url")] = url;
    return song;
}
} // namespace

class TestStreamingPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
        m_books = sampleBooks(*m_server);
        // Guards the at() calls below, which need the index to exist.
        QVERIFY(m_books.size() >= 3);
        m_lighthouse = m_books.at(0);
        m_harbour = m_books.at(1);
        // Later tests rely on these sizes: up to three tracks are taken from the first book, and
        // the second serves as the book with a single track.
        QCOMPARE(m_lighthouse.value("elements").toMap().size(), 3);
        QCOMPARE(m_harbour.value("elements").toMap().size(), 1);
    }

    void init() { m_app = std::make_unique<LaunchedApp>(); }

    // Runs after every test, passed or failed. The QPointer is null if the screen has already
    // closed itself, and then there is nothing to delete.
    void cleanup()
    {
        if (m_player)
            m_player->deleteLater();
        // Delivers the deferred delete now, so that the screen is destroyed while its app still
        // exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_app.reset();
    }

    void opensOnTheFirstTrackAndPlaysIt()
    {
        StreamingPlayerViewController *p = open(m_lighthouse);
        QCOMPARE(p->title(), m_lighthouse.value("name").toString());
        QCOMPARE(p->tableview()->numberOfRowsInSection(0), 3);
        QCOMPARE(p->sttSongPlay(), 0);
        QCOMPARE(p->sourceUrl(), track(m_lighthouse, 0).value("url").toString());
        QCOMPARE(p->textView()->toPlainText(), track(m_lighthouse, 0).value("lyrics").toString());
        QCOMPARE(image(p), QStringLiteral("loadingbutton.png"));
        QVERIFY(spinning(p));
        QVERIFY(p->streamer());
        // Both timers must run as soon as the screen opens, before the stream has delivered
        // anything.
        QVERIFY(p->progressUpdateTimer() && p->progressUpdateTimer()->isActive());
        QCOMPARE(p->progressUpdateTimer()->interval(), 100);
        QVERIFY(p->levelMeterUpdateTimer() && p->levelMeterUpdateTimer()->isActive());
        // Position and slider stay hidden while loading and are waited for once the stop image
        // shows.
        QVERIFY(p->positionLabel()->isHidden());
        QVERIFY(p->progressSlider()->isHidden());

        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QVERIFY(!spinning(p));
        QTRY_VERIFY(p->positionLabel()->isVisible() && p->labelTongThoiGian()->isVisible());
        QVERIFY(p->activity()->isHidden());
        // The duration can become known later than the start of playback, and the slider is of use
        // only from then on.
        QTRY_VERIFY(p->streamer()->duration() > 0 && p->progressSlider()->isEnabled());
        QCOMPARE(p->labelTongThoiGian()->text(), PlayerDisplayRules::timeText(p->streamer()->duration()));

        // The sample server announces "author - track - book"; the book's apostrophe is dropped.
        QTRY_COMPARE(p->metadataArtist()->text(), QStringLiteral("Marta Quillfeather"));
        QCOMPARE(p->metadataTitle()->text(), QStringLiteral("The First Entry"));
        QCOMPARE(p->metadataAlbum()->text(), QStringLiteral("The Lighthouse Keepers Ledger"));
        QCOMPARE(p->currentArtist(), QStringLiteral("Marta Quillfeather"));
        QCOMPARE(p->currentTitle(), QStringLiteral("The First Entry"));

        // A mono book: both bars show channel 0.
        QTRY_VERIFY_WITH_TIMEOUT(p->levelMeter()->leftLevel() > 0.01f, 20000);
        // No events are handled between the two reads, so both levels come from the same meter
        // update and may be compared exactly.
        QCOMPARE(p->levelMeter()->rightLevel(), p->levelMeter()->leftLevel());

        // The index path is section, then row. The cast gives null for a missing or different
        // cell, hence the check before use.
        auto *row0 = qobject_cast<ListsongTableViewCell *>(p->tableview()->cellForRowAtIndexPath({0, 0}));
        auto *row1 = qobject_cast<ListsongTableViewCell *>(p->tableview()->cellForRowAtIndexPath({0, 1}));
        QVERIFY(row0 && row1);
        QCOMPARE(row0->backgroundViewColour(), ListsongTableViewCell::currentTrackColour());
        // An invalid colour means that the row has no highlight.
        QVERIFY(!row1->backgroundViewColour().isValid());
        // The number shown is the row plus one, so row 1 reads "2".
        QCOMPARE(row1->sttFile()->text(), QStringLiteral("2"));
        QCOMPARE(row1->nameFile()->text(), QStringLiteral("Oranges in the Surf"));
        QCOMPARE(row1->timeFile()->text(), "Time: " + track(m_lighthouse, 1).value("time").toString());
        QCOMPARE(row1->sizeFile()->text(), "Size: " + track(m_lighthouse, 1).value("size").toString() + "MB");
    }

    // Sends remote events in turn: pause, toggle back to playing, next track and stop. The button
    // image is the visible result, and next track must change nothing.
    void remoteControlDrivesTheButton()
    {
        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        // The test waits until the screen is first responder, because the events it dispatches are
        // meant for that object.
        QTRY_VERIFY(RemoteControl::shared().firstResponder() == p);
        QTRY_VERIFY_WITH_TIMEOUT(p->levelMeter()->leftLevel() > 0.01f, 20000);
        QVERIFY(p->streamer()->isMeteringEnabled());

        RemoteControl::shared().dispatch(RemoteControlEvent::Pause);
        QTRY_COMPARE(image(p), QStringLiteral("pausebutton.png"));
        // Pausing clears the bars and also switches metering off in the stream, so no stale level
        // stays on show.
        QCOMPARE(p->levelMeter()->leftLevel(), 0.0f);
        QVERIFY(!p->streamer()->isMeteringEnabled());

        RemoteControl::shared().dispatch(RemoteControlEvent::TogglePlayPause);
        QTRY_COMPARE(image(p), QStringLiteral("stopbutton.png"));

        // Remembered so that the next-track event can be shown to leave both the index and the
        // very same stream object in place.
        AudioStreamer *same = p->streamer();
        RemoteControl::shared().dispatch(RemoteControlEvent::NextTrack);
        QCOMPARE(p->sttSongPlay(), 0);
        QCOMPARE(p->streamer(), same);

        RemoteControl::shared().dispatch(RemoteControlEvent::Stop);
        QTRY_COMPARE(image(p), QStringLiteral("playbutton.png"));
        QVERIFY(!p->streamer());
        QVERIFY(!p->progressUpdateTimer() && !p->levelMeterUpdateTimer());
    }

    void pressingStopsAndPressingAgainRestartsTheTrack()
    {
        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        // The position must pass 2.0 seconds so that the final limit of 1.5 can tell a restart
        // from a resume.
        QTRY_VERIFY_WITH_TIMEOUT(p->streamer()->progress() > 2.0, 20000);
        QPointer<AudioStreamer> first = p->streamer();

        Pointer::click(p->button());
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 20000);
        // The old stream is destroyed, not merely let go by the screen.
        QVERIFY(first.isNull());
        QVERIFY(!p->streamer());

        Pointer::click(p->button());
        QVERIFY(p->streamer());
        QCOMPARE(p->streamer()->url().toString(), track(m_lighthouse, 0).value("url").toString());
        QTRY_VERIFY(spinning(p));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QVERIFY2(p->streamer()->progress() < 1.5, "the track starts again from the beginning");
    }

    // The book has two tracks on purpose: moving on by itself at the end of the first would show
    // as index 1.
    void trackEndShowsThePlayImageAndStays()
    {
        StreamingPlayerViewController *p = open(withTracks(m_lighthouse, 2));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY(p->progressSlider()->isEnabled());
        // Multiplying first matters with integers, as 95 / 100 alone would be 0. The handle ends
        // at 95 percent, leaving a short rest to play out.
        p->progressSlider()->setValue(p->progressSlider()->maximum() * 95 / 100);
        // QSlider does not emit sliderMoved for setValue, so the screen's handler is called
        // directly.
        p->sliderMoved();
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 10000);
        QVERIFY(!p->streamer());
        QCOMPARE(p->sttSongPlay(), 0);
        QCOMPARE(p->sourceUrl(), track(m_lighthouse, 0).value("url").toString());
        // Reaching the end is a normal finish and must not raise the failure alert.
        QVERIFY2(visibleAlertTexts().isEmpty(), qPrintable(visibleAlertTexts().join(" | ")));
    }

    // Seeking to exactly the duration leaves nothing to play; the track must still finish as it
    // does when played out, with the play image and no alert.
    void sliderAtItsEndEndsTheTrack()
    {
        StreamingPlayerViewController *p = open(withTracks(m_lighthouse, 2));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY(p->progressSlider()->isEnabled());
        // The End key puts the handle at 100 %: a seek to exactly the duration.
        p->progressSlider()->setFocus();
        QTest::keyClick(p->progressSlider(), Qt::Key_End);
        QCOMPARE(p->progressPercent(), 100.0);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 20000);
        QVERIFY(!p->streamer());
        QCOMPARE(p->sttSongPlay(), 0);
        QVERIFY2(visibleAlertTexts().isEmpty(), qPrintable(visibleAlertTexts().join(" | ")));
    }

    // Each seek of a stream is a new request: a drag of the handle seeks once, where it is let go, and a
    // press on the groove takes the handle, and the position, to that point.
    void theSliderSeeksOnceWhereItIsLetGo()
    {
        StreamingPlayerViewController *p = open(withTracks(m_lighthouse, 2));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY(p->progressSlider()->isEnabled());
        // Read before the seeks, since the expected positions are fractions of it.
        const double duration = p->streamer()->duration();
        // The spy watches this stream object only, so the seeks must happen within it and not
        // through a replacement.
        QSignalSpy seeks(p->streamer(), &AudioSource::seeked);
        // The sheet may still be sliding in while the stream already plays (a slow build).
        QTRY_VERIFY_WITH_TIMEOUT(Pointer::reaches(p->progressSlider()), 20000);
        // The handle passes 20, 30 and 40 percent and is let go at 50. Seeking at every step would
        // record four signals instead of one.
        QVERIFY(Pointer::dragSlider(p->progressSlider(), {0.2, 0.3, 0.4, 0.5}));
        QTRY_VERIFY_WITH_TIMEOUT(!seeks.isEmpty(), 10000);
        QCOMPARE(seeks.size(), 1);
        // The handle lands on whole pixels, so five percent of the duration is allowed either way:
        // for a 100-second track, 45 to 55 seconds pass.
        QVERIFY2(qAbs(seeks.first().first().toDouble() - 0.5 * duration) < 0.05 * duration,
                 qPrintable(QString::number(seeks.first().first().toDouble())));

        // The count starts again, so the single seek expected below belongs to the press alone.
        seeks.clear();
        // The handle stands near 50 percent, so a slider that only moved a page step towards the
        // press would not necessarily reach 25. The result must lie within five percent of that
        // point.
        Pointer::click(p->progressSlider(), Pointer::sliderPoint(p->progressSlider(), 0.25));
        QTRY_VERIFY_WITH_TIMEOUT(!seeks.isEmpty(), 10000);
        QCOMPARE(seeks.size(), 1);
        QVERIFY2(qAbs(seeks.first().first().toDouble() - 0.25 * duration) < 0.05 * duration,
                 qPrintable(QString::number(seeks.first().first().toDouble())));
    }

    // Four ways for a stream to fail, from a bad reply to no connection at all. They must look the
    // same to the user: one alert and the play image.
    void failedStreamShowsOneAlertAndThePlayImage_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("missing file") << "/audio/no_such_track.mp3";
        QTest::addRow("server error") << "/audio/lighthouse_ledger/01_first_entry.mp3?status=500";
        QTest::addRow("an html page") << "/audio/lighthouse_ledger/01_first_entry.mp3?html=1";
        QTest::addRow("nobody listening") << "http://127.0.0.1:1/track.mp3";
    }

    void failedStreamShowsOneAlertAndThePlayImage()
    {
        QFETCH(QString, path);
        // Sample paths begin with a slash and are completed by the server; the row that already
        // holds a full address is used as it is.
        const QString url = path.startsWith("http") ? path : m_server->url(path).toString();
        StreamingPlayerViewController *p = open(bookOf(m_lighthouse, {withUrl(track(m_lighthouse, 0), url)}));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("playbutton.png"), 15000);
        QVERIFY(!p->streamer());
        QTRY_COMPARE(visibleAlertTexts(), QStringList{fileError});

        // Play tries the same track again.
        dismissAlerts();
        // The first alert has been dismissed, so the one found after this press can only come from
        // the second attempt.
        Pointer::click(p->button());
        QVERIFY(p->streamer());
        QCOMPARE(p->streamer()->url().toString(), url);
        QTRY_COMPARE_WITH_TIMEOUT(visibleAlertTexts(), QStringList{fileError}, 15000);
        QTRY_COMPARE(image(p), QStringLiteral("playbutton.png"));
    }

    void leavingDestroysTheStreamAndItsTimers_data()
    {
        QTest::addColumn<bool>("backButton");
        QTest::addRow("back button") << true;
        QTest::addRow("screen destroyed otherwise") << false;
    }

    // Leaves the screen in two ways, through its back button and by deleting the object directly.
    // The stream and both timers must go either way, and the server must see its connections
    // close.
    void leavingDestroysTheStreamAndItsTimers()
    {
        QFETCH(bool, backButton);
        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        // Taken as QPointers before leaving, because the screen's getters cannot be asked once it
        // is gone.
        QPointer<AudioStreamer> stream = p->streamer();
        QPointer<QTimer> progress = p->progressUpdateTimer();
        QPointer<QTimer> meter = p->levelMeterUpdateTimer();
        if (backButton) {
            Pointer::click(p->navigationBar()->backButton());
            // These three must be gone when the click returns. The screen itself is polled on the
            // next line, as it may close later.
            QVERIFY(stream.isNull() && progress.isNull() && meter.isNull());
            QTRY_VERIFY(m_player.isNull());
        } else {
            p->deleteLater();
            // Forces the pending delete to happen here, so the checks below can be made without
            // waiting.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(m_player.isNull());
            QVERIFY(stream.isNull() && progress.isNull() && meter.isNull());
        }
        // The server learns of a closed connection only after the client has dropped it, hence the
        // polling.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 20000);
    }

    // With no tracks there is no index to play: neither the play button nor next or previous may
    // create a stream or move the index from 0.
    void emptyBookShowsAnEmptyListAndNoStream()
    {
        StreamingPlayerViewController *p = open(bookOf(m_lighthouse, {}));
        QCOMPARE(p->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(p->sourceUrl().isEmpty());
        QVERIFY(!p->streamer());
        QVERIFY(!p->progressUpdateTimer());
        QCOMPARE(image(p), QStringLiteral("playbutton.png"));
        QVERIFY(!spinning(p));
        Pointer::click(p->button());
        p->nextSong();
        p->previousSong();
        QVERIFY(!p->streamer());
        QCOMPARE(image(p), QStringLiteral("playbutton.png"));
        QCOMPARE(p->sttSongPlay(), 0);
    }

    // Steps through two tracks, where each track is an end of the list. On index 1 next is off at
    // alpha 0.4 and previous is on at 1.0; on index 0 it is the other way round.
    void nextAndPreviousDimAtTheEnds()
    {
        const AudiobookInfo two = withTracks(m_lighthouse, 2);
        StreamingPlayerViewController *p = open(two);
        Pointer::click(p->btnNextSong());
        QCOMPARE(p->sttSongPlay(), 1);
        QVERIFY(!p->btnNextSong()->isEnabled());
        QCOMPARE(PlayerDisplayRules::alpha(p->btnNextSong()), 0.4);
        QVERIFY(p->btnPreviousSong()->isEnabled());
        QCOMPARE(PlayerDisplayRules::alpha(p->btnPreviousSong()), 1.0);
        // Changing track has to move everything together: address, lyrics, stream and highlighted
        // row.
        QCOMPARE(p->sourceUrl(), track(two, 1).value("url").toString());
        QCOMPARE(p->textView()->toPlainText(), track(two, 1).value("lyrics").toString());
        QVERIFY(p->streamer());
        QCOMPARE(p->streamer()->url().toString(), track(two, 1).value("url").toString());
        auto *row1 = qobject_cast<ListsongTableViewCell *>(p->tableview()->cellForRowAtIndexPath({0, 1}));
        auto *row0 = qobject_cast<ListsongTableViewCell *>(p->tableview()->cellForRowAtIndexPath({0, 0}));
        QCOMPARE(row1->backgroundViewColour(), ListsongTableViewCell::currentTrackColour());
        QVERIFY(!row0->backgroundViewColour().isValid());
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);

        AudioStreamer *playing = p->streamer();
        // Called directly, because a disabled button takes no clicks. At the last track it must
        // neither change the index nor replace the stream.
        p->nextSong();
        QCOMPARE(p->sttSongPlay(), 1);
        QCOMPARE(p->streamer(), playing);

        Pointer::click(p->btnPreviousSong());
        QCOMPARE(p->sttSongPlay(), 0);
        QVERIFY(!p->btnPreviousSong()->isEnabled());
        QCOMPARE(PlayerDisplayRules::alpha(p->btnPreviousSong()), 0.4);
        QVERIFY(p->btnNextSong()->isEnabled());
        QCOMPARE(PlayerDisplayRules::alpha(p->btnNextSong()), 1.0);
        // The same limit at the front: the index stays at 0 and does not become -1.
        p->previousSong();
        QCOMPARE(p->sttSongPlay(), 0);
    }

    // Both buttons start enabled on a book of several tracks, so previous works from a middle track.
    void previousWorksFromAMiddleTrack()
    {
        const AudiobookInfo three = withTracks(m_lighthouse, 3);
        StreamingPlayerViewController *p = open(three);
        QVERIFY(p->btnNextSong()->isEnabled());
        QVERIFY(p->btnPreviousSong()->isEnabled());
        QCOMPARE(PlayerDisplayRules::alpha(p->btnPreviousSong()), 1.0);
        // From the first of three tracks this leads to index 1, where there is a neighbour on both
        // sides and both buttons stay enabled.
        Pointer::click(p->btnNextSong());
        QCOMPARE(p->sttSongPlay(), 1);
        QVERIFY(p->btnPreviousSong()->isEnabled());
        QCOMPARE(PlayerDisplayRules::alpha(p->btnPreviousSong()), 1.0);
        Pointer::click(p->btnPreviousSong());
        QCOMPARE(p->sttSongPlay(), 0);
        QCOMPARE(p->sourceUrl(), track(three, 0).value("url").toString());
    }

    // Columns give the number of tracks, the row clicked and the state expected of each button
    // afterwards.
    void rowSelection_data()
    {
        QTest::addColumn<int>("tracks");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("nextEnabled");
        QTest::addColumn<bool>("previousEnabled");
        // Row 0 of one track is both first and last. It is treated as the first, so previous is
        // dimmed while next stays enabled.
        QTest::addRow("the one track of a book") << 1 << 0 << true << false;
        QTest::addRow("first of three") << 3 << 0 << true << false;
        QTest::addRow("middle of three") << 3 << 1 << true << true;
        QTest::addRow("last of three") << 3 << 2 << false << true;
    }

    // Clicks a row of the list and checks that its track gets a new stream and that the buttons
    // fit its place in the book.
    void rowSelection()
    {
        QFETCH(int, tracks);
        QFETCH(int, row);
        QFETCH(bool, nextEnabled);
        QFETCH(bool, previousEnabled);
        // The one-track book is the harbour walk, whose file name holds a space.
        const AudiobookInfo book = tracks == 1 ? m_harbour : withTracks(m_lighthouse, tracks);
        StreamingPlayerViewController *p = open(book);
        // Held to show that a click replaces the stream even on row 0, which is the track already
        // open.
        QPointer<AudioStreamer> before = p->streamer();
        QWidget *cell = p->tableview()->cellForRowAtIndexPath({0, row});
        QVERIFY(cell);
        Pointer::click(cell, cell->rect().center());
        QCOMPARE(p->sttSongPlay(), row);
        QVERIFY(before.isNull());
        QVERIFY(p->streamer());
        QCOMPARE(p->btnNextSong()->isEnabled(), nextEnabled);
        QCOMPARE(p->btnPreviousSong()->isEnabled(), previousEnabled);
        // A button's alpha always goes with its enabled state: 1.0 when enabled and 0.4 when not.
        QCOMPARE(PlayerDisplayRules::alpha(p->btnNextSong()), nextEnabled ? 1.0 : 0.4);
        QCOMPARE(PlayerDisplayRules::alpha(p->btnPreviousSong()), previousEnabled ? 1.0 : 0.4);
        if (tracks == 1) {
            // The space in the file name must reach the server as %20.
            QVERIFY(p->streamer()->url().toEncoded().endsWith("/Harbour%20Walk.mp3"));
            AudioStreamer *same = p->streamer();
            // Next is enabled in a book of one track but has nowhere to go, so the index and the
            // stream object must stay as they are.
            Pointer::click(p->btnNextSong());
            QCOMPARE(p->sttSongPlay(), 0);
            QCOMPARE(p->streamer(), same);
            QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        }
    }

    // Rows give raw stream metadata and the three fields expected from it. The value of
    // StreamTitle is split at " - " into artist, title and album.
    void metadataIsReadFromTheStreamTitle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("album");
        QTest::addRow("three pieces") << "StreamTitle='A - B - C';"
                                      << "A"
                                      << "B"
                                      << "C";
        // Two pieces fill artist and title, and the missing album is shown as "N/A".
        QTest::addRow("two pieces") << "StreamTitle='Some Band - Some Song';StreamUrl='';"
                                    << "Some Band"
                                    << "Some Song"
                                    << "N/A";
        // A single piece gives no "N/A"; title and album are left empty.
        QTest::addRow("one piece") << "StreamTitle='Solo';"
                                   << "Solo"
                                   << ""
                                   << "";
        // A second equals sign inside the field makes it unusable, so all three values come out
        // empty and no partial title is shown.
        QTest::addRow("equals in the title") << "StreamTitle='A - B=C - D';"
                                             << ""
                                             << ""
                                             << "";
        // Apostrophes are dropped wherever they stand, not just the pair around the value: O'Neill
        // becomes ONeill.
        QTest::addRow("apostrophe") << "StreamTitle='O'Neill - Song - Album';"
                                    << "ONeill"
                                    << "Song"
                                    << "Album";
        // The first field alone would give X, Y and "N/A"; the second one replaces all three
        // values.
        QTest::addRow("later field wins") << "StreamTitle='X - Y';StreamTitle='P - Q - R';"
                                          << "P"
                                          << "Q"
                                          << "R";
        // Metadata without a StreamTitle still clears the fields, so an earlier title does not
        // linger.
        QTest::addRow("no stream title") << "StreamUrl='x';"
                                         << ""
                                         << ""
                                         << "";
    }

    // Sends a metadata text from another thread and checks both the resulting fields and the
    // thread on which they were changed.
    void metadataIsReadFromTheStreamTitle()
    {
        QFETCH(QString, text);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        QFETCH(QString, album);
        // A stream that never sends a byte, so that its own metadata cannot interfere.
        const QString silent =
            m_server->url("/audio/lighthouse_ledger/01_first_entry.mp3?stallAfter=0").toString();
        StreamingPlayerViewController *p =
            open(bookOf(m_lighthouse, {withUrl(track(m_lighthouse, 0), silent)}));
        QVERIFY(p->streamer());
        // The old text makes clearing visible: rows that expect empty fields would otherwise pass
        // even if the metadata were ignored.
        for (QLineEdit *field : {p->metadataArtist(), p->metadataTitle(), p->metadataAlbum()})
            field->setText(QStringLiteral("stale"));
        bool onMainThread = true;
        // A direct connection runs the lambda in whichever thread changes the text, so a change
        // made off the main thread turns the flag false and keeps it false.
        connect(
            p->metadataArtist(), &QLineEdit::textChanged, this,
            [&] { onMainThread = onMainThread && QThread::currentThread() == qApp->thread(); },
            Qt::DirectConnection);

        // The streamer sends its metadata from its own thread.
        AudioStreamer *streamer = p->streamer();
        // Emitting in a second thread forces the screen to hand the text over to the main thread,
        // since widgets may only be touched there.
        std::unique_ptr<QThread> sender(
            QThread::create([streamer, text] { emit streamer->metadataChanged(text); }));
        sender->start();
        // The main thread is blocked here, so a queued delivery can arrive only once the polling
        // below runs the event loop.
        sender->wait();
        QTRY_COMPARE(p->metadataAlbum()->text(), album);
        QCOMPARE(p->metadataArtist()->text(), artist);
        QCOMPARE(p->metadataTitle()->text(), title);
        QCOMPARE(p->currentArtist(), artist);
        QCOMPARE(p->currentTitle(), title);
        QVERIFY(onMainThread);
    }

    // The server itself sends awkward titles here. Double quotes are kept and single ones dropped,
    // while an equals sign in the title empties the fields.
    void hostileMetadataFromTheServer_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("artist");
        QTest::addColumn<QString>("title");
        QTest::addRow("quotes") << "quotes"
                                << "ONeill \"Ned\""
                                << "The First Entry \"quoted\" single";
        QTest::addRow("equals") << "equals"
                                << ""
                                << "";
    }

    void hostileMetadataFromTheServer()
    {
        QFETCH(QString, fault);
        QFETCH(QString, artist);
        QFETCH(QString, title);
        const QString url =
            m_server->url("/audio/lighthouse_ledger/01_first_entry.mp3?icyFault=" + fault).toString();
        StreamingPlayerViewController *p = open(bookOf(m_lighthouse, {withUrl(track(m_lighthouse, 0), url)}));
        // Without the old text, the row that expects empty fields would pass before any metadata
        // had arrived.
        p->metadataArtist()->setText(QStringLiteral("stale"));
        p->metadataTitle()->setText(QStringLiteral("stale"));
        QTRY_COMPARE_WITH_TIMEOUT(p->metadataArtist()->text(), artist, 20000);
        QCOMPARE(p->metadataTitle()->text(), title);
    }

    // In the background the stream still obeys remote events, but the button image is left alone.
    // Going idle is the exception that acts: it tears the stream down.
    void inTheBackgroundOnlyIdleActs()
    {
        StreamingPlayerViewController *p = open(m_lighthouse);
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY(RemoteControl::shared().firstResponder() == p);
        Application::shared()->moveToState(Application::State::Background);
        QVERIFY(!m_app->delegate()->uiIsVisible());

        RemoteControl::shared().dispatch(RemoteControlEvent::Pause);
        QTRY_VERIFY(p->streamer()->isPaused());
        // The stream has really paused by now, so the unchanged stop image shows that the screen
        // skipped the update.
        QCOMPARE(image(p), QStringLiteral("stopbutton.png"));
        RemoteControl::shared().dispatch(RemoteControlEvent::Stop);
        QTRY_VERIFY(!p->streamer());
        QCOMPARE(image(p), QStringLiteral("stopbutton.png"));

        // Back in front, the stale image does not leave the user stuck: a press plays the track again.
        Application::shared()->moveToState(Application::State::Active);
        // The button still shows the stop image although there is no stream. The press has to go
        // by the missing stream and start the track, not try to stop it.
        Pointer::click(p->button());
        QVERIFY(p->streamer());
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
    }

    // Rows pair the text typed with the encoded address the stream must get.
    void returnInTheSourceFieldMakesAStreamWithoutStarting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("encoded");
        QTest::addRow("space") << "http://127.0.0.1:9/audio/Harbour Walk.mp3"
                               << QByteArray("http://127.0.0.1:9/audio/Harbour%20Walk.mp3");
        // A typed percent sign becomes %25 and a hash becomes %23, so the hash stays part of the
        // path and does not begin a fragment.
        QTest::addRow("percent and hash")
            << "http://127.0.0.1:9/a%b#c.mp3" << QByteArray("http://127.0.0.1:9/a%25b%23c.mp3");
        QTest::addRow("reserved kept") << "http://127.0.0.1:9/a.mp3?x=1&y=2;z,$+@"
                                       << QByteArray("http://127.0.0.1:9/a.mp3?x=1&y=2;z,$+@");
        // The accented letter is encoded byte by byte from its UTF-8 form, C3 A9.
        QTest::addRow("non-ASCII as UTF-8") << QString::fromUtf8("http://127.0.0.1:9/caf\u00e9.mp3")
                                            << QByteArray("http://127.0.0.1:9/caf%C3%A9.mp3");
    }

    // Return in the address field builds the stream and its timers but leaves it in the
    // Initialized state, with the play image still on the button.
    void returnInTheSourceFieldMakesAStreamWithoutStarting()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, encoded);
        // An empty book opens without a stream, so the one found after Return must come from the
        // field.
        StreamingPlayerViewController *p = open(bookOf(m_lighthouse, {}));
        QVERIFY(!p->streamer());
        p->downloadSourceField()->setText(text);
        QTest::keyClick(p->downloadSourceField(), Qt::Key_Return);
        QVERIFY(p->streamer());
        QCOMPARE(p->streamer()->url().toEncoded(), encoded);
        QCOMPARE(p->streamer()->state(), AudioStreamer::State::Initialized);
        QVERIFY(p->progressUpdateTimer() && p->levelMeterUpdateTimer());
        QCOMPARE(image(p), QStringLiteral("playbutton.png"));
    }

    // A stream with no known length reports a duration of 0. The slider is then shown but
    // disabled, and the total time reads 00:00.
    void liveStreamKeepsTheSliderOff()
    {
        const QString live =
            m_server->url("/stream/audio/lighthouse_ledger/01_first_entry.mp3?loop=1").toString();
        StreamingPlayerViewController *p =
            open(bookOf(m_lighthouse, {withUrl(track(m_lighthouse, 0), live)}));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY(p->progressSlider()->isVisible());
        QCOMPARE(p->streamer()->duration(), 0.0);
        QVERIFY(!p->progressSlider()->isEnabled());
        QCOMPARE(p->labelTongThoiGian()->text(), QStringLiteral("00:00"));
        const double before = p->streamer()->progress();
        p->progressSlider()->setValue(p->progressSlider()->maximum() / 2);
        // The handler is called in spite of the disabled slider. With no length, half way means
        // nothing, so playback must go on without jumping ahead.
        p->sliderMoved();
        QVERIFY(p->streamer()->isPlaying());
        QVERIFY(p->streamer()->progress() < before + 2.0);
    }

    // Counts paint events over a fixed time while a track plays, to keep the frequent updates from
    // redrawing parts that look the same.
    void whilePlayingOnlyWhatChangesIsRepainted()
    {
        // An hour-long track: its slider handle moves a pixel every few seconds, its time label every second.
        const QString hour = m_server->url(QStringLiteral("/stream/bench/one-hour.mp3")).toString();
        StreamingPlayerViewController *p =
            open(bookOf(m_lighthouse, {withUrl(track(m_lighthouse, 0), hour)}));
        QTRY_COMPARE_WITH_TIMEOUT(image(p), QStringLiteral("stopbutton.png"), 20000);
        QTRY_VERIFY(p->progressSlider()->isVisible() && p->progressSlider()->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(p->levelMeter()->leftLevel() > 0.01f, 20000);
        // The sheet has come to rest (the screen under it is hidden then), and the one repaint of the surface
        // that this posts is done before the counting starts.
        QTRY_VERIFY(m_app->delegate()->window()->rootViewController()->view()->isHidden());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);

        PaintCounter paints;
        // A filter on the application sees the events of the main thread's widgets, so a single
        // counter covers the whole screen.
        qApp->installEventFilter(&paints);
        const QString shownBefore = p->positionLabel()->text();
        // In 2.6 seconds the clock passes at least two whole seconds, so the time label must
        // repaint at least twice. From 10.0, for example, it shows 11 and then 12.
        QTest::qWait(2600);
        qApp->removeEventFilter(&paints);

        QVERIFY(p->positionLabel()->text() != shownBefore);
        QVERIFY2(paints.of(p->positionLabel()) >= 2, qPrintable(paints.report()));
        QVERIFY2(paints.of(p->levelMeter()) >= 2, qPrintable(paints.report()));
        // With an hour on the slider, this time moves the handle by one pixel at most, so a second
        // repaint would be wasted work.
        QVERIFY2(paints.of(p->progressSlider()) <= 1, qPrintable(paints.report()));
        // The look of these buttons does not depend on the position, so they may not be painted at
        // all.
        for (const char *name : {"skipBackButton", "skipForwardButton", "speedButton", "sleepButton"}) {
            auto *button = p->view()->findChild<QPushButton *>(QLatin1String(name));
            // A hidden button would never be painted and would pass the next check for the wrong
            // reason.
            QVERIFY(button && button->isVisible());
            QVERIFY2(paints.of(button) == 0,
                     qPrintable(QLatin1String(name) + QLatin1String(": ") + paints.report()));
        }
    }

    // One press swaps the list for the lyrics and the next swaps them back. Tag, button picture
    // and visibility change at the press, while the flips only animate it.
    void lyricsFlipAndBack()
    {
        StreamingPlayerViewController *p = open(m_lighthouse);
        QPushButton *lyrics = p->buttonSwitchLyrics();
        QCOMPARE(PlayerDisplayRules::tag(lyrics), 0);
        QVERIFY(p->tableview()->isVisible());
        QVERIFY(p->textView()->isHidden());

        Pointer::click(lyrics);
        QCOMPARE(PlayerDisplayRules::tag(lyrics), 1);
        QCOMPARE(PlayerDisplayRules::backgroundImage(lyrics), QStringLiteral("readlyrics.png"));
        QVERIFY(p->textView()->isVisible());
        QVERIFY(p->tableview()->isHidden());
        // The button and the container turn together, with one flip each; a second flip on either
        // would show in the size.
        QCOMPARE(FlipTransition::runningOn(lyrics).size(), 1);
        QCOMPARE(FlipTransition::runningOn(p->viewContainnerLyrics()).size(), 1);
        QCOMPARE(FlipTransition::runningOn(lyrics).first()->duration(), 1000);
        // The list's container is clear until the lyrics flip in, then white behind them.
        QVERIFY(!p->viewContainnerLyrics()->autoFillBackground());

        // Pressed without waiting for the flips to end, so the swap back must not depend on them.
        Pointer::click(lyrics);
        QCOMPARE(PlayerDisplayRules::tag(lyrics), 0);
        QCOMPARE(PlayerDisplayRules::backgroundImage(lyrics), QStringLiteral("watch.png"));
        QVERIFY(p->tableview()->isVisible());
        QVERIFY(p->textView()->isHidden());
        // After the way back the container is filled, and its window colour has to be white.
        QVERIFY(p->viewContainnerLyrics()->autoFillBackground());
        QCOMPARE(p->viewContainnerLyrics()->palette().color(QPalette::Window), QColor(Qt::white));
    }

private:
    // The constructor takes no book, so the singleton must hold it first. The screen is also kept
    // in m_player for cleanup.
    StreamingPlayerViewController *open(const AudiobookInfo &book)
    {
        Singleton::sharedVars()->setInfoAudioDictionary(book);
        m_player = new StreamingPlayerViewController;
        m_app->present(m_player);
        return m_player;
    }

    std::unique_ptr<SampleServer> m_server;
    // Made anew by init and reset by cleanup, so app state from one test does not reach the next.
    std::unique_ptr<LaunchedApp> m_app;
    QList<AudiobookInfo> m_books;
    // The first sample book, with three tracks; most tests use it whole, shortened or with one
    // address replaced.
    AudiobookInfo m_lighthouse;
    AudiobookInfo m_harbour;
    // Turns null when the screen is destroyed, which is how the tests notice that it has closed.
    QPointer<StreamingPlayerViewController> m_player;
};

QTEST_MAIN(TestStreamingPlayer)
#include "tst_streamingplayer.moc"
