#include "AudioTestSupport.h"
#include "SinkRecorder.h"

#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/AudioFilePlayerDelegate.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/MediaProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"

extern "C" {
#include <libavformat/version_major.h>
}

using AudioTestSupport::fixture;

namespace {

// Notes each callback as a word in order of arrival, so comparing the whole list also catches a
// call that is extra, missing or out of order.
struct RecordingDelegate : AudioFilePlayerDelegate
{
    QStringList calls;
    bool destroyOnFinish = false;
    std::unique_ptr<AudioFilePlayer> *owner = nullptr;

    void audioPlayerDidFinishPlaying(AudioFilePlayer *, bool ok) override
    {
        calls << (ok ? "finished" : "finished badly");
        if (destroyOnFinish && owner) {
            // Destroys the player while it is still inside its own call to the delegate; the
            // player pointer must not be used after this.
            owner->reset();
        }
    }
    void audioPlayerDecodeErrorDidOccur(AudioFilePlayer *, const QString &) override
    {
        calls << "decode error";
    }
    void audioPlayerBeginInterruption(AudioFilePlayer *) override { calls << "begin interruption"; }
    void audioPlayerEndInterruption(AudioFilePlayer *) override { calls << "end interruption"; }
};

// Gives null after a warning with the reason when the fixture cannot be opened, so callers check
// the result before using it.
std::unique_ptr<AudioFilePlayer> open(const QString &name)
{
    QString error;
    auto player = AudioFilePlayer::create(fixture(name), &error);
    if (!player) {
        qWarning() << "cannot open" << name << error;
    }
    return player;
}

// Polls the position while playing, counting how often it goes back to the start, until playback ends,
// `enough` wraps were seen or the time is up.
int countWraps(AudioFilePlayer &player, int enough, int timeoutMs)
{
    int wraps = 0;
    double last = player.currentTime();
    QElapsedTimer clock;
    clock.start();
    while (player.isPlaying() && wraps < enough && clock.elapsed() < timeoutMs) {
        // Runs the event loop while waiting, so the player's events and signals are still handled.
        QTest::qWait(10);
        const double now = player.currentTime();
        // A one-second file going from 0.98 to 0.01 counts as a wrap, while a step back of up to
        // 0.2 s does not. Playing is checked again because the position also returns to 0 when
        // playback ends, which is no repeat.
        if (player.isPlaying() && now + 0.2 < last) {
            ++wraps;
        }
        last = now;
    }
    return wraps;
}

// Times the threads of this process named name have gone to sleep and woken again (voluntary switches).
qint64 wakeUpsOf(const QString &name)
{
    qint64 total = 0;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (!comm.open(QIODevice::ReadOnly) || QString::fromUtf8(comm.readAll()).trimmed() != name)
            continue;
        QFile status(tasks.filePath(task + QStringLiteral("/status")));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("voluntary_ctxt_switches:"))
                total += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
        }
    }
    return total;
}

} // namespace

class TestAudioFilePlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        // The sleep watcher listens on the system bus; here that is the private test bus, where this test
        // plays logind.
        const QByteArray session = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        // The address must be in place before anything connects to the system bus. Without a
        // session bus it is left alone, and sleepInterruptsPlayback() skips itself.
        if (!session.isEmpty()) {
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", session);
        }
    }

    void durationIsExact_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("seconds");
        QTest::addRow("MP3 with a Xing header") << "tone-245.5s-xing.mp3" << 245.5;
        QTest::addRow("constant-rate MP3 without a Xing header") << "tone-245.5s-cbr-no-xing.mp3" << 245.5;
        QTest::addRow("variable-rate MP3 without a Xing header") << "tone-245.5s-vbr-no-xing.mp3" << 245.5;
        QTest::addRow("WAV") << "tone-0.6s.wav" << 0.6;
    }
    void durationIsExact()
    {
        QFETCH(QString, file);
        QFETCH(double, seconds);
        auto player = open(file);
        QVERIFY(player);
        // A file without a frame index header is measured after opening, off the caller's thread.
        QTRY_VERIFY_WITH_TIMEOUT(player->isDurationKnown(), 20000);
        // Frame-exact: the encoder's delay and padding (under 0.1 s) are counted, while a length estimated
        // from the bit rate of a variable-rate file is seconds off.
        QVERIFY2(std::abs(player->duration() - seconds) < 0.1,
                 qPrintable(QString::number(player->duration())));
        QCOMPARE(player->currentTime(), 0.0);
        QVERIFY(!player->isPlaying());
    }

    void creationFails_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("missing file") << fixture("no-such-file.mp3");
        QTest::addRow("text file named as MP3") << fixture("notes.mp3");
        QTest::addRow("empty file") << fixture("empty.mp3");
        QTest::addRow("folder") << QString(AUDIO_FIXTURES_DIR);
        // The file named on both sides exists and opens in other tests, so this row fails to open
        // only if the whole string is taken as one path.
        QTest::addRow("protocol-looking name")
            << "concat:" + fixture("tone-1s.mp3") + "|" + fixture("tone-1s.mp3");
    }
    void creationFails()
    {
        QFETCH(QString, path);
        QString error;
        auto player = AudioFilePlayer::create(path, &error);
        QVERIFY(!player);
        // The message has to name the path that was asked for, in full.
        QVERIFY2(error.contains(path), qPrintable(error));
    }

    // FFmpeg's libraries are opened by the first file opened, not at start (nor is the sound server's client
    // library); where one of them cannot be loaded, a file is refused with the reason, as a file that is not
    // audio is. Run in a child process of this test whose library path holds a broken libavformat.
    void creationFailsWithoutTheDecodingLibraries()
    {
#ifdef HARKWELL_LEAK_CHECK_AT_EXIT
        QSKIP("the address-sanitizer build links the decoding libraries (see src/platform/CMakeLists.txt)");
#endif
        const QByteArray brokenLibrary = "libavformat.so." + QByteArray::number(LIBAVFORMAT_VERSION_MAJOR);
        if (qEnvironmentVariableIsSet("HARKWELL_TEST_BROKEN_FFMPEG")) {
            const auto mapped = [](const char *library = "libavutil.so") {
                QFile maps(QStringLiteral("/proc/self/maps"));
                return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
            };
            QVERIFY(!mapped());
            QVERIFY(!mapped("libpulse.so"));
            const QString path = fixture("tone-1s.mp3");
            QString error;
            QVERIFY(!AudioFilePlayer::create(path, &error));
            QVERIFY2(error.contains(path) && error.contains(QString::fromLatin1(brokenLibrary)), qPrintable(error));
            QVERIFY(mapped());
            error.clear();
            QVERIFY(!MediaProbe::read(path, &error));
            QVERIFY2(error.contains(QString::fromLatin1(brokenLibrary)), qPrintable(error));
            return;
        }
        QTemporaryDir libraries;
        QVERIFY(libraries.isValid());
        QFile broken(libraries.filePath(QString::fromLatin1(brokenLibrary)));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("not a shared object");
        broken.close();
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HARKWELL_TEST_BROKEN_FFMPEG"), QStringLiteral("1"));
        const QString searched = environment.value(QStringLiteral("LD_LIBRARY_PATH"));
        environment.insert(QStringLiteral("LD_LIBRARY_PATH"),
                           searched.isEmpty() ? libraries.path() : libraries.path() + u':' + searched);
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("creationFailsWithoutTheDecodingLibraries")});
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
        // The child ran the checks above rather than none.
        QVERIFY2(output.contains("PASS   : TestAudioFilePlayer::creationFailsWithoutTheDecodingLibraries()"),
                 output.constData());
    }

    void endlessLoopPassesTheEnd()
    {
        auto player = open("tone-1s.mp3");
        QVERIFY(player);
        RecordingDelegate delegate;
        player->setDelegate(&delegate);
        QSignalSpy finished(player.get(), &AudioFilePlayer::finishedPlaying);
        QSignalSpy ended(player.get(), &AudioSource::ended);
        QSignalSpy restarted(player.get(), &AudioSource::seeked);
        player->setNumberOfLoops(-1);
        QVERIFY(player->play());
        QCOMPARE(countWraps(*player, 3, 30000), 3);
        QVERIFY(player->isPlaying());
        QCOMPARE(finished.count(), 0);
        QCOMPARE(ended.count(), 0);
        // Each new pass is told as a jump back to near the start (one may fall between two position ticks).
        QVERIFY(restarted.count() >= 1);
        QVERIFY(restarted.constLast().at(0).toDouble() < 0.5);
        QVERIFY(delegate.calls.isEmpty());
    }

    void finitePlaysLoopsThenFinishesOnce_data()
    {
        QTest::addColumn<int>("loops");
        QTest::addRow("plays once") << 0;
        QTest::addRow("one repeat") << 1;
        QTest::addRow("two repeats") << 2;
    }
    void finitePlaysLoopsThenFinishesOnce()
    {
        QFETCH(int, loops);
        auto player = open("tone-0.6s.wav");
        QVERIFY(player);
        RecordingDelegate delegate;
        player->setDelegate(&delegate);
        QSignalSpy finished(player.get(), &AudioFilePlayer::finishedPlaying);
        QSignalSpy ended(player.get(), &AudioSource::ended);
        QSignalSpy states(player.get(), &AudioSource::stateChanged);
        player->setNumberOfLoops(loops);
        QVERIFY(player->play());
        QCOMPARE(countWraps(*player, loops + 1, 30000), loops);
        QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 20000);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(states.count(), 2); // playing, then paused at the end
        QCOMPARE(player->playbackState(), AudioSource::State::Paused);
        QCOMPARE(finished.first().first().toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.calls, QStringList{"finished"}, 20000);
        QVERIFY(!player->isPlaying());
        QCOMPARE(player->currentTime(), 0.0);
        QTest::qWait(300);
        QCOMPARE(finished.count(), 1);

        // Playing again after the end starts over.
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.05, 20000);
        QVERIFY(player->currentTime() < 0.5);
    }

    void delegateMayDestroyThePlayerWhenTold()
    {
        RecordingDelegate delegate;
        auto player = open("tone-0.6s.wav");
        QVERIFY(player);
        delegate.owner = &player;
        delegate.destroyOnFinish = true;
        player->setDelegate(&delegate);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(!player, 20000);
        QCOMPARE(delegate.calls, QStringList{"finished"});
    }

    void seeking_data()
    {
        QTest::addColumn<bool>("playing");
        QTest::addRow("while playing") << true;
        QTest::addRow("while paused") << false;
    }
    void seeking()
    {
        QFETCH(bool, playing);
        auto player = open("tone-245.5s-xing.mp3");
        QVERIFY(player);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2, 20000);
        if (!playing) {
            player->pause();
        }
        QSignalSpy seeked(player.get(), &AudioSource::seeked);
        player->setCurrentTime(120.0);
        QCOMPARE(player->currentTime(), 120.0);
        QCOMPARE(player->isPlaying(), playing);
        QCOMPARE(seeked.count(), 1);
        QCOMPARE(seeked.constFirst().at(0).toDouble(), 120.0);
        if (playing) {
            QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 120.3, 20000);
            // What is heard, not what was decoded ahead into the buffer.
            QVERIFY2(player->currentTime() < 121.2, qPrintable(QString::number(player->currentTime())));
        } else {
            QTest::qWait(400);
            QCOMPARE(player->currentTime(), 120.0);
            QVERIFY(player->play());
            QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 120.1, 20000);
            QVERIFY(player->currentTime() < 121.0);
        }
        // Seeking backwards and to the very end.
        player->setCurrentTime(10.0);
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 10.1 && player->currentTime() < 11.0, 20000);
        player->setCurrentTime(1000.0);
        QCOMPARE(player->currentTime(), player->duration());
        // Told where it went, clamped to the length.
        QCOMPARE(seeked.constLast().at(0).toDouble(), player->duration());
    }

    // The filter library is not loaded to play at the normal speed, only when another speed is set; the
    // track then plays on through the filter, ahead of the wall clock.
    void filterLibraryLoadsWhenASpeedIsFirstSet()
    {
        const auto filterLibraryMapped = [] {
            QFile maps(QStringLiteral("/proc/self/maps"));
            return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libavfilter.so");
        };
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        auto player = open("tone-245.5s-xing.mp3");
        QVERIFY(player);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.3, 20000);
        QVERIFY(!filterLibraryMapped());
        player->setRate(2.0);
        QTRY_VERIFY_WITH_TIMEOUT(filterLibraryMapped(), 20000);
        const double from = player->currentTime();
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > from + 1.0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.01, SinkRecorder::patienceMs);
        player->stop();
    }

    void pauseHoldsThePositionAndStopKeepsIt()
    {
        // Made first, so that it outlives the player's stream on it.
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        auto player = open("tone-245.5s-xing.mp3");
        QVERIFY(player);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.5, 20000);
        QSignalSpy ticks(player.get(), &AudioSource::positionChanged);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.01, SinkRecorder::patienceMs);
        player->pause();
        // Held from the pause itself, through the samples the sink plays before the cork reaches it.
        const double paused = player->currentTime();
        QVERIFY(!player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) < 0.002, SinkRecorder::patienceMs);
        QCOMPARE(player->currentTime(), paused);
        ticks.clear();
        QTest::qWait(400);
        QCOMPARE(player->currentTime(), paused);
        // The position ticks only while playing.
        QCOMPARE(ticks.count(), 0);
        player->stop();
        QVERIFY(std::abs(player->currentTime() - paused) < 0.05);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > paused + 0.2, 20000);
        QVERIFY(player->currentTime() < paused + 1.0);
    }

    void playingSteadilyWakesTheOutputSeldom()
    {
        auto player = open("tone-245.5s-xing.mp3");
        QVERIFY(player);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 1.0, 20000);
        // Per second of audio, not of the clock: a loaded machine plays no faster and wakes a timer no more.
        const qint64 before = wakeUpsOf(QStringLiteral("audio pipeline"));
        const double from = player->currentTime();
        QVERIFY(before > 0);
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > from + 3.0, 20000);
        const double played = player->currentTime() - from;
        const double perSecond = double(wakeUpsOf(QStringLiteral("audio pipeline")) - before) / played;
        // A tick every 100 ms once the sink holds enough; a 20 ms tick (or a sink's own timer) would be 50.
        QVERIFY2(perSecond < 25, qPrintable(QString::number(perSecond)));
        player->stop();
    }

    void volumeScalesWhatIsHeard_data()
    {
        QTest::addColumn<float>("volume");
        QTest::addColumn<float>("sessionVolume");
        QTest::addColumn<double>("expectedRatio");
        QTest::addRow("half") << 0.5f << 1.0f << 0.5;
        QTest::addRow("silent") << 0.0f << 1.0f << 0.0;
        QTest::addRow("half of the application's half") << 0.5f << 0.5f << 0.25;
    }
    void volumeScalesWhatIsHeard()
    {
        QFETCH(float, volume);
        QFETCH(float, sessionVolume);
        QFETCH(double, expectedRatio);
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        AudioSession::sharedInstance().setOutputVolume(1.0f);
        auto player = open("tone-245.5s-xing.mp3");
        QVERIFY(player);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.01, SinkRecorder::patienceMs); // the stream has moved
        const double full = sink.nextRms(300);
        QVERIFY2(full > 0.05, qPrintable(QString::number(full)));
        player->setVolume(volume);
        AudioSession::sharedInstance().setOutputVolume(sessionVolume);
        QCOMPARE(player->volume(), volume);
        // Once what the sink held before the change has played out, the level settles; the next 300 ms
        // confirm it, so that a level merely passing through on its way elsewhere does not count.
        const auto settled = [&] {
            return std::abs(sink.recentRms(300) / full - expectedRatio) < 0.05;
        };
        QTRY_VERIFY_WITH_TIMEOUT(settled(), SinkRecorder::patienceMs);
        const double scaled = sink.nextRms(300);
        QVERIFY2(std::abs(scaled / full - expectedRatio) < 0.05, qPrintable(QString::number(scaled / full)));
        AudioSession::sharedInstance().setOutputVolume(1.0f);
    }

    void aVolumeChangeDoesNotWaitForTheBufferToPlayOut()
    {
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        AudioSession::sharedInstance().setOutputVolume(1.0f);
        auto player = open("tone-245.5s-xing.mp3");
        QVERIFY(player);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.01, SinkRecorder::patienceMs);
        // Playing steadily, the sound server holds a second or more of what was written.
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 3.0, 20000);
        const double full = sink.nextRms(200);
        QVERIFY2(full > 0.05, qPrintable(QString::number(full)));
        const qsizetype changed = sink.mark();
        player->setVolume(0.0f);
        QVERIFY(sink.skip(1500));
        // The audio recorded after the change that still has the old level, in steps of 20 ms: about what the
        // sink was already playing (a quarter of a second), not the second or more that the server held.
        constexpr int stepMs = 20;
        int loudMs = 0;
        while (loudMs < 1500 && sink.rmsAfter(changed + qsizetype(loudMs) * SinkRecorder::sampleRate / 1000, stepMs) > full / 10)
            loudMs += stepMs;
        QVERIFY2(loudMs < 800, qPrintable(QString::number(loudMs)));
        QVERIFY(sink.rmsAfter(changed + qsizetype(loudMs + 100) * SinkRecorder::sampleRate / 1000, 500) < full / 10);
        player->stop();
    }

    void playsAsMusic()
    {
        auto player = open("tone-245.5s-xing.mp3");
        QVERIFY(player);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(SinkRecorder::ownSinkInput().has_value(), SinkRecorder::patienceMs);
        const auto input = SinkRecorder::ownSinkInput();
        QVERIFY(input);
        QCOMPARE(input->value("properties").toObject().value("media.role").toString(), QString("music"));
        player.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!SinkRecorder::ownSinkInput().has_value(), SinkRecorder::patienceMs);
    }

    void sleepInterruptsPlayback()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            QSKIP("no private session bus (run through scripts/test)");
        }
        QVERIFY(bus.registerService("org.freedesktop.login1"));
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        auto player = open("tone-245.5s-xing.mp3");
        QVERIFY(player);
        RecordingDelegate delegate;
        player->setDelegate(&delegate);
        player->setNumberOfLoops(-1);
        QVERIFY(player->play());
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.01, SinkRecorder::patienceMs);

        auto prepareForSleep = [&](bool sleeping) {
            QDBusMessage signal = QDBusMessage::createSignal(
                "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep");
            signal << sleeping;
            QVERIFY(bus.send(signal));
        };
        prepareForSleep(true);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.calls, QStringList{"begin interruption"}, 20000);
        QVERIFY(!player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) < 0.002, SinkRecorder::patienceMs);
        const double held = player->currentTime();
        QTest::qWait(300);
        QCOMPARE(player->currentTime(), held);

        prepareForSleep(false);
        QTRY_COMPARE_WITH_TIMEOUT(delegate.calls, (QStringList{"begin interruption", "end interruption"}),
                                  20000);
        QVERIFY(!player->isPlaying()); // the owner decides whether to play again
        bus.unregisterService("org.freedesktop.login1");
    }
};

QTEST_MAIN(TestAudioFilePlayer)
#include "tst_audiofileplayer.moc"
