/*
 * Translates between the bus's view of a player and RemoteControl. Reads go from a property getter
 * straight to RemoteControl, so the answer is the state at the moment of asking. Calls and the
 * written rate go the other way, into its dispatch functions. Times are converted here:
 * microseconds on the bus, seconds as doubles inside.
 */
#include "MprisAdaptors.h"

#include "RemoteControl.h"

#include <cmath>

MprisRootAdaptor::MprisRootAdaptor(QObject *parent, RemoteControl &control)
    : QDBusAbstractAdaptor(parent), m_control(control)
{
}

QString MprisRootAdaptor::identity() const
{
    return m_control.identity();
}

QString MprisRootAdaptor::desktopEntry() const
{
    return m_control.desktopEntry();
}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *parent, RemoteControl &control)
    : QDBusAbstractAdaptor(parent), m_control(control)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    // Stopped leaves the switch and shares the final return, which also answers for a value
    // outside the enumeration. With no default label, the compiler can warn when a new status is
    // not handled.
    switch (m_control.playbackStatus()) {
    case RemoteControl::PlaybackStatus::Playing:
        return QStringLiteral("Playing");
    case RemoteControl::PlaybackStatus::Paused:
        return QStringLiteral("Paused");
    case RemoteControl::PlaybackStatus::Stopped:
        break;
    }
    return QStringLiteral("Stopped");
}

namespace {
// Bus times are whole microseconds. Rounding rather than truncating keeps a value just below a
// whole number from losing one: 1.5 s gives 1500000. A negative time becomes 0.
qlonglong microseconds(double seconds)
{
    return qlonglong(std::llround(std::max(0.0, seconds) * 1e6));
}
} // namespace

QVariantMap MprisPlayerAdaptor::metadata() const
{
    const RemoteControl::NowPlaying item = m_control.nowPlaying();
    // An MPRIS track id must be an object path, and an empty string is not one, so an item without
    // an id gets the "no track" path. It is wrapped in QDBusObjectPath because a plain QString
    // would go out with the string type.
    const QString trackId = item.trackId.isEmpty() ? RemoteControl::noTrackId() : item.trackId;
    QVariantMap map{{QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackId))},
                    {QStringLiteral("xesam:title"), item.title}};
    // Optional fields are left out when unknown rather than sent empty. The artist goes out as a
    // list because the metadata format defines it as a list of strings, even for one name.
    if (!item.artist.isEmpty())
        map.insert(QStringLiteral("xesam:artist"), QStringList{item.artist});
    if (!item.album.isEmpty())
        map.insert(QStringLiteral("xesam:album"), item.album);
    // A length of 0 means unknown, as for a live stream, so no length is sent. 61.25 s is sent as
    // 61250000.
    if (item.length > 0)
        map.insert(QStringLiteral("mpris:length"), microseconds(item.length));
    if (item.artUrl.isValid())
        map.insert(QStringLiteral("mpris:artUrl"), item.artUrl.toString());
    if (item.url.isValid())
        map.insert(QStringLiteral("xesam:url"), item.url.toString());
    return map;
}

bool MprisPlayerAdaptor::canPlay() const
{
    return m_control.capabilities().canPlay;
}
bool MprisPlayerAdaptor::canPause() const
{
    return m_control.capabilities().canPause;
}
bool MprisPlayerAdaptor::canGoNext() const
{
    return m_control.capabilities().canGoNext;
}
bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_control.capabilities().canGoPrevious;
}
bool MprisPlayerAdaptor::canSeek() const
{
    return m_control.capabilities().canSeek;
}
double MprisPlayerAdaptor::rate() const
{
    return m_control.rate();
}
void MprisPlayerAdaptor::setRate(double rate)
{
    // A rate written on the bus is a request: rate() keeps returning the old value until
    // RemoteControl::setRate() is called.
    m_control.dispatchRate(rate);
}
double MprisPlayerAdaptor::minimumRate() const
{
    return m_control.minimumRate();
}
double MprisPlayerAdaptor::maximumRate() const
{
    return m_control.maximumRate();
}
qlonglong MprisPlayerAdaptor::position() const
{
    return microseconds(m_control.position());
}

void MprisPlayerAdaptor::Play()
{
    m_control.dispatch(RemoteControlEvent::Play);
}
void MprisPlayerAdaptor::Pause()
{
    m_control.dispatch(RemoteControlEvent::Pause);
}
void MprisPlayerAdaptor::PlayPause()
{
    m_control.dispatch(RemoteControlEvent::TogglePlayPause);
}
void MprisPlayerAdaptor::Stop()
{
    m_control.dispatch(RemoteControlEvent::Stop);
}
void MprisPlayerAdaptor::Next()
{
    m_control.dispatch(RemoteControlEvent::NextTrack);
}
void MprisPlayerAdaptor::Previous()
{
    m_control.dispatch(RemoteControlEvent::PreviousTrack);
}
void MprisPlayerAdaptor::Seek(qlonglong offset)
{
    // The offset is relative and may be negative: -5000000 is passed on as -5.0 seconds.
    m_control.dispatchSeek(double(offset) / 1e6);
}
void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &trackId, qlonglong position)
{
    // The position is absolute. The track id travels with it so that the receiver of the signal
    // can tell a request meant for an earlier track.
    m_control.dispatchSetPosition(trackId.path(), double(position) / 1e6);
}
