#include "LocalNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr int replyTimeoutMs = 3000;

} // namespace

bool LocalNotification::presentLocalNotificationNow(const LocalNotification &notification)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo().noquote() << "Local notification (no session bus):" << notification.alertBody;
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QStringList actions;
    if (!notification.alertAction.isEmpty())
        actions << QStringLiteral("default") << notification.alertAction;
    const QString appName = QStringLiteral("Harkwell");
    call << appName << uint(0) << QStringLiteral("harkwell") << appName << notification.alertBody << actions
         << QVariantMap() << int(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qInfo().noquote() << "Local notification (not delivered:" << reply.errorMessage() + "):"
                          << notification.alertBody;
        return false;
    }
    return true;
}
