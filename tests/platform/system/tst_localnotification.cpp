#include "platform/system/LocalNotification.h"

#include "NotificationsServerFixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace {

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

        LocalNotification notification;
        notification.alertBody = body;
        notification.alertAction = action;
        QVERIFY(LocalNotification::presentLocalNotificationNow(notification));

        const auto calls = server.calls();
        QCOMPARE(calls.size(), 1);
        QCOMPARE(calls[0].appName, QStringLiteral("Harkwell"));
        QCOMPARE(calls[0].body, body);
        QCOMPARE(calls[0].actions, actions);
        QCOMPARE(calls[0].replacesId, 0u);
    }

    void postsWithoutWaitingForTheServer()
    {
        NotificationsServerFixture server;
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        LocalNotification notification;
        notification.alertBody = QStringLiteral("Stream failed while hidden");
        notification.alertAction = QStringLiteral("Open");
        LocalNotification::postLocalNotification(notification);
        // The call is on its way; the server has it once the event loop has carried it.
        QTRY_COMPARE_WITH_TIMEOUT(server.calls().size(), 1, 5000);
        const auto calls = server.calls();
        QCOMPARE(calls[0].appName, QStringLiteral("Harkwell"));
        QCOMPARE(calls[0].body, notification.alertBody);
        QCOMPARE(calls[0].actions, (QStringList{"default", "Open"}));
    }

    void postLogsTheBodyWhenNoServerTakesIt()
    {
        QStringList logged;
        static QStringList *sink = nullptr;
        sink = &logged;
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &message) { *sink << message; });
        LocalNotification notification;
        notification.alertBody = QStringLiteral("Nobody listens later");
        LocalNotification::postLocalNotification(notification);
        QTRY_VERIFY_WITH_TIMEOUT(!logged.filter(QStringLiteral("Nobody listens later")).isEmpty(), 5000);
        qInstallMessageHandler(previous);
        const QString line = logged.filter(QStringLiteral("Nobody listens later")).first();
        QVERIFY2(line.startsWith(QStringLiteral("Local notification (not delivered:")), qPrintable(line));
    }

    void logsTheBodyWhenNoServerTakesIt()
    {
        LocalNotification notification;
        notification.alertBody = QStringLiteral("Nobody listens");
        notification.alertAction = QStringLiteral("Open");
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("Nobody listens$")));
        QVERIFY(!LocalNotification::presentLocalNotificationNow(notification));
    }

    void logsTheBodyWhenThereIsNoBus()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                           QStringLiteral("unix:path=/nonexistent/harkwell-test-bus"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(postWithoutBus), QStringLiteral("Offline message")});
        QVERIFY(child.waitForFinished(20000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0); // not delivered
        QVERIFY2(child.readAllStandardError().contains("Offline message"), "the body was not logged");
    }
};

int main(int argc, char **argv)
{
    if (argc == 3 && qstrcmp(argv[1], postWithoutBus) == 0) {
        QCoreApplication app(argc, argv);
        LocalNotification notification;
        notification.alertBody = QString::fromLocal8Bit(argv[2]);
        notification.alertAction = QStringLiteral("Open");
        return LocalNotification::presentLocalNotificationNow(notification) ? 1 : 0;
    }
    QCoreApplication app(argc, argv);
    TestLocalNotification test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_localnotification.moc"
