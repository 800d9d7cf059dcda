#pragma once

#include "PlaybackCore.h"
#include "platform/system/RemoteControl.h"

#include <QObject>
#include <QString>

// Shows what the playback core plays in the desktop's media controls (MPRIS 2) and hands their calls back to
// the core, allowing only what the playing screen accepts: play, pause, stop, next and previous as the first
// responder screen passes them on, seek, position and rate as the media controls send them. Registered once
// at start-up.
class MediaKeyService : public QObject
{
    Q_OBJECT
public:
    // The media controls show the service made last; one made earlier stops speaking for the player.
    explicit MediaKeyService(PlaybackCore &core, QObject *parent = nullptr);
    ~MediaKeyService() override;

    // Registers on the session bus under the given name and desktop file; true when reachable.
    bool start(const QString &identity, const QString &desktopEntry);

    // The "Media Keys in All Players" switch: every player takes the transport calls, not only the streams.
    static bool mediaKeysInAllPlayers();
    // What the current player accepts from the media controls.
    static bool acceptsTransport(const PlaybackCore &core);
    static bool acceptsNextPrevious(const PlaybackCore &core);
    static bool acceptsSeek(const PlaybackCore &core);

    // Pushes the core's state to the media controls now.
    void update();

    // A remote-control event that the screen holding the core received as first responder.
    void handleEvent(RemoteControlEvent event);

private:
    void updateMetadata();
    void handleSeek(double offset);
    void handleSetPosition(const QString &trackId, double seconds);
    void handleRate(double rate);
    QString coverFile(const PlaybackCore::Track &track) const;

    PlaybackCore &m_core;
    quint64 m_trackNumber = 0;
    QString m_trackId;
    QString m_trackKey;
};
