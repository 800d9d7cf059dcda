#include "AudioTestSupport.h"

#include "SampleServer.h"
#include "platform/audio/AudioDevices.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/system/NotificationCenter.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"

// Everything audio without a sound server: the process points the sound client at a socket nobody listens on
// before anything connects. Then a server starts on that socket, goes away while a file plays, and comes back.
class TestAudioNoServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_server;

    // A server of this test's own on the socket the process points at, with one null sink, in folders of its
    // own (so that it does not meet the suite's server).
    bool startServer()
    {
        const QString runtime = m_dir.filePath("runtime");
        const QString home = m_dir.filePath("home");
        QDir().mkpath(runtime);
        QDir().mkpath(home);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime);
        environment.insert("HOME", home);
        // Off the session bus, where the suite's own server holds PulseAudio's name.
        environment.remove("DBUS_SESSION_BUS_ADDRESS");
        m_server.setProcessEnvironment(environment);
        m_server.setProcessChannelMode(QProcess::MergedChannels);
        m_server.setStandardOutputFile(m_dir.filePath("pulseaudio.log"), QIODevice::Append);
        // Idle for a while, it ends: should this test die, its server does not outlive it for long.
        m_server.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=20", "--use-pid-file=no",
                                      "--load=module-native-protocol-unix socket=" + m_dir.filePath("no-server") +
                                          " auth-anonymous=1",
                                      "--load=module-null-sink sink_name=later "
                                      "sink_properties=device.description=Later"});
        return m_server.waitForStarted(10000);
    }

    void stopServer()
    {
        m_server.kill();
        m_server.waitForFinished(10000);
        QFile::remove(m_dir.filePath("no-server"));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
        // The directory is new and nothing creates this socket, so connecting fails even on a
        // machine with a running sound server.
        qputenv("PULSE_SERVER", ("unix:" + m_dir.filePath("no-server")).toUtf8());
        qputenv("PULSE_CLIENTCONFIG",
                m_dir.filePath("none.conf").toUtf8()); // no autospawn from a user config
    }

    void sessionCannotActivate()
    {
        QString error;
        QVERIFY(!AudioSession::sharedInstance().setActive(true, &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!AudioSession::sharedInstance().isActive());
    }

    // Opening and measuring a file need no output device; only play() does, and its failure must
    // leave the position at 0.
    void filePlayerOpensButCannotPlay()
    {
        QString error;
        auto player = AudioFilePlayer::create(AudioTestSupport::fixture("tone-1s.mp3"), &error);
        QVERIFY2(player, qPrintable(error));
        QVERIFY(player->duration() > 0.9);
        QVERIFY(!player->play());
        QVERIFY(!player->isPlaying());
        QVERIFY(player->lastError().contains("No audio output"));
        QCOMPARE(player->currentTime(), 0.0);
    }

    void streamerReportsOneFailure()
    {
        SampleServer server(QStringLiteral(AUDIO_FIXTURES_DIR));
        QVERIFY(server.listen(0));
        AudioStreamer streamer(server.url("/tone-1s.mp3"));
        int reports = 0;
        connect(&NotificationCenter::defaultCenter(), &NotificationCenter::notificationPosted, this,
                [&](const QString &name) { reports += name == ASPresentAlertWithTitleNotification; });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("failed: No audio output device"));
        streamer.start();
        QTRY_VERIFY_WITH_TIMEOUT(streamer.isIdle(), 20000);
        QCOMPARE(reports, 1);
    }

    void serverThatComesGoesAndReturns()
    {
        AudioDevices &devices = AudioDevices::instance();
        QVERIFY(!devices.hasDefaultOutput());
        // Noticed without being asked again: the watch keeps trying while there is no server. (Counted here,
        // queued from the client library's thread, as the outputs hear of it.)
        int changes = 0;
        const QObject counter;
        connect(&devices, &AudioDevices::outputsChanged, &counter, [&changes] { ++changes; });
        QVERIFY(startServer());
        QTRY_VERIFY_WITH_TIMEOUT(changes > 0, 20000);
        QVERIFY(devices.hasDefaultOutput());
        QCOMPARE(devices.defaultOutputDescription(), QStringLiteral("Later"));

        QString error;
        auto player = AudioFilePlayer::create(AudioTestSupport::fixture("tone-245.5s-xing.mp3"), &error);
        QVERIFY2(player, qPrintable(error));
        QSignalSpy began(player.get(), &AudioFilePlayer::interruptionBegan);
        QSignalSpy ended(player.get(), &AudioFilePlayer::interruptionEnded);
        QVERIFY2(player->play(), qPrintable(player->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > 0.2, 20000);

        // The server dies while the file plays: an interruption, and no output until it is back.
        stopServer();
        QTRY_COMPARE_WITH_TIMEOUT(began.count(), 1, 20000);
        QVERIFY(!player->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(!devices.hasDefaultOutput(), 20000);
        const double heldAt = player->currentTime();

        QVERIFY(startServer());
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 20000);
        QVERIFY(devices.hasDefaultOutput());
        // Playing on from where it stopped, on the new server.
        QVERIFY2(player->play(), qPrintable(player->lastError()));
        QTRY_VERIFY_WITH_TIMEOUT(player->currentTime() > heldAt + 0.2, 20000);
        player->stop();
        player.reset();
        stopServer();
    }
};

QTEST_MAIN(TestAudioNoServer)
#include "tst_audionoserver.moc"
