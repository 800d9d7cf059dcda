/*
 * Drives the playlist player as a listener would: songs are stored under a playlist key, the
 * player is opened on that key, and clicks, slider drags or ticks then move it through the list.
 * The checks compare the current index with the open audio player, the buttons, the labels and the
 * rows, which have to change together. addSongs() has to run before open(), because the player is
 * given only the key. Tests about timing either stop the display timer and call updateTime()
 * themselves, or let real playback run and wait with a generous limit. Each data row gets its own
 * launched app.
 */
#include "LocalPlayerFixture.h"
#include "Pointer.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/kit/NavigationBar.h"
#include "player/ListsongTableViewCell.h"
#include "player/PlaySongInPlaylist.h"
#include "player/PlayerDisplayRules.h"
#include "store/ModelDataCenter.h"
#include "store/Song.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include "TestMain.h"
#include <QTextEdit>
#include <QTimer>
#include <cmath>

using namespace LocalPlayerFixture;

namespace {
// Flag and opacity are both required, so a button that is enabled but still drawn at 0.4 passes
// neither this check nor dimmedLook().
bool enabledLook(QWidget *button)
{
    return button->isEnabled() && PlayerDisplayRules::alpha(button) == 1.0;
}

// 0.4 has no exact binary form, so it is compared with a tolerance; 1.0 is exact and needs none.
bool dimmedLook(QWidget *button)
{
    return !button->isEnabled() && qFuzzyCompare(PlayerDisplayRules::alpha(button), 0.4);
}

// Imitates a drag: press, move, release, in that order, because QSlider signals the release only
// when it goes from down to up. The slider counts whole steps of sliderScale per second, and int()
// cuts the rest, so the position can land up to one step before the time asked for.
void releaseSliderAt(QSlider *slider, double seconds)
{
    slider->setSliderDown(true);
    slider->setSliderPosition(int(seconds * LocalPlayerController::sliderScale));
    slider->setSliderDown(false);
}
} // namespace

class TestPlaySongInPlaylist : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row. The folders are reset while no app is alive, so the
    // new one starts on the clean state.
    void init()
    {
        resetFolders();
        m_app = std::make_unique<LaunchedApp>();
    }

    void cleanup()
    {
        m_app.reset();
        // Objects that are waiting for deferred deletion go now, before the next init() resets the
        // folders under them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void opensOnTheFirstSongOfTheList_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("title");
        QTest::addRow("user playlist") << QStringLiteral("Evening") << QStringLiteral("Evening");
        // A key that matches a catalogue entry is shown under that book's name, while audiobook99
        // matches none and is shown as it stands. The songs are stored under the key in either
        // case.
        QTest::addRow("playlist named like a catalogue entry")
            << QStringLiteral("audiobook2") << sampleBook(2).value("name").toString();
        QTest::addRow("name that only looks like an entry")
            << QStringLiteral("audiobook99") << QStringLiteral("audiobook99");
    }

    void opensOnTheFirstSongOfTheList()
    {
        QFETCH(QString, key);
        QFETCH(QString, title);
        const QStringList paths = addSongs(key, {{0, 0}, {2, 1}, {4, 0}});
        // A song in a second list shows that the player loads its own key only: the counts below
        // stay at 3, not 4.
        addSongs(QStringLiteral("Another list"), {{5, 0}});

        PlaySongInPlaylist *p = open(key);
        QCOMPARE(p->title(), title);
        QCOMPARE(p->navigationBar()->title(), title);
        QCOMPARE(p->listSongInPlaylist().size(), 3);
        QCOMPARE(p->sttSongPlay(), 0);
        QCOMPARE(p->tableview()->numberOfRowsInSection(0), 3);
        QCOMPARE(p->textView()->toPlainText(), track(sampleBook(0), 0).value("lyrics").toString());
        QVERIFY(p->tableview()->isVisibleTo(p->view()));
        QVERIFY(!p->textView()->isVisibleTo(p->view()));
        // Both buttons are enabled on opening, although the first track has nothing before it.
        // Previous is dimmed only once a step or a selection lands on that track.
        QVERIFY(enabledLook(p->btnNextSong()));
        QVERIFY(enabledLook(p->btnPreviousSong()));

        AudioFilePlayer *player = p->audioPlayer();
        QVERIFY(player);
        QCOMPARE(player->path(), paths.at(0));
        // -1 repeats the track without end. Tracks chosen by the user get this value; those
        // reached by an automatic advance get 0.
        QCOMPARE(player->numberOfLoops(), -1);
        QVERIFY(player->isPlaying());
        QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
        QVERIFY(p->displayTimer()->isActive());
        // The slider holds whole steps, so its maximum may differ from the duration by a small
        // fraction of a second.
        QVERIFY(qAbs(p->timeMoveMaximum() - player->duration()) < 0.002);
        QCOMPARE(p->volumeValue(), 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.3, 20000);
        // The track lasts a little over 14.39 seconds and the label drops the fraction. The text
        // is waited for because it need not be there as soon as the view opens.
        QTRY_COMPARE_WITH_TIMEOUT(p->labelTongThoiGian()->text(), QStringLiteral("00:14"), 20000);
    }

    void rowsShowNumberTitleAndTimeWithTheCurrentTrackInGray()
    {
        addSongs(QStringLiteral("Evening"), {{0, 0}, {2, 1}, {4, 0}});
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        // Moves the highlight to row 1, so the loop below sees an ordinary row on either side of
        // the current one.
        Pointer::click(p->btnNextSong());
        const QList<SongInfo> songs{track(sampleBook(0), 0), track(sampleBook(2), 1),
                                    track(sampleBook(4), 0)};
        for (int r = 0; r < 3; ++r) {
            auto *cell = qobject_cast<ListsongTableViewCell *>(p->tableview()->cellForRowAtIndexPath({0, r}));
            QVERIFY(cell);
            QCOMPARE(cell->sttFile()->text(), QString::number(r + 1));
            QCOMPARE(cell->nameFile()->text(), songs.at(r).value("name").toString());
            QCOMPARE(cell->sizeFile()->text(),
                     QStringLiteral("Time: ") + songs.at(r).value("time").toString());
            QVERIFY(!cell->timeFile()->isVisibleTo(cell));
            // An invalid colour means that the row has no highlight of its own, which is what the
            // two other rows must report.
            QCOMPARE(cell->backgroundViewColour(),
                     r == 1 ? PlaySongInPlaylist::currentTrackColour() : QColor());
            // What the row draws beside its texts.
            const QColor drawn = cell->grab().toImage().pixelColor(cell->width() / 2, 3);
            // The colour property alone would not show that the row is painted with it, so a pixel
            // near the top edge, at mid-width, is compared as well. It must match on row 1 and
            // differ on the others.
            QCOMPARE(drawn.rgb() == PlaySongInPlaylist::currentTrackColour().rgb(), r == 1);
        }
    }

    void nextAndPreviousStepThroughTheList()
    {
        const QStringList paths = addSongs(QStringLiteral("Evening"), {{0, 0}, {2, 1}, {4, 0}});
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        QPushButton *next = p->btnNextSong();
        QPushButton *previous = p->btnPreviousSong();

        struct Step
        {
            QPushButton *button;
            int index;
            bool nextEnabled;
            bool previousEnabled;
        };
        // The buttons change only at the ends: stepping back from the last track leaves next dimmed.
        const QList<Step> steps{{next, 1, true, true},      {next, 2, false, true},
                                {previous, 1, false, true}, {previous, 0, true, false},
                                {next, 1, true, false},     {next, 2, false, true}};
        // Order matters, as each step starts from the state the last one left. After stepping back
        // from 2 to 1, next is still disabled and could not be clicked; reaching 0 enables it
        // again, and only then does the table use it.
        for (const Step &step : steps) {
            Pointer::click(step.button);
            QCOMPARE(p->sttSongPlay(), step.index);
            QCOMPARE(p->audioPlayer()->path(), paths.at(step.index));
            QCOMPARE(p->audioPlayer()->numberOfLoops(), -1);
            QVERIFY(p->audioPlayer()->isPlaying());
            QCOMPARE(p->textView()->toPlainText(), p->listSongInPlaylist().at(step.index)->lyrics());
            QCOMPARE(step.nextEnabled ? enabledLook(next) : dimmedLook(next), true);
            QCOMPARE(step.previousEnabled ? enabledLook(previous) : dimmedLook(previous), true);
        }
        // Next on the last track and previous on the first do nothing.
        AudioFilePlayer *last = p->audioPlayer();
        // Called directly, because a click on the disabled button would not get through. An
        // unchanged player pointer shows that the track was not reopened.
        p->nextSong();
        QCOMPARE(p->sttSongPlay(), 2);
        QCOMPARE(p->audioPlayer(), last);
        // Two calls go from index 2 to 0. The third, after the pointer is taken, has nowhere to go
        // and must keep the same player.
        p->previousSong();
        p->previousSong();
        AudioFilePlayer *first = p->audioPlayer();
        p->previousSong();
        QCOMPARE(p->sttSongPlay(), 0);
        QCOMPARE(p->audioPlayer(), first);
    }

    // The current row keeps its grey highlight, and every text on it, as drawn, stands out from it by a
    // contrast ratio of 4.5 or more.
    void theCurrentRowIsReadable()
    {
        addSongs(QStringLiteral("Evening"), {{0, 1}, {2, 1}});
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        auto *cell = qobject_cast<ListsongTableViewCell *>(p->tableview()->cellForRowAtIndexPath({0, 0}));
        QVERIFY(cell);
        QCOMPARE(cell->backgroundViewColour(), PlaySongInPlaylist::currentTrackColour());
        const QImage drawn = cell->grab().toImage();
        // Relative luminance as WCAG defines it: each sRGB channel is made linear, then weighted,
        // giving 0 for black and 1 for white.
        auto luminance = [](QRgb rgb) {
            auto linear = [](double c) {
                return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            };
            return 0.2126 * linear(qRed(rgb) / 255.0) + 0.7152 * linear(qGreen(rgb) / 255.0) +
                   0.0722 * linear(qBlue(rgb) / 255.0);
        };
        const double back = luminance(PlaySongInPlaylist::currentTrackColour().rgb());
        int checked = 0;
        // The cell's unused labels are hidden or empty and have no ink to measure.
        for (QLabel *label : cell->findChildren<QLabel *>()) {
            if (!label->isVisibleTo(cell) || label->text().isEmpty())
                continue;
            // The ink of the text: the pixel of the label that stands out most from the highlight.
            const QRect area(label->mapTo(cell, QPoint(0, 0)), label->size());
            double best = 1.0;
            for (int y = area.top(); y <= area.bottom(); ++y) {
                for (int x = area.left(); x <= area.right(); ++x) {
                    const double ink = luminance(drawn.pixel(x, y));
                    // The ratio puts the lighter value on top, so it works for dark text and for
                    // light text. It runs from 1 for equal colours to 21 for black on white, 1.05
                    // / 0.05. Taking the largest value finds the core of the strokes and passes
                    // over their softened edges.
                    best = qMax(best, (qMax(ink, back) + 0.05) / (qMin(ink, back) + 0.05));
                }
            }
            QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("%1 \"%2\": contrast %3")
                                                 .arg(label->objectName(), label->text())
                                                 .arg(best, 0, 'f', 2)));
            ++checked;
        }
        // Number, title and time make three labels. Without this check the test would pass if the
        // loop had skipped them all.
        QVERIFY(checked >= 3);
    }

    void selectingARow_data()
    {
        QTest::addColumn<int>("songs");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("nextEnabled");
        QTest::addColumn<bool>("previousEnabled");
        // Row 0 is both last and first here. The check for the last row would dim next and enable
        // previous; the check for the first row then reverses both, so next ends enabled.
        QTest::addRow("the one row of a one-track list: the later check wins") << 1 << 0 << true << false;
        QTest::addRow("last of three") << 3 << 2 << false << true;
        QTest::addRow("first of three") << 3 << 0 << true << false;
        // A middle row changes neither button, so it shows what selecting row 2 left behind: next
        // dimmed, previous enabled.
        QTest::addRow("middle of three after the last") << 3 << 1 << false << true;
    }

    void selectingARow()
    {
        QFETCH(int, songs);
        QFETCH(int, row);
        QFETCH(bool, nextEnabled);
        QFETCH(bool, previousEnabled);
        const QList<QPair<int, int>> all{{0, 1}, {2, 1}, {4, 0}};
        const QStringList paths = addSongs(QStringLiteral("Evening"), all.mid(0, songs));
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        // Goes to the last row first, so that the middle row has a state to inherit that differs
        // from the one on opening.
        if (songs == 3 && row == 1)
            p->tableViewDidSelectRowAtIndexPath(p->tableview(), {0, 2});
        // Let the current track play a while, so that reopening it shows.
        releaseSliderAt(p->timeMove(), 5.0);
        QTRY_VERIFY_WITH_TIMEOUT(p->audioPlayer()->currentTime() >= 5.0, 20000);
        // Guarded, not compared by address: the new player may be made where the old one was.
        QPointer<AudioFilePlayer> before = p->audioPlayer();

        // Row rectangles are in viewport coordinates, so the click has to go to the viewport and
        // not to the table itself.
        Pointer::click(p->tableview()->viewport(), p->tableview()->rectForRowAtIndexPath({0, row}).center());
        QCOMPARE(p->sttSongPlay(), row);
        // Selecting a row replaces the audio player even when that row is already current. The old
        // one is gone by the time the click returns, and the new one starts near 0, not at the 5
        // seconds sought above.
        QVERIFY(before.isNull());
        QCOMPARE(p->audioPlayer()->path(), paths.at(row));
        QCOMPARE(p->audioPlayer()->numberOfLoops(), -1);
        QVERIFY(p->audioPlayer()->currentTime() < 1.0);
        QVERIFY(p->audioPlayer()->isPlaying());
        QCOMPARE(nextEnabled ? enabledLook(p->btnNextSong()) : dimmedLook(p->btnNextSong()), true);
        QCOMPARE(previousEnabled ? enabledLook(p->btnPreviousSong()) : dimmedLook(p->btnPreviousSong()),
                 true);
        auto *cell = qobject_cast<ListsongTableViewCell *>(p->tableview()->cellForRowAtIndexPath({0, row}));
        QCOMPARE(cell->backgroundViewColour(), PlaySongInPlaylist::currentTrackColour());

        // Next is enabled on a one-track list, yet clicking it must neither change the index nor
        // reopen the track.
        if (songs == 1) {
            AudioFilePlayer *only = p->audioPlayer();
            Pointer::click(p->btnNextSong());
            QCOMPARE(p->sttSongPlay(), 0);
            QCOMPARE(p->audioPlayer(), only);
        }
    }

    void tickInTheLastSecondMovesOn_data()
    {
        QTest::addColumn<double>("beforeEnd");
        QTest::addColumn<int>("index");
        // The first track lasts 14.39 s: its last second as the labels show it starts at 14.0.
        QTest::addRow("in the last second") << 0.2 << 1;
        // 14.39 - 0.38 is 14.01, which reads as second 14, the same as the total, so the tick
        // moves on. The next row gives 14.39 - 0.45 = 13.94, second 13, and stays.
        QTest::addRow("at the start of the last second") << 0.38 << 1;
        QTest::addRow("just before the last second") << 0.45 << 0;
    }

    void tickInTheLastSecondMovesOn()
    {
        QFETCH(double, beforeEnd);
        QFETCH(int, index);
        const QStringList paths = addSongs(QStringLiteral("Evening"), {{0, 0}, {2, 1}});
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        AudioFilePlayer *player = p->audioPlayer();
        const double duration = player->duration();
        // The rows depend on this narrow range. Up to 14.4 seconds, the last row still falls below
        // 13.95 and the middle one stays at 14.01 or later; a sample file of another length would
        // put them on the wrong side of 14.0.
        QVERIFY(duration > 14.39 && duration < 14.4);
        // Stopped so that a timer tick does not advance the list before the updateTime() call
        // below.
        p->displayTimer()->stop();
        p->play();
        const double at = duration - beforeEnd;
        releaseSliderAt(p->timeMove(), at);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(player->currentTime() - at) < 0.01, 20000);

        p->updateTime();
        QCOMPARE(p->sttSongPlay(), index);
        QCOMPARE(p->audioPlayer()->path(), paths.at(index));
        if (index == 1) {
            // An automatic advance plays the next track once.
            QCOMPARE(p->audioPlayer()->numberOfLoops(), 0);
            QVERIFY(p->audioPlayer()->isPlaying());
            QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
            QVERIFY(dimmedLook(p->btnNextSong()));
            QVERIFY(enabledLook(p->btnPreviousSong()));
        } else {
            // The same object must still be there: a tick before the last second does not reopen
            // the track.
            QCOMPARE(p->audioPlayer(), player);
        }
    }

    // A track opened by hand repeats, so it can pass its end and begin again between two ticks
    // without a tick ever seeing the last second. The player must notice this from an earlier
    // tick, or from the slider being released there.
    void loopingTrackWhoseLastSecondFellBetweenTicksMovesOn_data()
    {
        QTest::addColumn<bool>("bySeek");
        QTest::addRow("a tick over a second before the end") << false;
        QTest::addRow("the handle let go in the last second") << true;
    }

    void loopingTrackWhoseLastSecondFellBetweenTicksMovesOn()
    {
        QFETCH(bool, bySeek);
        addSongs(QStringLiteral("Evening"), {{4, 1}, {0, 0}});
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        AudioFilePlayer *player = p->audioPlayer();
        // From here the updateTime() calls below are the only ticks, so none can fall in the last
        // second by chance.
        p->displayTimer()->stop();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2, 20000);
        if (bySeek) {
            releaseSliderAt(p->timeMove(), player->duration() - 0.3);
            QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > player->duration() - 0.3, 20000);
        } else {
            // Set on the audio player and not through the slider, so that only the tick below can
            // tell the player how near the end it was. At 1.3 seconds before the end that tick
            // must not advance yet.
            player->setCurrentTime(player->duration() - 1.3);
            QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > player->duration() - 1.3, 20000);
            p->updateTime();
            QCOMPARE(p->sttSongPlay(), 0);
        }
        // The next tick comes just after the track began again.
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.1 && player->currentTime() < 1.0, 20000);
        QVERIFY(player->isPlaying());
        // The position is now under one second into the track, far from its end. The advance can
        // only come from what the earlier tick or release left behind.
        p->updateTime();
        QCOMPARE(p->sttSongPlay(), 1);
    }

    // The display timer keeps running here, so the list advances by itself. Each drag to 0.3
    // seconds before the end saves playing a whole track.
    void listPlaysToItsEndAndStopsOnTheLastTrack()
    {
        const QStringList paths = addSongs(QStringLiteral("Evening"), {{0, 0}, {4, 1}});
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        releaseSliderAt(p->timeMove(), p->audioPlayer()->duration() - 0.3);
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 1, 20000);
        AudioFilePlayer *last = p->audioPlayer();
        QCOMPARE(last->path(), paths.at(1));
        // Reached automatically, the last track plays once; with -1 it would begin again and the
        // list would not end.
        QCOMPARE(last->numberOfLoops(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(last->currentTime() > 0.1, 20000);
        releaseSliderAt(p->timeMove(), last->duration() - 0.3);

        // The button image is the sign that playback has ended. The player object is kept, not
        // closed, and both it and the slider are back at zero.
        QTRY_COMPARE_WITH_TIMEOUT(p->playButtonImage(), QStringLiteral("playbutton.png"), 20000);
        QCOMPARE(p->sttSongPlay(), 1);
        QCOMPARE(p->audioPlayer(), last);
        QVERIFY(!last->isPlaying());
        QCOMPARE(last->currentTime(), 0.0);
        QCOMPARE(p->timeMoveValue(), 0.0);
        QVERIFY(dimmedLook(p->btnNextSong()));

        Pointer::click(p->playButton());
        QVERIFY(last->isPlaying());
        QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
        QTRY_VERIFY_WITH_TIMEOUT(last->currentTime() > 0.2, 20000);
        // Play starts the track again from its beginning. A position still near the old end would
        // fail this bound.
        QVERIFY(last->currentTime() < 3.0);
    }

    void trackThatCannotBeOpenedIsPassedOver()
    {
        const QStringList paths = addSongs(QStringLiteral("Evening"), {{0, 0}, {2, 1}, {4, 0}});
        // Only the file goes. The song stays in the store, so the list still has three entries and
        // index 1 is a valid step.
        QVERIFY(QFile::remove(paths.at(1)));
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        // The total has to be on the label before the switch, because the test then checks that a
        // track that fails to open leaves the old text in place.
        QTRY_COMPARE_WITH_TIMEOUT(p->labelTongThoiGian()->text(), QStringLiteral("00:14"), 20000);
        // Must be set before the click that causes the warning. Qt Test also fails the test if the
        // expected message never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^An error occurred: ")));
        Pointer::click(p->btnNextSong());
        QCOMPARE(p->sttSongPlay(), 1);
        // The index has already moved to 1 although no audio player exists, so code that uses the
        // current track has to allow for a null player.
        QVERIFY(!p->audioPlayer());
        QCOMPARE(p->labelTongThoiGian()->text(), QStringLiteral("00:14"));
        // The next tick finds the track at its end and moves on.
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 2, 20000);
        QVERIFY(p->audioPlayer());
        QCOMPARE(p->audioPlayer()->path(), paths.at(2));
        QVERIFY(p->audioPlayer()->isPlaying());
    }

    void firstTrackThatCannotBeOpenedWaitsForPlay()
    {
        const QStringList paths = addSongs(QStringLiteral("Evening"), {{0, 0}, {2, 1}});
        QVERIFY(QFile::remove(paths.at(0)));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^An error occurred: ")));
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        QVERIFY(!p->audioPlayer());
        // After a failed opening the timer may not have been created at all, so null counts as not
        // running.
        QVERIFY(!p->displayTimer() || !p->displayTimer()->isActive());
        QCOMPARE(p->playButtonImage(), QStringLiteral("playbutton.png"));
        // Play has no audio player to start here, but it still shows the pause image and starts
        // the timer. The ticks then treat the unopened track as finished and advance to index 1.
        Pointer::click(p->playButton());
        QCOMPARE(p->playButtonImage(), QStringLiteral("pausebutton.png"));
        QVERIFY(p->displayTimer()->isActive());
        QTRY_COMPARE_WITH_TIMEOUT(p->sttSongPlay(), 1, 20000);
        QCOMPARE(p->audioPlayer()->path(), paths.at(1));
        QVERIFY(p->audioPlayer()->isPlaying());
    }

    void emptyListPlaysNothing()
    {
        // The song under another key shows that it is this list that is empty, not the store.
        addSongs(QStringLiteral("Other"), {{0, 0}});
        PlaySongInPlaylist *p = open(QStringLiteral("Nothing here"));
        QCOMPARE(p->title(), QStringLiteral("Nothing here"));
        QCOMPARE(p->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(!p->audioPlayer());
        QVERIFY(dimmedLook(p->btnNextSong()));
        QVERIFY(dimmedLook(p->btnPreviousSong()));
        // Next and previous are disabled, so only the click on play can reach the player, and it
        // must not start the timer. The index stays 0 although there is no row 0.
        for (QPushButton *button : {p->playButton(), p->btnNextSong(), p->btnPreviousSong()})
            Pointer::click(button);
        QVERIFY(!p->audioPlayer());
        QCOMPARE(p->sttSongPlay(), 0);
        QCOMPARE(p->playButtonImage(), QStringLiteral("playbutton.png"));
        QVERIFY(!p->displayTimer() || !p->displayTimer()->isActive());
    }

    void lyricsButtonFlipsBetweenListAndLyrics()
    {
        addSongs(QStringLiteral("Evening"), {{0, 0}, {2, 1}});
        PlaySongInPlaylist *p = open(QStringLiteral("Evening"));
        // The checks follow the click directly, so visibility, image and background must switch at
        // once and not when a flip animation ends.
        Pointer::click(p->buttonSwitchLyrics());
        QVERIFY(!p->tableview()->isVisibleTo(p->view()));
        QVERIFY(p->textView()->isVisibleTo(p->view()));
        QCOMPARE(PlayerDisplayRules::backgroundImage(p->buttonSwitchLyrics()),
                 QStringLiteral("readlyrics.png"));
        QCOMPARE(p->viewContainnerLyrics()->palette().color(QPalette::Window), QColor(Qt::transparent));
        Pointer::click(p->buttonSwitchLyrics());
        QVERIFY(p->tableview()->isVisibleTo(p->view()));
        QVERIFY(!p->textView()->isVisibleTo(p->view()));
        // The tag follows the side being shown and is 0 again once the list is back, along with
        // the white background that the lyrics side makes transparent.
        QCOMPARE(PlayerDisplayRules::tag(p->buttonSwitchLyrics()), 0);
        QCOMPARE(PlayerDisplayRules::backgroundImage(p->buttonSwitchLyrics()), QStringLiteral("watch.png"));
        QCOMPARE(p->viewContainnerLyrics()->palette().color(QPalette::Window), QColor(Qt::white));
    }

    void backStopsAndCloses()
    {
        addSongs(QStringLiteral("Evening"), {{0, 0}, {2, 1}});
        // Going back may destroy the view controller and the audio player at any point after the
        // click. The guarded pointers let the checks accept either an object already gone or one
        // that has stopped.
        QPointer<PlaySongInPlaylist> p = open(QStringLiteral("Evening"));
        QPointer<AudioFilePlayer> player = p->audioPlayer();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2, 20000);
        Pointer::click(p->navigationBar()->backButton());
        QVERIFY(!player || !player->isPlaying());
        QVERIFY(!p || !p->displayTimer()->isActive());
        QTRY_VERIFY_WITH_TIMEOUT(!p, 20000);
        // Closing the player neither clears the chosen key nor removes songs: both entries are
        // still in the store.
        QCOMPARE(m_app->delegate()->keyPlaylistPass(), QStringLiteral("Evening"));
        QCOMPARE(ModelDataCenter().fetchedSongWithName(QStringLiteral("Evening"), m_app->context()).size(),
                 2);
    }

private:
    // Puts (book, track) pairs of the sample catalogue into the list as downloaded songs; gives their paths.
    QStringList addSongs(const QString &key, const QList<QPair<int, int>> &tracks)
    {
        // The paths come back in the order of the pairs, so paths.at(i) belongs to song i of the
        // list, as long as the list had no songs before.
        QStringList paths;
        ModelDataCenter store;
        for (const auto &[bookIndex, trackIndex] : tracks) {
            const AudiobookInfo book = sampleBook(bookIndex);
            const SongInfo song = track(book, trackIndex);
            const QString path = installTrack(book, trackIndex);
            // A failed insert gives a warning and nothing more, and its path is still appended.
            // The caller's later count or index checks then fail.
            if (!store.insertSongToPlaylist(m_app->context(), key, song.value("name").toString(), path,
                                            song.value("time").toString(), book.value("author").toString(),
                                            song.value("lyrics").toString()))
                qWarning("song not added");
            paths.append(path);
        }
        return paths;
    }

    PlaySongInPlaylist *open(const QString &key)
    {
        // The player takes no argument: the key reaches it through the delegate, so it must be set
        // before the player is made and presented.
        m_app->delegate()->setKeyPlaylistPass(key);
        auto *p = new PlaySongInPlaylist;
        m_app->present(p);
        if (!p->isViewLoaded())
            qWarning("the player's view did not load");
        // The pointer does not own the player, which is destroyed after going back. Tests that
        // close it should hold it in a QPointer.
        return p;
    }

    std::unique_ptr<LaunchedApp> m_app;
};

QTEST_MAIN(TestPlaySongInPlaylist)
#include "tst_playsonginplaylist.moc"
