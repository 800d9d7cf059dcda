#include "LocalNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

namespace {

constexpr int replyTimeoutMs = 3000;

struct Identity
{
    QString name;
    QString iconName;
};

Identity &identity()
{
    static Identity value;
    return value;
}

} // namespace

void LocalNotification::setApplicationIdentity(const QString &name, const QString &iconName)
{
    identity() = {name, iconName};
}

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
    const Identity &sender = identity();
    call << sender.name << uint(0) << sender.iconName << sender.name << notification.alertBody << actions
         << QVariantMap() << int(-1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, replyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        qInfo().noquote() << "Local notification (not delivered:" << reply.errorMessage() + "):"
                          << notification.alertBody;
        return false;
    }
    return true;
}
