#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QDBusConnection;

// The events the system's media controls (media keys, the desktop's player widget) send to the application.
enum class RemoteControlEvent
{
    Play,
    Pause,
    TogglePlayPause,
    Stop,
    NextTrack,
    PreviousTrack,
};

// A screen that takes remote-control events. It must resign before it is destroyed.
class RemoteControlReceiver
{
public:
    virtual ~RemoteControlReceiver() = default;
    virtual void remoteControlReceivedWithEvent(RemoteControlEvent event) = 0;
};

// The application's presence in the system's media controls: an MPRIS 2 player on the session bus
// (org.mpris.MediaPlayer2.<application name>, object /org/mpris/MediaPlayer2). Each Play, Pause, PlayPause,
// Stop, Next and Previous call becomes one event for the current first receiver (the one that most recently
// became first responder and has not resigned); with none, the call is dropped. Main thread only.
//
//   RemoteControl::shared().beginReceivingRemoteControlEvents();
//   RemoteControl::shared().becomeFirstResponder(this);    // when the screen has appeared
//   ...remoteControlReceivedWithEvent(RemoteControlEvent::Play)...
//   RemoteControl::shared().resignFirstResponder(this);    // when it goes away
//
// Without a session bus it logs once and stays off; everything else keeps working.
class RemoteControl : public QObject
{
    Q_OBJECT
public:
    enum class PlaybackStatus
    {
        Stopped,
        Playing,
        Paused
    };

    static RemoteControl &shared();

    // Registers the player on the session bus (once); true when the media controls can reach it.
    bool beginReceivingRemoteControlEvents();
    bool isReceiving() const { return m_registered; }
    QString serviceName() const { return m_serviceName; }

    void becomeFirstResponder(RemoteControlReceiver *receiver);
    void resignFirstResponder(RemoteControlReceiver *receiver);
    RemoteControlReceiver *firstResponder() const;

    // What the media controls show.
    void setPlaybackStatus(PlaybackStatus status);
    PlaybackStatus playbackStatus() const { return m_status; }
    void setNowPlayingTitle(const QString &title);
    QString nowPlayingTitle() const { return m_title; }

    // Called by the bus adaptor for each incoming call.
    void dispatch(RemoteControlEvent event);

signals:
    void eventReceived(RemoteControlEvent event);

private:
    RemoteControl();
    void announce(const QStringList &properties);

    QList<RemoteControlReceiver *> m_receivers;
    PlaybackStatus m_status = PlaybackStatus::Stopped;
    QString m_title;
    QString m_serviceName;
    bool m_registered = false;
    bool m_tried = false;
};
