#include "AudioTestSupport.h"

#include "SampleServer.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/system/NotificationCenter.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"

// Everything audio without a sound server: the process points the sound client at a socket nobody listens on
// before anything connects.
class TestAudioNoServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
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
};

QTEST_MAIN(TestAudioNoServer)
#include "tst_audionoserver.moc"
