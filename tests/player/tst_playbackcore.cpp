#include "SinkRecorder.h"
#include "app/SettingKeys.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/system/RemoteControl.h"
#include "player/BookmarkStore.h"
#include "player/ChapterList.h"
#include "player/MediaKeyService.h"
#include "player/PlaybackCore.h"
#include "player/ResumeStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include "TestMain.h"
#include <QTimer>
#include <QUrl>
#include <cmath>

namespace {
// The duration checks expect 245.5 s, and a skip from 230 s counts on passing the end.
const QString longTone = QStringLiteral(AUDIO_FIXTURES_DIR "/tone-245.5s-xing.mp3");
// About 60 s long, with the first 15 s quiet; the resume test tells by loudness alone whether
// playback began at the start or at the saved place.
const QString quietThenLoud = QStringLiteral(CORE_FIXTURES_DIR "/quiet-then-loud.mp3");
// 30 s in five chapters of 6 s.
const QString chaptersM4b = QStringLiteral(CORE_FIXTURES_DIR "/five-chapters.m4b");
// Has to carry the same titles and starts as the m4b, because one test runs over both files with
// the same expectations.
const QString chaptersMp3 = QStringLiteral(CORE_FIXTURES_DIR "/five-chapters.mp3");
const QStringList chapterTitles{"Opening", "The Road", "The River", "The Hill", "Home"};

// playerctl's answer for this process's player, while this thread keeps answering the bus.
QString playerctl(const QStringList &arguments)
{
    // The -p option takes the player's name without the common MPRIS prefix, so the prefix is cut
    // off the bus name.
    const QString name = RemoteControl::shared().serviceName().mid(QStringLiteral("org.mpris.MediaPlayer2.").size());
    QProcess process;
    process.start(QStringLiteral("playerctl"), QStringList{QStringLiteral("-p"), name} + arguments);
    // Failures come back as text rather than as an empty string, so a failing comparison prints
    // the reason next to the expected answer.
    if (!process.waitForStarted(30000))
        return QStringLiteral("<playerctl did not start>");
    // qWaitFor keeps the event loop turning. A blocking wait for the process to finish would leave
    // playerctl's bus calls to this same thread unanswered, and both sides would wait until the
    // time ran out.
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, 30000))
        return QStringLiteral("<playerctl did not finish>");
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// The switch is stored as the text YES or NO, not as a boolean, and is synchronized at once so
// that what is read next sees it.
void setResume(bool on)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(on ? QStringLiteral("YES") : QStringLiteral("NO"),
                       QString::fromLatin1(SettingKeys::resumePlayback));
    defaults.synchronize();
}

// The saved place of a track as the file on disk holds it, read as another process would.
double storedPosition(const QString &key)
{
    // The key is percent-encoded because a path's slashes would otherwise be read by QSettings as
    // nested groups. A missing entry gives -1, which is below any real position, so the "greater
    // than" checks keep waiting until something has been written.
    QSettings file(ResumeStore::shared().filePath(), QSettings::IniFormat);
    return file.value(QString::fromLatin1(QUrl::toPercentEncoding(key)) + QStringLiteral("/position"), -1)
        .toDouble();
}

} // namespace

// The playback core on real audio players into the null sink, without any screen.
class TestPlaybackCore : public QObject
{
    Q_OBJECT

    std::unique_ptr<AudioFilePlayer> m_player;
    // Stands for the screen that holds the core.
    QObject m_screen;
    // Declared after m_player, so that it is destroyed before the player it points to, even
    // without cleanup.
    std::unique_ptr<PlaybackCore> m_core;

    // Leaves the core attached but not playing. The file's path is also the track's url, and the
    // saved place is looked up under that same path, so tests can save or read a place with the
    // fixture's name.
    void openCore(PlaybackCore::Kind kind = PlaybackCore::Kind::LocalFile, const QString &file = longTone)
    {
        QString error;
        m_player = AudioFilePlayer::create(file, &error);
        QVERIFY2(m_player, qPrintable(error));
        m_core = std::make_unique<PlaybackCore>();
        m_core->begin(&m_screen, kind);
        PlaybackCore::Track track;
        track.title = QStringLiteral("A tone");
        track.url = file;
        // The track is set before the player is attached, so that the core knows whose saved place
        // and chapters belong to the source when it arrives.
        m_core->setTrack(track);
        // Only a borrowed pointer is passed; the fixture keeps ownership of the player.
        m_core->attach(m_player.get());
    }

private slots:
    void initTestCase()
    {
        // Sends the standard locations to separate test folders, since init deletes the saved
        // places file. It has to run before anything asks for such a path.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(QFile::exists(longTone));
        QVERIFY(QFile::exists(quietThenLoud));
        QVERIFY(QFile::exists(chaptersM4b));
        QVERIFY(QFile::exists(chaptersMp3));
    }

    // Qt Test runs this before each row of a data-driven test as well, so rows can't influence one
    // another through saved places or speed.
    void init()
    {
        setResume(false);
        // Both the file and the store held in memory have to go; either one alone could carry
        // places over from the test before.
        QFile::remove(ResumeStore::shared().filePath());
        ResumeStore::reset();
        // A chosen speed is kept in the defaults and picked up by the next core, so a test that
        // sets 2.0 would otherwise make later ones run at double speed.
        UserDefaults::standardUserDefaults().removeObjectForKey(QString::fromLatin1(SettingKeys::playbackRate));
    }

    void cleanup()
    {
        // The core goes first, while the player it is attached to still exists.
        m_core.reset();
        m_player.reset();
    }

    void followsTheAudioObject()
    {
        QString error;
        m_player = AudioFilePlayer::create(longTone, &error);
        QVERIFY(m_player);
        PlaybackCore core;
        // The spies are made before begin, so the counts below include what begin and attach emit.
        QSignalSpy state(&core, &PlaybackCore::stateChanged);
        QSignalSpy length(&core, &PlaybackCore::durationChanged);
        QSignalSpy transport(&core, &PlaybackCore::transportChanged);
        core.begin(&m_screen, PlaybackCore::Kind::LocalFile);
        // Beginning tells the transport controls once but leaves the state at Stopped, which is
        // why no state change is counted for it further down.
        QCOMPARE(transport.count(), 1);
        QCOMPARE(core.state(), PlaybackCore::State::Stopped);
        core.attach(m_player.get());
        QCOMPARE(length.count(), 1);
        QVERIFY(std::abs(core.duration() - 245.5) < 0.2);
        QCOMPARE(core.state(), PlaybackCore::State::Paused);

        core.play();
        QCOMPARE(core.state(), PlaybackCore::State::Playing);
        QVERIFY(m_player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(core.position() > 0.3, 20000);
        core.togglePlayPause();
        QCOMPARE(core.state(), PlaybackCore::State::Paused);
        QVERIFY(!m_player->isPlaying());
        QCOMPARE(state.count(), 3); // paused on attach, playing, paused

        // The source's own changes reach the core by its signals, with nothing asked of the core.
        m_player->play();
        // Compared straight after the call, with no event loop in between, so the source's signal
        // has to reach the core directly and not through a queue.
        QCOMPARE(core.state(), PlaybackCore::State::Playing);
        m_player->pause();
        QCOMPARE(core.state(), PlaybackCore::State::Paused);

        // Ends with the same screen that began it. The player is still alive here, yet the core
        // must already have forgotten its length and state.
        core.end(&m_screen);
        QCOMPARE(core.kind(), PlaybackCore::Kind::None);
        QCOMPARE(core.state(), PlaybackCore::State::Stopped);
        QCOMPARE(core.duration(), 0.0);
    }

    void skipMovesWithinTheTrack_data()
    {
        QTest::addColumn<double>("from");
        QTest::addColumn<double>("by");
        QTest::addColumn<double>("to");
        QTest::addColumn<PlaybackCore::Kind>("kind");
        const auto file = PlaybackCore::Kind::LocalFile;
        QTest::addRow("back 15 s") << 100.0 << -PlaybackCore::skipBackSeconds << 85.0 << file;
        QTest::addRow("back before the start goes to 0")
            << 10.0 << -PlaybackCore::skipBackSeconds << 0.0 << file;
        QTest::addRow("forward 30 s") << 100.0 << PlaybackCore::skipForwardSeconds << 130.0 << file;
        // 230 + 30 = 260 lies past the end at 245.5, so a single file wraps to 0 instead of
        // stopping at the end.
        QTest::addRow("a paused file goes on from its start past the end")
            << 230.0 << PlaybackCore::skipForwardSeconds << 0.0 << file;
        // The target of -1 stands for the track's length, which is known only once the file is
        // open; the test puts the real value in.
        QTest::addRow("a paused list track stops at its end, for the list to move on")
            << 230.0 << PlaybackCore::skipForwardSeconds << -1.0 << PlaybackCore::Kind::LocalList;
    }
    void skipMovesWithinTheTrack()
    {
        QFETCH(double, from);
        QFETCH(double, by);
        QFETCH(double, to);
        QFETCH(PlaybackCore::Kind, kind);
        openCore(kind);
        if (to < 0)
            to = m_core->duration();
        // Placed before the spies are made, so that they count only the seek made by skip.
        m_player->setCurrentTime(from);
        QSignalSpy sourceSeeks(m_player.get(), &AudioSource::seeked);
        QSignalSpy seeked(m_core.get(), &PlaybackCore::seeked);
        m_core->skip(by);
        // Exactly one seek with the final target: going back 15 s from 10 s must ask the source
        // for 0 directly, not for -5 with a correction afterwards.
        QCOMPARE(sourceSeeks.count(), 1);
        QVERIFY2(std::abs(sourceSeeks.constFirst().at(0).toDouble() - to) < 0.05,
                 qPrintable(QString::number(sourceSeeks.constFirst().at(0).toDouble())));
        QVERIFY2(std::abs(m_player->currentTime() - to) < 0.05,
                 qPrintable(QString::number(m_player->currentTime())));
        QCOMPARE(seeked.count(), 1);
        QVERIFY(std::abs(seeked.constFirst().at(0).toDouble() - to) < 0.05);
        QVERIFY(seeked.constFirst().at(1).toBool()); // asked of the core
    }

    // The second argument of the core's seeked signal tells who asked: false for a seek made on
    // the source itself, true for one made through the core.
    void reportsEverySeekOfTheSourceAtOnce()
    {
        openCore();
        QSignalSpy seeked(m_core.get(), &PlaybackCore::seeked);
        // A seek made on the source, not through the core: told by the source, not found by looking.
        m_player->setCurrentTime(120);
        // Counted without waiting, so a core that noticed the jump only at a later timer tick
        // would fail here.
        QCOMPARE(seeked.count(), 1);
        QCOMPARE(seeked.constFirst().at(0).toDouble(), 120.0);
        QVERIFY(!seeked.constFirst().at(1).toBool());
        // Playing on is no seek.
        m_core->play();
        QTRY_VERIFY_WITH_TIMEOUT(m_core->position() > 121, 20000);
        QCOMPARE(seeked.count(), 1);
    }

    void mediaControlsSeekMovesTheSource_data()
    {
        QTest::addColumn<bool>("relative");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<double>("to");
        QTest::addRow("set position") << false << 200.0 << 200.0;
        QTest::addRow("seek forward") << true << 30.0 << 130.0;
        // The test starts from 100 s, so 100 - 150 = -50 has to be held at 0, while the row above
        // gives 100 + 30 = 130.
        QTest::addRow("seek back past the start") << true << -150.0 << 0.0;
    }
    void mediaControlsSeekMovesTheSource()
    {
        QFETCH(bool, relative);
        QFETCH(double, seconds);
        QFETCH(double, to);
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(QStringLiteral("YES"), QString::fromLatin1(SettingKeys::mediaKeysInAllPlayers));
        openCore();
        // The service is not started here. The requests are dispatched straight into
        // RemoteControl, so this test needs no playerctl.
        MediaKeyService service(*m_core);
        m_player->setCurrentTime(100);
        QSignalSpy seeked(m_core.get(), &PlaybackCore::seeked);
        // One object for the whole process, which outlives both the service and the core of this
        // test.
        RemoteControl &control = RemoteControl::shared();
        if (relative)
            control.dispatchSeek(seconds);
        else
            control.dispatchSetPosition(control.nowPlaying().trackId, seconds);
        // Undone before the checks, because a failing QVERIFY leaves the function at once and the
        // setting would stay on for the tests that follow.
        defaults.removeObjectForKey(QString::fromLatin1(SettingKeys::mediaKeysInAllPlayers));
        // The shared control must not go on asking a core that is about to be destroyed for its
        // position.
        control.setPositionSource({});
        QVERIFY2(std::abs(m_player->currentTime() - to) < 0.05,
                 qPrintable(QString::number(m_player->currentTime())));
        QCOMPARE(seeked.count(), 1);
        QVERIFY(seeked.constFirst().at(1).toBool());
    }

    void nothingToSkipWithoutALength()
    {
        PlaybackCore core;
        core.begin(&m_screen, PlaybackCore::Kind::StreamTrack);
        QVERIFY(!core.canSkip());
        QSignalSpy seeked(&core, &PlaybackCore::seeked);
        // With no source attached there is no length to hold the target within, so the request is
        // dropped and no seek is reported.
        core.skip(30);
        QCOMPARE(seeked.count(), 0);
        // A live stream plays as it comes, whatever speed was chosen.
        core.setRate(2.0);
        // The chosen speed is remembered even though it can't be used here; only effectiveRate
        // shows what is played.
        QCOMPARE(core.rate(), 2.0);
        QVERIFY(!core.canChangeRate());
        QCOMPARE(core.effectiveRate(), 1.0);
        core.end(&m_screen);
    }

    void speedPlaysTheBookFasterAndIsKept()
    {
        openCore();
        QSignalSpy rate(m_core.get(), &PlaybackCore::rateChanged);
        m_core->setRate(2.0);
        QVERIFY(rate.count() >= 1);
        QCOMPARE(m_player->rate(), 2.0);
        m_core->play();
        // Timed once the first seconds have played: until the server's first request for more comes back, the
        // position may wait for the sound to catch up with it.
        QTRY_VERIFY_WITH_TIMEOUT(m_core->position() > 3.0, 20000);
        // Measured from a position already reached, so the time taken to start the stream doesn't
        // count.
        const double start = m_core->position();
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 2500, 20000);
        // Seconds of the book for each second of the clock: 5 s of book in 2.5 s gives 2.0. The
        // bounds allow 15 percent for coarse position updates.
        const double ratio = (m_core->position() - start) / (clock.elapsed() / 1000.0);
        QVERIFY2(ratio > 1.7 && ratio < 2.3, qPrintable(QString::number(ratio)));
        // Positions and the length stay in the book's own time.
        QVERIFY(std::abs(m_core->duration() - 245.5) < 0.2);

        QCOMPARE(UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(SettingKeys::playbackRate)),
                 QStringLiteral("2"));
        // A new core takes the kept speed when it is constructed, before begin or any track.
        PlaybackCore next;
        QCOMPARE(next.rate(), 2.0);
        // Speeds not offered are refused.
        m_core->setRate(1.1);
        QCOMPARE(m_core->rate(), 2.0);
    }

    // The time left runs by the clock, not by the book. After 1.2 s at speed 3 about 58.8 s must
    // be left; counted in the book's time it would be 56.4, well outside the 0.6 s allowed.
    void sleepTimeLeftIsTheListenersTime()
    {
        openCore();
        m_core->play();
        QTRY_COMPARE_WITH_TIMEOUT(m_core->state(), PlaybackCore::State::Playing, 20000);
        m_core->startSleepTimer(60);
        // Timed from the start of the timer: the first change of speed opens the filter library, which takes a
        // while in the sanitizer builds, and the listener's time runs on meanwhile.
        QElapsedTimer clock;
        clock.start();
        m_core->setRate(3.0);
        QTRY_VERIFY_WITH_TIMEOUT(clock.elapsed() > 1200, 20000);
        const double left = m_core->sleepTimeLeft();
        const double expected = 60 - clock.elapsed() / 1000.0;
        QVERIFY2(std::abs(left - expected) < 0.6, qPrintable(QString::number(left)));
        // Zero turns the timer off.
        m_core->setSleepTimer(0);
        QVERIFY(!m_core->isSleepTimerOn());
    }

    void sleepTimerFadesOutThenPauses()
    {
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        openCore();
        m_core->play();
        // Tried again and again, because the process has a stream to capture only once playback
        // has really started.
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        // The tone must be heard before the timer starts, or the full level used as the measure
        // below would be taken from silence.
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.05, SinkRecorder::patienceMs);
        QSignalSpy fired(m_core.get(), &PlaybackCore::sleepTimerFired);
        // Two seconds more than the fade, so that there are samples at full level before it sets
        // in.
        m_core->startSleepTimer(PlaybackCore::fadeSeconds + 2);
        // The level heard, sampled with the time left.
        QList<QPair<double, double>> heard;
        // Runs while the wait below turns the event loop. Each sample covers the last 200 ms and
        // one is taken every 200 ms, so the fade is covered nearly without gaps.
        QTimer sampler;
        QObject::connect(&sampler, &QTimer::timeout,
                         [&] { heard.append({m_core->sleepTimeLeft(), sink.recentRms(200)}); });
        sampler.start(200);
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 20000);
        sampler.stop();
        QVERIFY(!m_player->isPlaying());
        QCOMPARE(m_core->state(), PlaybackCore::State::Paused);
        QVERIFY(!m_core->isSleepTimerOn());
        // Afterwards nothing is heard; the fade level is back for the next play.
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(300) < 0.002, SinkRecorder::patienceMs);
        QCOMPARE(m_player->fadeLevel(), 1.0f);

        // The starting values make a missing sample fail the test: middle stays 0 and is too
        // quiet, last stays 1 and is too loud.
        double full = 0, middle = 0, last = 1;
        // Samples are sorted by the time left: full keeps the loudest one from before the fade,
        // the other two keep the latest sample within half a second of 5 s and 1 s left. Samples
        // outside these windows are ignored.
        for (const auto &[left, level] : heard) {
            if (left > PlaybackCore::fadeSeconds + 0.5)
                full = std::max(full, level);
            else if (left > 4.5 && left < 5.5)
                middle = level;
            else if (left > 0.5 && left < 1.5)
                last = level;
        }
        QVERIFY2(full > 0.05, qPrintable(QString::number(full)));
        // Half way through the fade about half the level, near its end a small part of it.
        QVERIFY2(middle > 0.3 * full && middle < 0.75 * full, qPrintable(QString::number(middle / full)));
        QVERIFY2(last < 0.3 * full, qPrintable(QString::number(last / full)));
    }

    void resumeStartsWhereTheTrackWasLeft()
    {
        setResume(true);
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        openCore(PlaybackCore::Kind::LocalFile, quietThenLoud);
        QCOMPARE(m_player->currentTime(), 0.0);
        m_player->setCurrentTime(20);
        m_core->play();
        QTRY_VERIFY_WITH_TIMEOUT(m_core->position() > 21, 20000);
        // Written while it plays, so that a kill loses at most a few seconds.
        QTRY_VERIFY_WITH_TIMEOUT(storedPosition(quietThenLoud) > 20.5, PlaybackCore::saveIntervalMs + 2000);
        // Pausing saves at once: the stored place is compared right after it, without waiting for
        // the next periodic save.
        m_core->pause();
        const double left = m_player->currentTime();
        QVERIFY(std::abs(storedPosition(quietThenLoud) - left) < 0.3);
        m_core->end(&m_screen);
        m_core.reset();
        m_player.reset();

        // Opened again, it starts at that place: the loud part is heard at once, not the quiet start.
        openCore(PlaybackCore::Kind::LocalFile, quietThenLoud);
        // The place is already set when the player is attached, before play is called.
        QVERIFY2(std::abs(m_player->currentTime() - left) < 0.3, qPrintable(QString::number(m_player->currentTime())));
        m_core->play();
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        // From the start, the quiet part would last 15 s.
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(300) > 0.2, SinkRecorder::patienceMs);
        // The upper bound leaves room for the time spent finding the stream and hearing the loud
        // part, yet rules out a jump far beyond the saved place.
        QVERIFY(m_core->position() > left && m_core->position() < left + 10);
    }

    void resumeLeavesTracksAlone_data()
    {
        QTest::addColumn<bool>("switchOn");
        QTest::addColumn<double>("leftAt");
        QTest::addColumn<double>("startsAt");
        QTest::addRow("switch off") << false << 30.0 << 0.0;
        // Of 60.05 s, 55 leaves 5.05 s, so the track counts as finished and starts over; 45 in the
        // next row leaves 15.05 s and is kept.
        QTest::addRow("left in its last 10 s") << true << 55.0 << 0.0;
        QTest::addRow("left before them") << true << 45.0 << 45.0;
    }
    void resumeLeavesTracksAlone()
    {
        QFETCH(bool, switchOn);
        QFETCH(double, leftAt);
        QFETCH(double, startsAt);
        // On while the place is saved, and set to the row's value only afterwards, so the first
        // row tests opening a track with the switch off and not saving one.
        setResume(true);
        ResumeStore::shared().save(quietThenLoud, leftAt, 60.05);
        setResume(switchOn);
        openCore(PlaybackCore::Kind::LocalFile, quietThenLoud);
        QVERIFY2(std::abs(m_player->currentTime() - startsAt) < 0.1, qPrintable(QString::number(m_player->currentTime())));
    }

    void aLoopingTrackThatStartsAgainStaysHeard()
    {
        // A list player opens a track with endless repeats and moves on at its next tick: when the track's
        // last second fell between two ticks, it has already started again by then.
        setResume(true);
        openCore(PlaybackCore::Kind::LocalList);
        // Endless repeats: at its end the source jumps back to the start by itself and reports
        // that as a seek.
        m_player->setNumberOfLoops(-1);
        const double length = m_core->duration();
        m_player->setCurrentTime(length - 1.5);
        // Made after the test's own seek, so the first jump it sees is the repeat.
        QSignalSpy jumps(m_player.get(), &AudioSource::seeked);
        m_core->play();
        QTRY_VERIFY_WITH_TIMEOUT(!jumps.isEmpty() && m_core->position() < 5 && m_core->position() > 0.2, 20000);
        m_core->detach();
        // The place saved must be the track's end, about 245.5. Saving the position at the time of
        // detaching, somewhere under 5 s, would make a track heard to its end look barely begun.
        QVERIFY2(std::abs(storedPosition(longTone) - length) < 0.5, qPrintable(QString::number(storedPosition(longTone))));
    }

    void heardShare_data()
    {
        QTest::addColumn<QList<double>>("left");
        QTest::addColumn<double>("share");
        QTest::addRow("nothing heard") << QList<double>{-1, -1} << 0.0;
        // The share is taken over the length of all tracks together: 50 of 100 + 100 is 0.25.
        QTest::addRow("half of the first") << QList<double>{50, -1} << 0.25;
        // 95 of 100 lies in the last seconds, so the whole 100 is counted: 100 / 200 = 0.5, not
        // 0.475.
        QTest::addRow("first near its end counts whole") << QList<double>{95, -1} << 0.5;
        QTest::addRow("both whole") << QList<double>{100, 100} << 1.0;
    }
    void heardShare()
    {
        QFETCH(QList<double>, left);
        QFETCH(double, share);
        ResumeStore &store = ResumeStore::shared();
        const QStringList keys{QStringLiteral("/book/one.mp3"), QStringLiteral("/book/two.mp3")};
        // A negative value means the track was never opened, so nothing is saved for it and the
        // store has to cope with a key it doesn't know.
        for (int i = 0; i < keys.size(); ++i)
            if (left.at(i) >= 0)
                store.save(keys.at(i), left.at(i), 100);
        QCOMPARE(store.heardFraction(keys, {100, 100}), share);
    }

    void chaptersFromTheCatalogue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QList<double>>("starts");
        // An invalid title or start leaves its key out of the map altogether, which is how the
        // rows below make incomplete entries.
        auto chapter = [](const QVariant &title, const QVariant &start) {
            QVariantMap map;
            if (title.isValid())
                map.insert("title", title);
            if (start.isValid())
                map.insert("start", start);
            return QVariant(map);
        };
        QTest::addRow("reals, integers and texts of numbers")
            << QVariant(QVariantList{chapter("One", 0), chapter("Two", 61.5), chapter("Three", "125")})
            << QStringList{"One", "Two", "Three"} << QList<double>{0, 61.5, 125};
        QTest::addRow("out of order, sorted by start")
            << QVariant(QVariantList{chapter("Late", 90), chapter("Early", 10)}) << QStringList{"Early", "Late"}
            << QList<double>{10, 90};
        // The number in a made-up title counts only the chapters that are kept: the untitled entry
        // is second in the array but becomes "Chapter 1", because the one before it has no start.
        QTest::addRow("no usable start: left out; no title: its number")
            << QVariant(QVariantList{chapter("No start", {}), chapter({}, 5), chapter("Bad", "soon"),
                                     chapter("Negative", -3), QVariant("not a dictionary"), chapter("Six", 6)})
            << QStringList{"Chapter 1", "Six"} << QList<double>{5, 6};
        QTest::addRow("not an array") << QVariant(QStringLiteral("0 One; 60 Two")) << QStringList{}
                                      << QList<double>{};
        QTest::addRow("absent") << QVariant() << QStringList{} << QList<double>{};
    }
    void chaptersFromTheCatalogue()
    {
        QFETCH(QVariant, value);
        QFETCH(QStringList, titles);
        QFETCH(QList<double>, starts);
        const ChapterList list = ChapterList::fromCatalogue(value);
        QStringList gotTitles;
        QList<double> gotStarts;
        for (const ChapterList::Chapter &c : list.chapters()) {
            gotTitles << c.title;
            gotStarts << c.start;
        }
        QCOMPARE(gotTitles, titles);
        QCOMPARE(gotStarts, starts);
    }

    void nextAndPreviousStepByChapter_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addRow("m4b") << chaptersM4b;
        QTest::addRow("mp3 with ID3 chapters") << chaptersMp3;
    }
    void nextAndPreviousStepByChapter()
    {
        QFETCH(QString, file);
        // Opened as a list track, so that steps beyond the file's first and last chapter have a
        // list to be passed on to.
        openCore(PlaybackCore::Kind::LocalList, file);
        QCOMPARE(m_core->chapters().count(), 5);
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(m_core->chapters().at(i).title, chapterTitles.at(i));
            // Chapters start at 0, 6, 12, 18 and 24 s; the positions used below follow from that.
            QVERIFY(std::abs(m_core->chapters().at(i).start - 6.0 * i) < 0.05);
        }
        QCOMPARE(m_core->chapterTitle(), QStringLiteral("Opening"));
        QSignalSpy nextTrack(m_core.get(), &PlaybackCore::nextRequested);
        QSignalSpy previousTrack(m_core.get(), &PlaybackCore::previousRequested);
        QSignalSpy chapter(m_core.get(), &PlaybackCore::chapterChanged);
        auto near = [this](double seconds) { return std::abs(m_core->position() - seconds) < 0.1; };

        // One second into the third chapter, which runs from 12 to 18 s, so next has to land on
        // 18.
        m_core->seek(13);
        QCOMPARE(m_core->chapterTitle(), QStringLiteral("The River"));
        QCOMPARE(chapter.count(), 1);
        m_core->next();
        QVERIFY2(near(18), qPrintable(QString::number(m_core->position())));
        QCOMPARE(m_core->chapterIndex(), 3);
        // Just after a chapter's start, previous goes to the chapter before; later in it, to its start.
        m_core->previous();
        QVERIFY2(near(12), qPrintable(QString::number(m_core->position())));
        QCOMPARE(m_core->chapterIndex(), 2);
        // Four seconds into the chapter, late enough for previous to return to its start at 12 and
        // not to go on to 6.
        m_core->seek(16);
        m_core->previous();
        QVERIFY2(near(12), qPrintable(QString::number(m_core->position())));
        // Steps inside the file must not reach the list as well, or it would change the track
        // while the chapter changes.
        QCOMPARE(nextTrack.count() + previousTrack.count(), 0);
        // At the ends of the file the steps are the list's.
        m_core->seek(25);
        m_core->next();
        // In the last chapter the core only sends the request. The position stays at 25, since
        // moving on is left to whoever listens.
        QCOMPARE(nextTrack.count(), 1);
        QVERIFY(near(25));
        m_core->seek(1);
        m_core->previous();
        QCOMPARE(previousTrack.count(), 1);
        QVERIFY(near(1));
        // Playing on into the next chapter tells it as well.
        m_core->seek(5.5);
        // Drops the changes caused by the seeks above, so that the single one counted below comes
        // from playing across 6 s.
        chapter.clear();
        m_core->play();
        QTRY_COMPARE_WITH_TIMEOUT(m_core->chapterTitle(), QStringLiteral("The Road"), 20000);
        QCOMPARE(chapter.count(), 1);
    }

    void catalogueChaptersStandInForAFileWithoutAny()
    {
        QString error;
        m_player = AudioFilePlayer::create(longTone, &error);
        QVERIFY(m_player);
        // Built by hand instead of with openCore, because the chapters have to be looked at
        // between setTrack and attach.
        m_core = std::make_unique<PlaybackCore>();
        m_core->begin(&m_screen, PlaybackCore::Kind::LocalFile);
        PlaybackCore::Track track;
        track.url = longTone;
        track.chapters = ChapterList::fromCatalogue(QVariantList{QVariantMap{{"title", "First"}, {"start", 0}},
                                                                 QVariantMap{{"title", "Second"}, {"start", 100}}});
        m_core->setTrack(track);
        // Before the file is open the catalogue's chapters are known.
        QCOMPARE(m_core->chapters().count(), 2);
        m_core->attach(m_player.get());
        QCOMPARE(m_core->chapters().count(), 2);
        // From the start of the file, next goes to the catalogue's second chapter at 100 s, so
        // these chapters serve for stepping and not just for display.
        m_core->next();
        QVERIFY(std::abs(m_core->position() - 100) < 0.1);
        QCOMPARE(m_core->chapterTitle(), QStringLiteral("Second"));
        // A file's own chapters take the catalogue's place.
        std::unique_ptr<AudioFilePlayer> chaptered = AudioFilePlayer::create(chaptersM4b, &error);
        QVERIFY(chaptered);
        track.url = chaptersM4b;
        m_core->setTrack(track);
        // Attached while the first player is still attached; the new source simply takes its
        // place.
        m_core->attach(chaptered.get());
        QCOMPARE(m_core->chapters().count(), 5);
        QCOMPARE(m_core->chapterTitle(), QStringLiteral("Opening"));
        // The chaptered player is local and is destroyed when this function returns, before
        // cleanup destroys the core, so the core has to let go of it here.
        m_core->detach();
    }

    void endOfChapterTimerStopsAtTheChaptersEnd()
    {
        openCore(PlaybackCore::Kind::LocalFile, chaptersM4b);
        m_core->seek(10);
        m_core->play();
        QSignalSpy fired(m_core.get(), &PlaybackCore::sleepTimerFired);
        // At 10 s in a chapter that ends at 12 s, at most 2 s are left; the 0.05 allows for the
        // chapter mark's rounding.
        m_core->setSleepTimer(PlaybackCore::endOfChapter);
        QVERIFY2(m_core->sleepTimeLeft() <= 2.05 && m_core->sleepTimeLeft() > 1, qPrintable(QString::number(m_core->sleepTimeLeft())));
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 20000);
        QVERIFY(!m_player->isPlaying());
        // The stop has to fall near 12 s, not at the end of the file at 30 s.
        QVERIFY2(m_core->position() > 11.4 && m_core->position() < 12.6, qPrintable(QString::number(m_core->position())));
    }

    void mediaControlsShowTheChapterAsTheTitle()
    {
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(QStringLiteral("YES"), QString::fromLatin1(SettingKeys::mediaKeysInAllPlayers));
        openCore(PlaybackCore::Kind::LocalFile, chaptersM4b);
        MediaKeyService service(*m_core);
        // Unlike the dispatching test above, playerctl asks over the bus, so the service has to be
        // started under a name it can be found by.
        QVERIFY(service.start(QStringLiteral("Harkwell"), QStringLiteral("harkwell")));
        // Paused half a second before the boundary, then played across it.
        m_core->seek(5.5);
        // Title and album are read in one call, so both belong to the same moment.
        const QStringList format{"metadata", "--format", "{{xesam:title}}|{{xesam:album}}"};
        QCOMPARE(playerctl(format), QStringLiteral("Opening|A tone"));
        m_core->play();
        // Across the boundary at 6 s the title follows the chapter; the track's own stays in the album line.
        QTRY_COMPARE_WITH_TIMEOUT(playerctl(format), QStringLiteral("The Road|A tone"), 30000);
        // Next and previous step by chapter, in a player without a list too.
        QVERIFY(RemoteControl::shared().capabilities().canGoNext);
        // The printed answer is of no use here; the effect is awaited on the core.
        playerctl({"next"});
        QTRY_COMPARE_WITH_TIMEOUT(m_core->chapterTitle(), QStringLiteral("The River"), 20000);
        QVERIFY2(m_core->position() > 11.9 && m_core->position() < 14, qPrintable(QString::number(m_core->position())));
        defaults.removeObjectForKey(QString::fromLatin1(SettingKeys::mediaKeysInAllPlayers));
        RemoteControl::shared().setPositionSource({});
    }

    void bookmarksAreKeptBesideThePositions()
    {
        // init clears only the saved places, so bookmarks left from an earlier run are removed
        // here, both the file and the store in memory.
        QFile::remove(BookmarkStore::shared().filePath());
        BookmarkStore::reset();
        BookmarkStore &store = BookmarkStore::shared();
        QCOMPARE(QFileInfo(store.filePath()).absolutePath(), QFileInfo(ResumeStore::shared().filePath()).absolutePath());
        // Kept for its id, which is needed to remove it later. The spaces around the note must be
        // gone in the label below.
        const BookmarkStore::Bookmark late = store.add("/book/one.m4b", "One", "The Hill", 19.5, "  the bridge  ");
        store.add("/book/two.mp3", "Two", QString(), 3, QString());
        store.add("/book/one.m4b", "One", "Opening", 2, QString());
        store.add("/other/book.mp3", "Elsewhere", QString(), 1, QString());
        // Read again from the file, as after a restart.
        BookmarkStore::reset();
        // The result follows the order of the keys asked for, and within one key the position: 2 s
        // and 19.5 s of the first file, then 3 s of the second. The bookmark of the other book is
        // left out.
        const QList<BookmarkStore::Bookmark> marks =
            BookmarkStore::shared().bookmarksFor({"/book/one.m4b", "/book/two.mp3"});
        QStringList labels;
        for (const BookmarkStore::Bookmark &mark : marks)
            labels << BookmarkStore::label(mark);
        // Seconds are cut and not rounded, so 19.5 shows as 00:19. A bookmark without a chapter
        // shows the track's title instead, and an empty note adds nothing.
        QCOMPARE(labels, (QStringList{"00:02 · Opening", "00:19 · The Hill · the bridge", "00:03 · Two"}));
        QVERIFY(BookmarkStore::shared().remove(late.id));
        // Removing the same id again finds nothing and says so.
        QVERIFY(!BookmarkStore::shared().remove(late.id));
        BookmarkStore::reset();
        // Read from the file once more, so the removal itself must have been written. Four were
        // added and one removed, which leaves three in all.
        QCOMPARE(BookmarkStore::shared().bookmarksFor({"/book/one.m4b"}).size(), 1);
        QCOMPARE(BookmarkStore::shared().all().size(), 3);
    }

    void endOfTrackTimerStopsAtTheEnd()
    {
        openCore();
        m_core->play();
        // Moved near the end while playing, so that the timer has about 1.5 s to run.
        m_player->setCurrentTime(m_core->duration() - 1.5);
        QSignalSpy fired(m_core.get(), &PlaybackCore::sleepTimerFired);
        m_core->setSleepTimer(PlaybackCore::endOfTrack);
        QVERIFY(m_core->sleepTimeLeft() <= 1.6);
        QTRY_COMPARE_WITH_TIMEOUT(fired.count(), 1, 20000);
        // The timer has to leave the player paused, so that nothing goes on playing after the end.
        QVERIFY(!m_player->isPlaying());
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so its moc output
// has to be included here, after the class.
QTEST_MAIN(TestPlaybackCore)
#include "tst_playbackcore.moc"
