#include "LocalNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr int replyTimeoutMs = 3000;

QDBusMessage notifyCall(const LocalNotification &notification);

} // namespace

bool LocalNotification::presentLocalNotificationNow(const LocalNotification &notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo().noquote() << "Local notification (no session bus):" << notification.alertBody;
        return false;
    }
    const QDBusMessage reply = bus.call(notifyCall(notification), QDBus::Block, replyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qInfo().noquote() << "Local notification (not delivered:" << reply.errorMessage() + "):"
                          << notification.alertBody;
        return false;
    }
    return true;
}

void LocalNotification::postLocalNotification(const LocalNotification &notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo().noquote() << "Local notification (no session bus):" << notification.alertBody;
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(notifyCall(notification), replyTimeoutMs));
    const QString body = notification.alertBody;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [body](QDBusPendingCallWatcher *w) {
        if (w->isError()) {
            qInfo().noquote() << "Local notification (not delivered:" << w->error().message() + "):" << body;
        }
        w->deleteLater();
    });
}

namespace {

QDBusMessage notifyCall(const LocalNotification &notification)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QStringList actions;
    if (!notification.alertAction.isEmpty())
        actions << QStringLiteral("default") << notification.alertAction;
    const QString appName = QStringLiteral("Harkwell");
    call << appName << uint(0) << QStringLiteral("harkwell") << appName << notification.alertBody << actions
         << QVariantMap() << int(-1);
    return call;
}

} // namespace
