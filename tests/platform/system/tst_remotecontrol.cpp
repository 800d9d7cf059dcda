/*
 * Runs the player's media control service on a private dbus-daemon and calls it over a second
 * connection named "controls". The daemon's address has to be in the environment before
 * RemoteControl begins receiving, so initTestCase sets up everything in a fixed order. A call goes
 * out through callPlayer and is answered from this same thread, which is why the tests wait by
 * running the event loop. Status and title take the opposite way: they are set on RemoteControl
 * and read back over the bus.
 */
#include "platform/system/RemoteControl.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QProcess>
#include "TestMain.h"

namespace {
// Keeps events in order of arrival, so comparing the whole list also catches a call delivered
// twice.
struct Receiver : RemoteControlReceiver
{
    QList<RemoteControlEvent> events;
    void remoteControlReceivedWithEvent(RemoteControlEvent event) override { events << event; }
};
} // namespace

// The enum is a column type of the test table, whose cells are stored by metatype.
Q_DECLARE_METATYPE(RemoteControlEvent)

// The player on a session bus of its own, called as the desktop's media controls call it.
class TestRemoteControl : public QObject
{
    Q_OBJECT

    QProcess m_bus;
    // The address as the daemon printed it, used both for the environment and for the "controls"
    // connection.
    QString m_address;

    // Plain asynchronous calls: a QDBusInterface would introspect the player synchronously, and the player
    // answers from this very thread.
    QDBusPendingCall callPlayer(const QString &interface, const QString &method,
                                const QVariantList &arguments = {})
    {
        QDBusMessage message = QDBusMessage::createMethodCall(RemoteControl::shared().serviceName(),
                                                              "/org/mpris/MediaPlayer2", interface, method);
        message.setArguments(arguments);
        // Giving only a name looks up the connection opened in initTestCase; it does not open a
        // new one.
        return QDBusConnection(QStringLiteral("controls")).asyncCall(message);
    }

    // Reads a player property as a desktop client would. A call that fails or does not finish
    // within 20 seconds gives an invalid QVariant, whose string is empty, so the caller's
    // comparison fails.
    QVariant property(const QString &name)
    {
        QDBusPendingCall call =
            callPlayer("org.freedesktop.DBus.Properties", "Get", {"org.mpris.MediaPlayer2.Player", name});
        // The player answers from this thread's event loop: wait without blocking it.
        (void)QTest::qWaitFor([&] { return call.isFinished(); }, 20000);
        QDBusReply<QVariant> reply = call.reply();
        return reply.value();
    }

private slots:
    void initTestCase()
    {
        // With --nofork the daemon stays the direct child of m_bus, so killing that process ends
        // the bus. With --print-address it writes its address to standard output, where the lines
        // below pick it up.
        m_bus.start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        QVERIFY(m_bus.waitForStarted(30000));
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.canReadLine(), 20000);
        m_address = QString::fromUtf8(m_bus.readLine()).trimmed();
        QVERIFY(!m_address.isEmpty());
        // The call below takes no address, so the variable must name the private bus before it
        // runs.
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
        QVERIFY(RemoteControl::shared().beginReceivingRemoteControlEvents());
        QVERIFY(QDBusConnection::connectToBus(m_address, QStringLiteral("controls")).isConnected());
    }

    void cleanupTestCase()
    {
        // The connection is dropped while the daemon still runs. The wait after kill lets the
        // process end before m_bus is destroyed.
        QDBusConnection::disconnectFromBus(QStringLiteral("controls"));
        m_bus.kill();
        m_bus.waitForFinished(3000);
    }

    void callsReachTheFirstReceiver_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<RemoteControlEvent>("event");
        QTest::addRow("Play") << "Play" << RemoteControlEvent::Play;
        QTest::addRow("Pause") << "Pause" << RemoteControlEvent::Pause;
        QTest::addRow("PlayPause") << "PlayPause" << RemoteControlEvent::TogglePlayPause;
        QTest::addRow("Stop") << "Stop" << RemoteControlEvent::Stop;
        QTest::addRow("Next") << "Next" << RemoteControlEvent::NextTrack;
        QTest::addRow("Previous") << "Previous" << RemoteControlEvent::PreviousTrack;
    }
    void callsReachTheFirstReceiver()
    {
        QFETCH(QString, method);
        QFETCH(RemoteControlEvent, event);
        Receiver earlier;
        Receiver first;
        RemoteControl::shared().becomeFirstResponder(&earlier);
        // The receiver registered last is served first, so the order of these two lines decides
        // which one must get the event.
        RemoteControl::shared().becomeFirstResponder(&first);
        QDBusPendingCall call = callPlayer("org.mpris.MediaPlayer2.Player", method);
        QDBusPendingCallWatcher watcher(call);
        QTRY_VERIFY_WITH_TIMEOUT(watcher.isFinished(), 20000);
        QVERIFY2(!call.isError(), qPrintable(call.error().message()));
        QCOMPARE(first.events, QList<RemoteControlEvent>{event});
        QVERIFY(earlier.events.isEmpty());

        // Once the first receiver resigns, the one before it takes the calls again.
        RemoteControl::shared().resignFirstResponder(&first);
        QDBusPendingCall again = callPlayer("org.mpris.MediaPlayer2.Player", method);
        QDBusPendingCallWatcher againWatcher(again);
        QTRY_VERIFY_WITH_TIMEOUT(againWatcher.isFinished(), 20000);
        QCOMPARE(earlier.events, QList<RemoteControlEvent>{event});
        // Still one event from the first round: the second call went to the earlier receiver
        // alone.
        QCOMPARE(first.events.size(), 1);
        // Both receivers are locals of this function, so both have to resign before it ends; the
        // check below shows that none is left registered.
        RemoteControl::shared().resignFirstResponder(&earlier);
        QCOMPARE(RemoteControl::shared().firstResponder(), nullptr);
    }

    void showsStatusAndTitle()
    {
        RemoteControl::shared().setPlaybackStatus(RemoteControl::PlaybackStatus::Playing);
        RemoteControl::shared().setNowPlayingTitle("Down the Hill");
        QCOMPARE(property("PlaybackStatus").toString(), QString("Playing"));
        RemoteControl::shared().setPlaybackStatus(RemoteControl::PlaybackStatus::Paused);
        QCOMPARE(property("PlaybackStatus").toString(), QString("Paused"));
        // The metadata arrives as a dictionary inside a variant, which Qt leaves packed in a
        // QDBusArgument until it is streamed into a map.
        const QDBusArgument metadata = property("Metadata").value<QDBusArgument>();
        QVariantMap map;
        metadata >> map;
        QCOMPARE(map.value("xesam:title").toString(), QString("Down the Hill"));
    }
};

QTEST_MAIN(TestRemoteControl)
#include "tst_remotecontrol.moc"
