/*
 * Relays posts as a signal and stores nothing, so later observers miss earlier posts.
 */
#include "NotificationCenter.h"

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString &name, const QVariantMap &userInfo)
{
    emit notificationPosted(name, userInfo);
}
