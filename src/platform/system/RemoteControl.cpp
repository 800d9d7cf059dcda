/*
 * Holds the player's published state and carries traffic both ways between it and the bus. A
 * setter stores the value and then calls announce(), which reads it back through
 * MprisPlayerAdaptor, so a change signal carries what a property read would return. Incoming calls
 * arrive in the dispatch functions, which pass them on and change no state. Nothing is sent before
 * registration succeeds, but state set earlier is kept for clients that read it later.
 */
#include "RemoteControl.h"

#include "MprisAdaptors.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDebug>
#include <QRegularExpression>
#include <cmath>

namespace {
const QString objectPath = QStringLiteral("/org/mpris/MediaPlayer2");
}

RemoteControl::RemoteControl()
{
    // Read once, so the application name must be set before the first call of shared(). Lowering
    // the case comes first because the pattern would turn capitals into underscores: "My Player"
    // becomes "my_player".
    QString name = QCoreApplication::applicationName().toLower();
    name.replace(QRegularExpression(QStringLiteral("[^a-z0-9_]")), QStringLiteral("_"));
    // A bus name element may not be empty or start with a digit.
    if (name.isEmpty() || name.front().isDigit()) {
        // "3D Radio" has become "3d_radio" by now and ends as "player_3d_radio".
        name.prepend(QStringLiteral("player_"));
    }
    // The process id keeps two running copies (or two tests) from taking each other's name.
    m_serviceName = QStringLiteral("org.mpris.MediaPlayer2.%1.instance%2")
                        .arg(name)
                        .arg(QCoreApplication::applicationPid());
    // Both become children of this object, which owns them. They must exist before registration,
    // because ExportAdaptors exports the adaptors found among the children.
    new MprisRootAdaptor(this, *this);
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
    // Set before the attempt, so a failure is final: later calls return false without trying or
    // logging again.
    m_tried = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo("No session bus: the system's media controls cannot reach this player");
        return false;
    }
    // The object goes first, so a client that notices the new name finds a player behind it. If
    // the object is refused, the name is not requested.
    if (!bus.registerObject(objectPath, this, QDBusConnection::ExportAdaptors) ||
        !bus.registerService(m_serviceName)) {
        qInfo().noquote() << "Media controls are off:" << bus.lastError().message();
        // If the name was refused the object is already exported, so it is taken back.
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
    // Removing first keeps each receiver in the list once and moves a returning one to the end.
    // With A and B listed, A again gives B, A; when A resigns, B receives the events once more.
    // The pointers are not owned.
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
    // Looked up after the signal, so a directly connected slot that changes the first responder
    // decides who gets this event. The signal itself goes out even when there is no receiver.
    if (RemoteControlReceiver *receiver = firstResponder()) {
        receiver->remoteControlReceivedWithEvent(event);
    }
}

void RemoteControl::setPlaybackStatus(PlaybackStatus status)
{
    if (status == m_status) {
        return;
    }
    // Stored before announcing, because announce() reads the value back through the adaptor. The
    // other setters depend on the same order.
    m_status = status;
    announce({QStringLiteral("PlaybackStatus")});
}

void RemoteControl::setNowPlayingTitle(const QString &title)
{
    // Works on a copy of the whole item, so the other fields stay and setNowPlaying() can compare
    // and announce as usual.
    NowPlaying item = m_nowPlaying;
    item.title = title;
    setNowPlaying(item);
}

QString RemoteControl::noTrackId()
{
    return QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");
}

QString RemoteControl::identity() const
{
    if (!m_identity.isEmpty()) {
        return m_identity;
    }
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Media player") : name;
}

void RemoteControl::setNowPlaying(const NowPlaying &item)
{
    if (item == m_nowPlaying) {
        return;
    }
    m_nowPlaying = item;
    announce({QStringLiteral("Metadata")});
}

void RemoteControl::setCapabilities(const Capabilities &capabilities)
{
    if (capabilities == m_capabilities) {
        return;
    }
    m_capabilities = capabilities;
    // All five are sent even when one flag has changed.
    announce({QStringLiteral("CanPlay"), QStringLiteral("CanPause"), QStringLiteral("CanGoNext"),
              QStringLiteral("CanGoPrevious"), QStringLiteral("CanSeek")});
}

void RemoteControl::setRate(double rate)
{
    if (rate == m_rate) {
        return;
    }
    // Does not emit rateRequested, so an owner that answers a request by calling this causes no
    // loop.
    m_rate = rate;
    announce({QStringLiteral("Rate")});
}

void RemoteControl::setRateRange(double minimum, double maximum)
{
    m_minimumRate = minimum;
    m_maximumRate = maximum;
    announce({QStringLiteral("MinimumRate"), QStringLiteral("MaximumRate")});
}

void RemoteControl::announceSeeked(double seconds)
{
    if (!m_registered) {
        return;
    }
    QDBusMessage signal =
        QDBusMessage::createSignal(objectPath, QStringLiteral("org.mpris.MediaPlayer2.Player"), QStringLiteral("Seeked"));
    // Microseconds again: a jump to 12.5 s is sent as 12500000.
    signal << qlonglong(std::llround(seconds * 1e6));
    QDBusConnection::sessionBus().send(signal);
}

void RemoteControl::dispatchSeek(double offsetSeconds)
{
    emit seekRequested(offsetSeconds);
}

void RemoteControl::dispatchSetPosition(const QString &trackId, double seconds)
{
    emit setPositionRequested(trackId, seconds);
}

void RemoteControl::dispatchRate(double rate)
{
    emit rateRequested(rate);
}

void RemoteControl::announce(const QStringList &properties)
{
    if (!m_registered) {
        return;
    }
    // Each name must be a property of MprisPlayerAdaptor, spelled exactly so, since the lookup is
    // by string. After setRate(1.25) the map holds Rate with 1.25.
    auto *player = findChild<MprisPlayerAdaptor *>();
    QVariantMap changed;
    for (const QString &property : properties) {
        changed.insert(property, player->property(property.toLatin1().constData()));
    }
    QDBusMessage signal = QDBusMessage::createSignal(
        objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("PropertiesChanged"));
    // The arguments are the interface, the changed values and the names of properties changed
    // without a value. The last list is empty because the values are sent along.
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}
