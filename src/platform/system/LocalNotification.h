#pragma once

#include <QString>
#include <functional>

// A notification shown at once by the desktop's notification server (org.freedesktop.Notifications on the
// session bus).
class LocalNotification
{
public:
    QString alertBody;
    // Label of the notification's default action; no action when empty.
    QString alertAction;

    // Sends the notification without waiting for the server's answer; false when there is no session bus.
    // When no server takes it the body goes to the log, so the message is not lost. `done`, when given, hears
    // on the calling thread's event loop whether the server took it.
    static bool presentLocalNotificationNow(const LocalNotification &notification,
                                            std::function<void(bool delivered)> done = {});

    // The sender the notification server shows: the application's name and its icon name (a theme icon), set
    // once by the application. Both empty until then.
    static void setApplicationIdentity(const QString &name, const QString &iconName);
};
