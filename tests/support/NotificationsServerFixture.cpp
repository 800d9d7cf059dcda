/*
 * Serves org.freedesktop.Notifications on a bus connection of its own, so that tests can look at
 * what was posted. The bus object lives in a worker thread and passes each Notify to record, which
 * stores it under m_mutex and tells whether to answer; unanswered messages wait in m_held until
 * releaseReplies. stop takes down the connection, thread and object and drops held messages, but
 * recorded calls stay until clear.
 */
#include "NotificationsServerFixture.h"

#include <QAtomicInt>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusError>
#include <QObject>
#include <QThread>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");

// Qt keeps bus connections by name for the whole process, so each start takes a new number:
// notifications-fixture-0, then -1.
QAtomicInt connectionCounter;

} // namespace

// The D-Bus face of the fixture: org.freedesktop.Notifications as desktop notification servers offer it.
class NotificationsServerObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit NotificationsServerObject(NotificationsServerFixture *fixture) : m_fixture(fixture) {}

public slots:
    uint Notify(const QString &appName, uint replacesId, const QString &appIcon, const QString &summary,
                const QString &body, const QStringList &actions, const QVariantMap &hints, int expireTimeout)
    {
        uint id = 0;
        if (!m_fixture->record({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout},
                               &id)) {
            // Keeps QtDBus from sending the returned id as the reply. The message has to be saved
            // here, as message() is valid only while the slot runs.
            setDelayedReply(true);
            m_fixture->keepUnanswered(message());
        }
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("actions"), QStringLiteral("body")}; }
    // The return value is the first output on the bus, and the non-const references follow as
    // further outputs in this order.
    QString GetServerInformation(QString &vendor, QString &version, QString &specVersion)
    {
        vendor = QStringLiteral("tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("notifications-fixture");
    }
    void CloseNotification(uint) {}

private:
    NotificationsServerFixture *m_fixture;
};

NotificationsServerFixture::NotificationsServerFixture() = default;

NotificationsServerFixture::~NotificationsServerFixture()
{
    stop();
}

bool NotificationsServerFixture::start(QString *error)
{
    stop();
    m_connectionName =
        QStringLiteral("notifications-fixture-%1").arg(connectionCounter.fetchAndAddRelaxed(1));
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, m_connectionName);
    // Failures after this point go through stop, so a failed start leaves no half-built server
    // behind. The reason is put together before stop closes the connection.
    auto fail = [&](const QString &reason) {
        if (error)
            *error = reason;
        stop();
        return false;
    };
    if (!bus.isConnected())
        return fail(QStringLiteral("no session bus: ") + bus.lastError().message());
    m_thread = std::make_unique<QThread>();
    m_thread->setObjectName(QStringLiteral("notifications-fixture"));
    m_server = std::make_unique<NotificationsServerObject>(this);
    // QtDBus runs slots in the thread the object lives in, so the move comes before the
    // registration. The object has no parent, which moveToThread requires.
    m_server->moveToThread(m_thread.get());
    m_thread->start();
    if (!bus.registerObject(objectPath, m_server.get(), QDBusConnection::ExportAllSlots))
        return fail(QStringLiteral("cannot register the object: ") + bus.lastError().message());
    // The name is taken last, so a client that finds the service also finds the object.
    if (!bus.registerService(serviceName))
        return fail(QStringLiteral("cannot own %1: %2").arg(serviceName, bus.lastError().message()));
    return true;
}

void NotificationsServerFixture::stop()
{
    if (!m_connectionName.isEmpty()) {
        QDBusConnection bus(m_connectionName);
        if (bus.isConnected()) {
            // Name and object are withdrawn while the thread still runs, then the thread is ended.
            bus.unregisterService(serviceName);
            bus.unregisterObject(objectPath);
        }
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
    }
    // With its thread finished no slot can be running, so the object can be deleted from here.
    m_server.reset();
    m_thread.reset();
    QMutexLocker lock(&m_mutex);
    m_holding = false;
    m_held.clear();
}

QList<NotificationsServerFixture::Call> NotificationsServerFixture::calls() const
{
    QMutexLocker lock(&m_mutex);
    return m_calls;
}

int NotificationsServerFixture::callCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_calls.size());
}

void NotificationsServerFixture::clear()
{
    QMutexLocker lock(&m_mutex);
    m_calls.clear();
}

bool NotificationsServerFixture::record(const Call &call, uint *id)
{
    QMutexLocker lock(&m_mutex);
    // The new size is the id: 1 for the first call, so it is not 0, which D-Bus clients take as no
    // notification. Numbering restarts after clear().
    m_calls.append(call);
    *id = uint(m_calls.size());
    return !m_holding;
}

void NotificationsServerFixture::keepUnanswered(const QDBusMessage &held)
{
    QMutexLocker lock(&m_mutex);
    m_held.append(held);
}

void NotificationsServerFixture::holdReplies()
{
    QMutexLocker lock(&m_mutex);
    m_holding = true;
}

void NotificationsServerFixture::releaseReplies()
{
    // The messages are swapped out under the lock and answered outside it, so sending does not
    // block record.
    QList<QDBusMessage> held;
    {
        QMutexLocker lock(&m_mutex);
        m_holding = false;
        held.swap(m_held);
    }
    QDBusConnection bus(m_connectionName);
    for (int i = 0; i < held.size(); ++i)
        bus.send(held.at(i).createReply(QVariant::fromValue(uint(i + 1))));
}

#include "NotificationsServerFixture.moc"
