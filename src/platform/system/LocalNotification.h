#pragma once

#include <QString>

// A notification shown at once by the desktop's notification server (org.freedesktop.Notifications on the
// session bus).
class LocalNotification
{
public:
    QString alertBody;
    // Label of the notification's default action; no action when empty.
    QString alertAction;

    // Posts the notification; false when there is no session bus or no server took it, in which case the body
    // goes to the log so the message is not lost.
    static bool presentLocalNotificationNow(const LocalNotification &notification);

    // The sender the notification server shows: the application's name and its icon name (a theme icon), set
    // once by the application. Both empty until then.
    static void setApplicationIdentity(const QString &name, const QString &iconName);
};
