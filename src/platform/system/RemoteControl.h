#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>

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
// became first responder and has not resigned); with none, the call is dropped. Seek, SetPosition and a
// written Rate are signals for whoever owns what plays. Main thread only.
//
//   RemoteControl::shared().setIdentity("My Player"); RemoteControl::shared().setDesktopEntry("myplayer");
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

    // What the media controls show of the item playing. Lengths in seconds; 0 when unknown.
    struct NowPlaying
    {
        QString trackId; // a D-Bus object path; empty gives the "no track" path
        QString title;
        QString artist;
        QString album;
        double length = 0;
        QUrl artUrl;
        QUrl url;
        friend bool operator==(const NowPlaying &, const NowPlaying &) = default;
    };

    // Which calls the media controls may make.
    struct Capabilities
    {
        bool canPlay = false;
        bool canPause = false;
        bool canGoNext = false;
        bool canGoPrevious = false;
        bool canSeek = false;
        friend bool operator==(const Capabilities &, const Capabilities &) = default;
    };

    static RemoteControl &shared();
    static QString noTrackId();

    // Registers the player on the session bus (once); true when the media controls can reach it.
    bool beginReceivingRemoteControlEvents();
    bool isReceiving() const { return m_registered; }
    QString serviceName() const { return m_serviceName; }

    // The name the desktop shows for the player and the base name of its .desktop file.
    void setIdentity(const QString &identity) { m_identity = identity; }
    QString identity() const;
    void setDesktopEntry(const QString &entry) { m_desktopEntry = entry; }
    QString desktopEntry() const { return m_desktopEntry; }

    void becomeFirstResponder(RemoteControlReceiver *receiver);
    void resignFirstResponder(RemoteControlReceiver *receiver);
    RemoteControlReceiver *firstResponder() const;

    // What the media controls show.
    void setPlaybackStatus(PlaybackStatus status);
    PlaybackStatus playbackStatus() const { return m_status; }
    void setNowPlayingTitle(const QString &title);
    QString nowPlayingTitle() const { return m_nowPlaying.title; }
    void setNowPlaying(const NowPlaying &item);
    NowPlaying nowPlaying() const { return m_nowPlaying; }
    void setCapabilities(const Capabilities &capabilities);
    Capabilities capabilities() const { return m_capabilities; }
    void setRate(double rate);
    double rate() const { return m_rate; }
    void setRateRange(double minimum, double maximum);
    double minimumRate() const { return m_minimumRate; }
    double maximumRate() const { return m_maximumRate; }
    // Read whenever a client asks for the position (seconds).
    void setPositionSource(std::function<double()> source) { m_positionSource = std::move(source); }
    double position() const { return m_positionSource ? m_positionSource() : 0.0; }
    // Tells the media controls that the position jumped (a seek, a skip, a new start).
    void announceSeeked(double seconds);

    // Called by the bus adaptor for each incoming call.
    void dispatch(RemoteControlEvent event);
    void dispatchSeek(double offsetSeconds);
    void dispatchSetPosition(const QString &trackId, double seconds);
    void dispatchRate(double rate);

signals:
    void eventReceived(RemoteControlEvent event);
    void seekRequested(double offsetSeconds);
    void setPositionRequested(const QString &trackId, double seconds);
    void rateRequested(double rate);

private:
    RemoteControl();
    void announce(const QStringList &properties);

    QList<RemoteControlReceiver *> m_receivers;
    PlaybackStatus m_status = PlaybackStatus::Stopped;
    NowPlaying m_nowPlaying;
    Capabilities m_capabilities;
    double m_rate = 1.0;
    double m_minimumRate = 1.0;
    double m_maximumRate = 1.0;
    std::function<double()> m_positionSource;
    QString m_identity;
    QString m_desktopEntry;
    QString m_serviceName;
    bool m_registered = false;
    bool m_tried = false;
};
