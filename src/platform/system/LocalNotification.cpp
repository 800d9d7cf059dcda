/*
 * Sends desktop notifications over the D-Bus session bus without waiting for the server. The name
 * and icon are process-wide state read at each send, so one sent before setApplicationIdentity
 * carries empty strings. A true result means only that the call was handed to the bus; the outcome
 * reaches done later, through the event loop.
 */
#include "LocalNotification.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QStringList>
#include <QVariantMap>

namespace {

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

bool LocalNotification::presentLocalNotificationNow(const LocalNotification &notification,
                                                    std::function<void(bool delivered)> done)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo().noquote() << "Local notification (no session bus):" << notification.alertBody;
        // Without a bus, done runs here, before the function returns.
        if (done)
            done(false);
        return false;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    QStringList actions;
    // Actions go as pairs of key and label: a label "Open" gives ["default", "Open"].
    if (!notification.alertAction.isEmpty())
        actions << QStringLiteral("default") << notification.alertAction;
    const Identity &sender = identity();
    // The id 0 asks for a new notification rather than replacing one, and -1 leaves the timeout to
    // the server. The casts fix the D-Bus argument types.
    call << sender.name << uint(0) << sender.iconName << sender.name << notification.alertBody << actions
         << QVariantMap() << int(-1);
    // A notification server that is slow or hung must not hold the interface up: the reply is only read
    // for the log.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    // Copied because the caller's notification may be gone when the reply arrives.
    const QString body = notification.alertBody;
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [body, done = std::move(done)](QDBusPendingCallWatcher *finished) {
                         const QDBusPendingReply<uint> reply = *finished;
                         if (reply.isError()) {
                             qInfo().noquote() << "Local notification (not delivered:"
                                               << reply.error().message() + "):" << body;
                         }
                         if (done)
                             done(!reply.isError());
                         // The watcher has no parent, so it must free itself, deferred because its
                         // own signal is still being delivered.
                         finished->deleteLater();
                     });
    return true;
}
