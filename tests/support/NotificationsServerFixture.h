#pragma once

#include <QDBusMessage>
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

    // While held, Notify calls are recorded but not answered, as a hung server does; release answers them.
    void holdReplies();
    void releaseReplies();

    QList<Call> calls() const;
    int callCount() const;
    void clear();

    // Called by the server object on its thread. False when the reply is to be held back; `held` is then
    // answered by releaseReplies().
    bool record(const Call &call, uint *id);
    void keepUnanswered(const QDBusMessage &held);

private:
    mutable QMutex m_mutex;
    QList<Call> m_calls;
    bool m_holding = false;
    QList<QDBusMessage> m_held;
    QString m_connectionName;
    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_server;
};
