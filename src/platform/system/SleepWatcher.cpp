/*
 * Subscribes to logind's sleep signal and splits it into two Qt signals. The subscription is made
 * in the constructor, so nothing is watched until sharedInstance() is first called.
 */
#include "SleepWatcher.h"

#include <QDBusConnection>
#include <QDebug>

SleepWatcher::SleepWatcher()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        qInfo("No system bus: sleep and wake are not watched");
        return;
    }
    // The slot is named by text and must keep its bool parameter to match the signal's argument.
    m_watching =
        bus.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                    QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
                    SLOT(prepareForSleep(bool)));
}

SleepWatcher &SleepWatcher::sharedInstance()
{
    static SleepWatcher watcher;
    return watcher;
}

void SleepWatcher::prepareForSleep(bool sleeping)
{
    if (sleeping) {
        emit aboutToSleep();
    } else {
        emit wokeUp();
    }
}
