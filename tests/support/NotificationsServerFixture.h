#pragma once

#include <QList>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <memory>

class QObject;
class QThread;

// A notification server on the session bus: owns org.freedesktop.Notifications on a connection of its own,
// answers from its own thread (so a caller blocking on the main thread still gets its reply) and records
// every Notify call. Tests running in parallel share one bus: every test that uses this fixture, or posts
// notifications at all, takes the CTest resource lock "session-notifications"
// (set_tests_properties(<test> PROPERTIES RESOURCE_LOCK session-notifications)).
class NotificationsServerFixture
{
public:
    struct Call
    {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
    };

    NotificationsServerFixture();
    ~NotificationsServerFixture();
    NotificationsServerFixture(const NotificationsServerFixture &) = delete;
    NotificationsServerFixture &operator=(const NotificationsServerFixture &) = delete;

    // Connects to the session bus and takes the service name; false (with the reason) when either fails.
    bool start(QString *error = nullptr);
    // Gives the service name up again; also done on destruction.
    void stop();

    QList<Call> calls() const;
    int callCount() const;
    void clear();

    // Called by the server object on its thread.
    uint record(const Call &call);

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    QString m_connectionName;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_server;
};
