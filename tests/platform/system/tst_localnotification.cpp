/*
 * Posts notifications through LocalNotification and checks both what the server receives and what
 * the caller is told. The return value says whether the call could be sent, while the callback
 * brings the outcome later through the event loop. The tests cover a server that answers, none
 * that takes the call, one that holds its answer back, and no bus at all. For the last case the
 * program starts itself again as a child, and main() picks between posting one message and running
 * the tests.
 */
#include "platform/system/LocalNotification.h"

#include "NotificationsServerFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <optional>

namespace {

// Private switch between the test and its child process; main() looks for it before Qt Test parses
// the arguments.
const char *const postWithoutBus = "--post-without-bus";

} // namespace

class TestLocalNotification : public QObject
{
    Q_OBJECT

private slots:
    void deliversToTheNotificationServer_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QStringList>("actions");
        // The expected actions are a flat list of key and label pairs, so one action "Open"
        // becomes two strings, "default" and "Open". An empty action must give an empty list, not
        // a pair with an empty label.
        QTest::addRow("with an action") << "Stream failed: host not found"
                                        << "Open" << QStringList{"default", "Open"};
        QTest::addRow("without an action") << "Download finished"
                                           << "" << QStringList();
    }

    void deliversToTheNotificationServer()
    {
        QFETCH(QString, body);
        QFETCH(QString, action);
        QFETCH(QStringList, actions);
        NotificationsServerFixture server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        LocalNotification::setApplicationIdentity(QStringLiteral("Probe Player"), QStringLiteral("probe-player"));
        LocalNotification notification;
        notification.alertBody = body;
        notification.alertAction = action;
        // Three states are needed: empty while no answer has come, then true or false. A plain
        // bool couldn't tell a refusal from a callback that hasn't run.
        std::optional<bool> delivered;
        QVERIFY(LocalNotification::presentLocalNotificationNow(notification,
                                                               [&](bool taken) { delivered = taken; }));
        // The macro runs the event loop while it waits, which lets the callback arrive.
        QTRY_VERIFY(delivered.has_value());
        QVERIFY(*delivered);

        const auto calls = server.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].appName, QStringLiteral("Probe Player"));
        // The notification sets only a body and an action, so the summary has to come from the
        // application name given above.
        QCOMPARE(calls[0].summary, QStringLiteral("Probe Player"));
        QCOMPARE(calls[0].appIcon, QStringLiteral("probe-player"));
        QCOMPARE(calls[0].body, body);
        QCOMPARE(calls[0].actions, actions);
        // Zero asks the server for a new notification instead of replacing an earlier one.
        QCOMPARE(calls[0].replacesId, 0u);
    }

    void logsTheBodyWhenNoServerTakesIt()
    {
        LocalNotification notification;
        notification.alertBody = QStringLiteral("Nobody listens");
        notification.alertAction = QStringLiteral("Open");
        // Must be registered before posting. It also acts as a check: the test fails if no info
        // message ending in the body is logged.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("Nobody listens$")));
        std::optional<bool> delivered;
        QVERIFY(LocalNotification::presentLocalNotificationNow(notification,
                                                               [&](bool taken) { delivered = taken; }));
        QTRY_VERIFY(delivered.has_value());
        // The call was sent, so the post returned true, yet the callback reports false: the two
        // results are independent.
        QVERIFY(!*delivered);
    }

    // A server that takes the call and does not answer: the caller goes on at once, and hears of the
    // delivery when the answer comes. A caller that waited would give up first and report a failure.
    void aServerThatDoesNotAnswerHoldsNothingUp()
    {
        NotificationsServerFixture server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        // Replies are held before posting, so that no answer can slip through before the check
        // that none has come.
        server.holdReplies();

        LocalNotification notification;
        notification.alertBody = QStringLiteral("Stream failed");
        std::optional<bool> delivered;
        QVERIFY(LocalNotification::presentLocalNotificationNow(notification,
                                                               [&](bool taken) { delivered = taken; }));
        // Once the server has counted the call, an empty result shows that the callback waits for
        // the answer and not merely for the sending.
        QTRY_COMPARE(server.callCount(), 1);
        QVERIFY(!delivered.has_value());
        server.releaseReplies();
        QTRY_VERIFY(delivered.has_value());
        QVERIFY(*delivered);
    }

    void logsTheBodyWhenThereIsNoBus()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The dead address goes only into the child's environment, so the other tests keep their
        // own session bus.
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/harkwell-test-bus"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(postWithoutBus), QStringLiteral("Offline message")});
        QVERIFY(child.waitForFinished(20000));
        // The exit code means something only after a normal exit, so a crash is ruled out first.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0); // not delivered
        QVERIFY2(child.readAllStandardError().contains("Offline message"), "the body was not logged");
    }
};

int main(int argc, char **argv)
{
    // With exactly these arguments the program is the child: it posts the second one as the body
    // and exits without running a test.
    if (argc == 3 && qstrcmp(argv[1], postWithoutBus) == 0) {
        QCoreApplication app(argc, argv);
        LocalNotification notification;
        notification.alertBody = QString::fromLocal8Bit(argv[2]);
        notification.alertAction = QStringLiteral("Open");
        // A post that can't be sent returns false and gives exit code 0, which the parent expects;
        // one that was sent gives 1. No event loop is started here, so the body can't depend on
        // one to be logged.
        return LocalNotification::presentLocalNotificationNow(notification) ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    TestLocalNotification test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localnotification.moc"
