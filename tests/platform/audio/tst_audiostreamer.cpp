#include "AudioTestSupport.h"
#include "SinkRecorder.h"
#include "SampleContent.h"
#include "StaticNginx.h"

#include "platform/audio/AudioStreamer.h"
#include "platform/net/SignIn.h"
#include "platform/system/NotificationCenter.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include "TestMain.h"
#include <QThread>

#include <algorithm>
#include <memory>
#include <vector>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADDRESS_SANITIZER_BUILD 1
#endif
#endif

namespace {

QString coarse(const AudioStreamer &s)
{
    // The order in which the screens ask.
    if (s.isWaiting()) {
        return "waiting";
    }
    if (s.isPlaying()) {
        return "playing";
    }
    if (s.isPaused()) {
        return "paused";
    }
    if (s.isIdle()) {
        return "idle";
    }
    return "other";
}

// Records the coarse state at each state-change signal, and whether each came on the main thread from the
// streamer itself.
struct StateLog : QObject
{
    QStringList states;
    bool wellDelivered = true;
    AudioStreamer *streamer;

    explicit StateLog(AudioStreamer *s) : streamer(s)
    {
        connect(s, &AudioStreamer::stateChanged, this, [this] {
            wellDelivered = wellDelivered && sender() == streamer && QThread::currentThread() == thread();
            const QString state = coarse(*streamer);
            if (states.isEmpty() || states.last() != state) {
                states << state;
            }
        });
    }
};

struct FailureReports : QObject
{
    QList<QVariantMap> reports;
    FailureReports()
    {
        connect(&NotificationCenter::defaultCenter(), &NotificationCenter::notificationPosted, this,
                [this](const QString &name, const QVariantMap &info) {
                    if (name == ASPresentAlertWithTitleNotification) {
                        reports << info;
                    }
                });
    }
};

} // namespace

class TestAudioStreamer : public QObject
{
    Q_OBJECT

    std::unique_ptr<SampleServer> m_sample; // the sample content
    std::unique_ptr<SampleServer> m_tones;  // the tone files of these tests

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        m_sample = TestSupport::startSampleServer();
        QVERIFY(m_sample);
        m_tones = std::make_unique<SampleServer>(QStringLiteral(AUDIO_FIXTURES_DIR));
        QVERIFY(m_tones->listen(0));
    }

    void playsThroughItsStatesToTheEnd()
    {
        // 4 s at full speed: the last second is in the buffer when the stream has arrived.
        AudioStreamer streamer(m_tones->url("/dense-4s.mp3"));
        StateLog log(&streamer);
        FailureReports failures;
        QSignalSpy length(&streamer, &AudioSource::durationChanged);
        QSignalSpy ended(&streamer, &AudioSource::ended);
        QVERIFY(streamer.isIdle());
        QCOMPARE(streamer.playbackState(), AudioSource::State::Idle);
        streamer.start();
        QVERIFY(streamer.isWaiting());
        QCOMPARE(streamer.playbackState(), AudioSource::State::Waiting);
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying(), 20000);
        QCOMPARE(streamer.bitRate(), 320000);
        QVERIFY(std::abs(streamer.duration() - 4.0) < 0.1);
        QVERIFY(length.count() >= 1);
        QCOMPARE(length.constLast().at(0).toDouble(), streamer.duration());
        QCOMPARE(streamer.numberOfChannels(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(log.states, (QStringList{"waiting", "playing", "waiting", "idle"}));
        QVERIFY(log.wellDelivered);
        QVERIFY(streamer.progress() > 3.9);
        QVERIFY(failures.reports.isEmpty());
        // An idle streamer does not start again.
        streamer.start();
        QVERIFY(streamer.isIdle());
    }

    void metadataCarriesTheServerBlocks_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("title");
        QTest::addRow("UTF-8 titles") << ""
                                      << "Down the Hill";
        QTest::addRow("bytes that are not UTF-8 read as Latin-1")
            << "&icyFault=binary" << QString("Down the Hill") + QString::fromLatin1(" \xFF\xFE \xC3 end");
    }
    void metadataCarriesTheServerBlocks()
    {
        QFETCH(QString, query);
        QFETCH(QString, title);
        QFile tracks(TestSupport::sampleContentDir() + "/tracks.json");
        QVERIFY(tracks.open(QIODevice::ReadOnly));
        const QJsonObject track = QJsonDocument::fromJson(tracks.readAll())
                                      .object()
                                      .value("audio/harbour_walk/Harbour Walk.mp3")
                                      .toObject();
        QVERIFY(!track.isEmpty());
        const QString expected = "StreamTitle='" + track.value("artist").toString() + " - " + title + " - " +
                                 track.value("album").toString() + "';";

        AudioStreamer streamer(
            m_sample->url("/audio/harbour_walk/Harbour%20Walk.mp3?metaint=1000&icyEvery=1" + query));
        // The signal comes on the decode thread: the texts are collected on this one, as a screen takes them.
        QStringList metadata;
        QObject receiver;
        connect(
            &streamer, &AudioStreamer::metadataChanged, &receiver,
            [&metadata](const QString &text) { metadata.append(text); }, Qt::QueuedConnection);
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(metadata.size() >= 2, 20000);
        QVERIFY2(metadata.at(0).startsWith(expected), qPrintable(metadata.at(0)));
        // The next block changes the title: each block is reported as it comes.
        QVERIFY2(metadata.at(1).contains(" (part 2)"), qPrintable(metadata.at(1)));
        streamer.stop();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
    }

    void pauseToggles()
    {
        // Made first, so that it outlives the streamer's stream on it.
        SinkRecorder sink;
        QVERIFY(sink.isLoaded());
        AudioStreamer streamer(m_tones->url("/tone-245.5s-xing.mp3"));
        StateLog log(&streamer);
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying() && streamer.progress() > 0.3, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(sink.captureOwnStream(), SinkRecorder::patienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) > 0.01, SinkRecorder::patienceMs);
        streamer.pause();
        QVERIFY(streamer.isPaused());
        // Held once the sink has stopped playing.
        QTRY_VERIFY_WITH_TIMEOUT(sink.recentRms(100) < 0.002, SinkRecorder::patienceMs);
        const double held = streamer.progress();
        QTest::qWait(400);
        QCOMPARE(streamer.progress(), held);
        streamer.pause();
        QVERIFY(streamer.isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(streamer.progress() > held + 0.2, 20000);
        streamer.pause();
        QTRY_COMPARE_WITH_TIMEOUT(log.states.last(), QString("paused"), 20000);
        streamer.start(); // resumes a paused stream
        QVERIFY(streamer.isPlaying());
        QTRY_COMPARE_WITH_TIMEOUT(log.states.last(), QString("playing"), 20000);
        streamer.stop();
        QVERIFY(streamer.isWaiting());
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
        QCOMPARE(log.states, (QStringList{"waiting", "playing", "paused", "playing", "paused", "playing",
                                          "waiting", "idle"}));
    }

    void seeksAStreamOfKnownLength_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("with a Xing header") << "/tone-245.5s-xing.mp3";
        QTest::addRow("length from size and bit rate") << "/tone-245.5s-cbr-no-xing.mp3";
    }
    void seeksAStreamOfKnownLength()
    {
        QFETCH(QString, path);
        AudioStreamer streamer(m_tones->url(path));
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying(), 20000);
        QVERIFY2(std::abs(streamer.duration() - 245.5) < 0.5,
                 qPrintable(QString::number(streamer.duration())));
        QSignalSpy seeked(&streamer, &AudioSource::seeked);
        streamer.seekToTime(200.0);
        QVERIFY(streamer.isWaiting());
        QCOMPARE(streamer.progress(), 200.0);
        QCOMPARE(seeked.count(), 1);
        QCOMPARE(seeked.constFirst().at(0).toDouble(), 200.0);
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying() && streamer.progress() > 200.2, 20000);
        QVERIFY(streamer.progress() < 201.5);
        streamer.stop();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
    }

    void seekToTheEndEndsTheTrack_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<double>("beforeEnd"); // seconds before the end the seek lands; negative: past it
        QTest::addRow("exactly at the end") << "/tone-245.5s-xing.mp3" << 0.0;
        QTest::addRow("within the last second") << "/tone-245.5s-xing.mp3" << 0.4;
        QTest::addRow("past the end") << "/tone-245.5s-xing.mp3" << -30.0;
        QTest::addRow("at the end of a length from size and bit rate") << "/tone-245.5s-cbr-no-xing.mp3" << 0.0;
    }
    void seekToTheEndEndsTheTrack()
    {
        QFETCH(QString, path);
        QFETCH(double, beforeEnd);
        AudioStreamer streamer(m_tones->url(path));
        StateLog log(&streamer);
        FailureReports failures;
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying(), 20000);
        const double duration = streamer.duration();
        QVERIFY(duration > 240);
        streamer.seekToTime(duration - beforeEnd);
        // As at the natural end: it winds down and goes idle, with nothing reported.
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
        QCOMPARE(log.states.last(), QString("idle"));
        QCOMPARE(log.states.at(log.states.size() - 2), QString("waiting"));
        QVERIFY(failures.reports.isEmpty());
        const double landed = std::min(duration, duration - beforeEnd);
        QVERIFY2(streamer.progress() >= landed - 0.05 && streamer.progress() <= duration + 0.05,
                 qPrintable(QString::number(streamer.progress())));
    }

    void ridesOverStallsWithOneOutput()
    {
        // AddressSanitizer keeps freed blocks in quarantine (and ThreadSanitizer holds memory back as well), so
        // the resident size grows with any churn; the leak checker watches for lost memory in the asan build.
        const qint64 residentGrowthAllowed =
            AudioTestSupport::builtWithMemoryHoldingSanitizer() ? 64 * 1024 * 1024 : 2 * 1024 * 1024;
        // 4000 B/s is the real-time rate of this 32 kbit/s file, so the buffer never runs ahead of the sound:
        // each 1.2 s pause of the server after a second of audio empties it.
        AudioStreamer streamer(m_tones->url("/tone-245.5s-xing.mp3?rate=4000&stallEvery=4000&stallFor=1200"));
        streamer.setRefillThresholds(0.2, 0.8);
        StateLog log(&streamer);
        FailureReports failures;
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(SinkRecorder::ownSinkInput().has_value(), 20000);
        const int sinkInput = SinkRecorder::ownSinkInput()->value("index").toInt();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.stallCount() >= 2 && streamer.isPlaying(), 10000);
        const qint64 rssBefore = AudioTestSupport::residentBytes();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.stallCount() >= 10 && streamer.isPlaying(), 40000);
        const qint64 rssAfter = AudioTestSupport::residentBytes();
        const double progress = streamer.progress();

        // The refill grew after each stall: 0.2, 0.4, 0.8, then no more.
        QCOMPARE(streamer.refillThreshold(), 0.8);
        // The server has stalled once per second of audio: no more pauses than that, and no state change
        // more than one pause per stall.
        const int pauses = int(log.states.count("waiting")) - 1; // the first is the connection
        QVERIFY2(streamer.stallCount() <= int(progress) + 1,
                 qPrintable(QStringLiteral("%1 stalls by %2 s").arg(streamer.stallCount()).arg(progress)));
        QVERIFY2(pauses <= streamer.stallCount(),
                 qPrintable(QStringLiteral("%1 pauses in %2 stalls").arg(pauses).arg(streamer.stallCount())));
        // The same sound-server stream throughout: suspended while refilling, never rebuilt.
        const std::optional<QJsonObject> input = SinkRecorder::ownSinkInput();
        QVERIFY(input);
        QCOMPARE(input->value("index").toInt(), sinkInput);
        QVERIFY2(rssAfter - rssBefore < residentGrowthAllowed,
                 qPrintable(QStringLiteral("RSS grew by %1 kB").arg((rssAfter - rssBefore) / 1024)));
        QVERIFY(failures.reports.isEmpty());
        streamer.stop();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
    }

    void playsOnAfterEveryStallOfSeveralStreams()
    {
        // The sink's own report that it ran dry comes in about when the output finds it empty and suspends
        // it, in either order; several streams at once make both orders likely. Each must play again after
        // every refill, never hang in the playing state with its position standing still.
        constexpr int streams = 8;
        std::vector<std::unique_ptr<AudioStreamer>> streamers;
        for (int i = 0; i < streams; ++i) {
            auto streamer = std::make_unique<AudioStreamer>(
                m_tones->url("/tone-245.5s-xing.mp3?rate=4000&stallEvery=4000&stallFor=1200"));
            streamer->setRefillThresholds(0.2, 0.8);
            streamer->start();
            streamers.push_back(std::move(streamer));
        }
        const auto allStalled = [&](int stalls) {
            return std::all_of(streamers.begin(), streamers.end(),
                               [stalls](const auto &s) { return s->stallCount() >= stalls; });
        };
        QTRY_VERIFY_WITH_TIMEOUT(allStalled(8), 40000);
        for (const auto &streamer : streamers) {
            QTRY_VERIFY_WITH_TIMEOUT(streamer->isPlaying(), 20000);
            const double at = streamer->progress();
            QTRY_VERIFY_WITH_TIMEOUT(streamer->progress() > at + 0.2, 20000);
            streamer->stop();
        }
        for (const auto &streamer : streamers)
            QTRY_VERIFY_WITH_TIMEOUT(streamer->isIdle(), 20000);
    }

    void liveStreamHasNoLength()
    {
        AudioStreamer streamer(m_tones->url("/stream/tone-1s.mp3?loop=1"));
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying(), 20000);
        QCOMPARE(streamer.duration(), 0.0);
        QVERIFY(streamer.bitRate() > 0);
        QSignalSpy seeked(&streamer, &AudioSource::seeked);
        streamer.seekToTime(30.0);
        QVERIFY(streamer.isPlaying());
        QCOMPARE(seeked.count(), 0);
        QVERIFY(streamer.progress() < 5.0);
        // It goes on past the end of the looped file.
        QTRY_VERIFY_WITH_TIMEOUT(streamer.progress() > 1.5, 20000);
        QVERIFY(streamer.isPlaying());
        streamer.stop();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
    }

    void resumesADroppedConnection()
    {
        // 320 kbit/s for 4 s is 160 kB: the first reply breaks at 100 kB, the resumed one carries the rest.
        AudioStreamer streamer(m_tones->url("/dense-4s.mp3?dropAfter=100000"));
        FailureReports failures;
        StateLog log(&streamer);
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
        QVERIFY(failures.reports.isEmpty());
        QVERIFY2(streamer.progress() > 3.8, qPrintable(QString::number(streamer.progress())));
        QCOMPARE(log.states, (QStringList{"waiting", "playing", "waiting", "idle"}));
    }

    // A server that asks for a password (nginx auth_basic): the stream signs in with the credentials in its URL,
    // or with those the user gave the sign-in for that server; the failure's log line shows neither.
    void streamSignsInToAServerThatAsks_data()
    {
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<QString>("signedInAs"); // the password given to the sign-in, if any
        QTest::addColumn<bool>("plays");
        QTest::addRow("credentials in the URL") << "ann:s3cret@" << "" << true;
        QTest::addRow("credentials of the sign-in") << "" << "s3cret" << true;
        QTest::addRow("wrong credentials in the URL") << "ann:wr0ng@" << "" << false;
        QTest::addRow("none") << "" << "" << false;
    }
    void streamSignsInToAServerThatAsks()
    {
        QFETCH(QString, userInfo);
        QFETCH(QString, signedInAs);
        QFETCH(bool, plays);
        if (StaticNginx::binary().isEmpty())
            QSKIP("nginx is not installed (scripts/install-deps installs it)");
        StaticNginx nginx;
        QVERIFY(nginx.start("ann", "s3cret"));
        QVERIFY(QFile::copy(QStringLiteral(AUDIO_FIXTURES_DIR) + "/tone-1s.mp3", nginx.root() + "/tone-1s.mp3"));
        SignIn signIn;
        signIn.setUsesSecretStore(false);
        SignIn::setShared(&signIn);
        if (!signedInAs.isEmpty()) {
            signIn.setPrompt([&](const SignIn::Question &, SignIn::Answer answer) {
                answer(SignIn::Credentials{QStringLiteral("ann"), signedInAs}, false);
            });
            bool answered = false;
            signIn.ask(QUrl(nginx.url("/")), QByteArray(), this, [&](bool ok) { answered = ok; });
            QTRY_VERIFY_WITH_TIMEOUT(answered, 5000);
        }
        AudioStreamer streamer(QUrl("http://" + userInfo + nginx.url("/tone-1s.mp3").mid(7)));
        streamer.setReadTimeout(2000);
        FailureReports failures;
        QSignalSpy ended(&streamer, &AudioSource::ended);
        if (!plays)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^(?!.*wr0ng)Stream http://127\\.0\\.0\\.1:\\d+/tone-1s\\.mp3 failed:[^@]*$"));
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
        SignIn::setShared(nullptr);
        QCOMPARE(ended.size(), plays ? 1 : 0);
        QCOMPARE(failures.reports.size(), plays ? 0 : 1);
    }

    void eachFailureIsReportedOnce_data()
    {
        QTest::addColumn<QString>("url"); // a path on the tone server, or a whole URL
        QTest::addRow("404") << "/tone-1s.mp3?status=404";
        QTest::addRow("500") << "/tone-1s.mp3?status=500";
        QTest::addRow("stall") << "/two-levels.mp3?stallAfter=20000";
        QTest::addRow("connection dropped every time") << "/dense-4s.mp3?dropAfter=20000";
        QTest::addRow("HTML page") << "/tone-1s.mp3?html=1";
        QTest::addRow("redirect to a local file") << "/tone-1s.mp3?redirect=file:///etc/passwd";
        QTest::addRow("text file") << "/notes.mp3";
        QTest::addRow("playlist naming a local file") << "/local.m3u8";
        QTest::addRow("file URL") << "file:///etc/passwd";
        QTest::addRow("data URL")
            << "data:audio/mpeg;base64,SUQzBAAAAAAAI1RTU0UAAAAPAAADTGF2ZjU5LjI3LjEwMAAAAAAAAAAAAAAA";
        QTest::addRow("nobody listening") << "http://127.0.0.1:1/x.mp3";
    }
    void eachFailureIsReportedOnce()
    {
        QFETCH(QString, url);
        AudioStreamer streamer(url.startsWith('/') ? m_tones->url(url) : QUrl(url));
        streamer.setReadTimeout(1000);
        FailureReports failures;
        StateLog log(&streamer);
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
        QCOMPARE(failures.reports.size(), 1);
        QCOMPARE(failures.reports.first().value("title").toString(), QString("File Error"));
        QCOMPARE(failures.reports.first().value("message").toString(),
                 QString("Unable to configure network read stream."));
        QCOMPARE(log.states.last(), QString("idle"));
        streamer.stop();
        QTest::qWait(200);
        QCOMPARE(failures.reports.size(), 1);
    }

    void stopsAtOnceDuringAStall()
    {
        AudioStreamer streamer(m_tones->url("/two-levels.mp3?stallAfter=8000"));
        // Far beyond the wait below: the stop, not the read giving up, ends it.
        streamer.setReadTimeout(120000);
        FailureReports failures;
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying(), 20000);
        streamer.stop();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
        QVERIFY(failures.reports.isEmpty());
    }

    void metersEachChannel()
    {
        // Left: a sine at half of full scale (-9 dB average power); right: at a tenth (-23 dB).
        AudioStreamer streamer(m_tones->url("/two-levels.mp3"));
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isPlaying() && streamer.progress() > 0.3, 20000);
        QCOMPARE(streamer.averagePowerForChannel(0), 0.0f); // metering is off
        streamer.setMeteringEnabled(true);
        QVERIFY(streamer.isMeteringEnabled());
        // The meter settles on each channel's level once it has measured a whole window of sound.
        const auto near = [&](int channel, double expected) {
            return std::abs(streamer.averagePowerForChannel(channel) - expected) < 0.03;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(near(0, 1.0 - 9.03 / 60) && near(1, 1.0 - 23.01 / 60),
                                  qPrintable(QStringLiteral("%1 %2").arg(streamer.averagePowerForChannel(0))
                                                 .arg(streamer.averagePowerForChannel(1))),
                                  20000);
        QCOMPARE(streamer.numberOfChannels(), 2);
        streamer.pause();
        QCOMPARE(streamer.averagePowerForChannel(0), 0.0f);
        streamer.stop();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
    }

    void receiverMayDestroyTheStreamerWhenIdle()
    {
        auto streamer = std::make_unique<AudioStreamer>(m_tones->url("/tone-1s.mp3?status=404"));
        connect(streamer.get(), &AudioStreamer::stateChanged, this, [&] {
            if (streamer && streamer->isIdle()) {
                streamer.reset();
            }
        });
        streamer->start();
        QTRY_VERIFY_WITH_TIMEOUT(!streamer, 20000);
    }
};

QTEST_MAIN(TestAudioStreamer)
#include "tst_audiostreamer.moc"
