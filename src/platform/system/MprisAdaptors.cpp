#include "MprisAdaptors.h"

#include "RemoteControl.h"

#include <QCoreApplication>

MprisRootAdaptor::MprisRootAdaptor(QObject *parent) : QDBusAbstractAdaptor(parent) {}

QString MprisRootAdaptor::identity() const
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Harkwell") : name;
}

MprisPlayerAdaptor::MprisPlayerAdaptor(QObject *parent, RemoteControl &control)
    : QDBusAbstractAdaptor(parent), m_control(control)
{
}

QString MprisPlayerAdaptor::playbackStatus() const
{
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

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return {{QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/track/current")))},
            {QStringLiteral("xesam:title"), m_control.nowPlayingTitle()}};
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
