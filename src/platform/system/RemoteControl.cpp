#include "RemoteControl.h"

#include "MprisAdaptors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QRegularExpression>

namespace {
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
}

RemoteControl::RemoteControl()
{
    QString name = QCoreApplication::applicationName().toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    if (name.isEmpty() || name.front().isDigit()) {
        name.prepend(QStringLiteral("harkwell_"));
    }
    // The process id keeps two running copies (or two tests) from taking each other's name.
    m_serviceName = QStringLiteral("org.mpris.MediaPlayer2.%1.instance%2")
                        .arg(name)
                        .arg(QCoreApplication::applicationPid());
    new MprisRootAdaptor(this);
    new MprisPlayerAdaptor(this, *this);
}

RemoteControl &RemoteControl::shared()
{
    static RemoteControl control;
    return control;
}

bool RemoteControl::beginReceivingRemoteControlEvents()
{
    if (m_tried) {
        return m_registered;
    }
    m_tried = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo("No session bus: the system's media controls cannot reach this player");
        return false;
    }
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors) ||
        !bus.registerService(m_serviceName)) {
        qInfo().noquote() << "Media controls are off:" << bus.lastError().message();
        bus.unregisterObject(objectPath);
        return false;
    }
    m_registered = true;
    return true;
}

void RemoteControl::becomeFirstResponder(RemoteControlReceiver *receiver)
{
    if (!receiver) {
        return;
    }
    m_receivers.removeAll(receiver);
    m_receivers.append(receiver);
}

void RemoteControl::resignFirstResponder(RemoteControlReceiver *receiver)
{
    m_receivers.removeAll(receiver);
}

RemoteControlReceiver *RemoteControl::firstResponder() const
{
    return m_receivers.isEmpty() ? nullptr : m_receivers.last();
}

void RemoteControl::dispatch(RemoteControlEvent event)
{
    emit eventReceived(event);
    if (RemoteControlReceiver *receiver = firstResponder()) {
        receiver->remoteControlReceivedWithEvent(event);
    }
}

void RemoteControl::setPlaybackStatus(PlaybackStatus status)
{
    if (status == m_status) {
        return;
    }
    m_status = status;
    announce({QStringLiteral("PlaybackStatus")});
}

void RemoteControl::setNowPlayingTitle(const QString &title)
{
    if (title == m_title) {
        return;
    }
    m_title = title;
    announce({QStringLiteral("Metadata")});
}

void RemoteControl::announce(const QStringList &properties)
{
    if (!m_registered) {
        return;
    }
    auto *player = findChild<MprisPlayerAdaptor *>();
    QVariantMap changed;
    for (const QString &property : properties) {
        changed.insert(property, player->property(property.toLatin1().constData()));
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}
