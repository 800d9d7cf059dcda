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
    // The same without waiting for the server's answer, for the interface thread: returns at once; when no
    // bus or no server takes the notification, the body goes to the log once the answer (or the time-out)
    // comes.
    static void postLocalNotification(const LocalNotification &notification);
};
