#pragma once

#include <QString>

class AudioFilePlayer;

// What a local player tells its owner. Calls arrive on the main thread from the event loop, never from inside
// one of the player's own functions, so a delegate may destroy the player it is told about.
class AudioFilePlayerDelegate
{
public:
    virtual ~AudioFilePlayerDelegate() = default;

    // The last loop reached its end (successfully), or playback stopped on a decode failure (not
    // successfully).
    virtual void audioPlayerDidFinishPlaying(AudioFilePlayer *player, bool successfully)
    {
        Q_UNUSED(player);
        Q_UNUSED(successfully);
    }
    virtual void audioPlayerDecodeErrorDidOccur(AudioFilePlayer *player, const QString &error)
    {
        Q_UNUSED(player);
        Q_UNUSED(error);
    }
    // Playback was paused because the output went away or the system is going to sleep.
    virtual void audioPlayerBeginInterruption(AudioFilePlayer *player) { Q_UNUSED(player); }
    // The output is back or the system woke up; playback stays paused until the owner plays again.
    virtual void audioPlayerEndInterruption(AudioFilePlayer *player) { Q_UNUSED(player); }
};
