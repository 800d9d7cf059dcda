#pragma once

#include "MediaChapter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

// What plays audio, whether a local file or an HTTP stream: one set of commands and one set of signals, so
// that whoever drives it needs neither its concrete type nor a timer of its own to follow it. Times are in
// seconds of the audio's own time (a faster rate does not change them). Main thread only.
//
// Every change is signalled: the state, the length once known, each seek (whoever asked for it), the end, a
// failure, and while playing the position every positionIntervalMs.
class AudioSource : public QObject
{
    Q_OBJECT
public:
    enum class State
    {
        Idle,    // nothing to play yet, or fully stopped
        Waiting, // connecting, buffering, or winding down
        Playing,
        Paused,
    };
    Q_ENUM(State)

    static constexpr int positionIntervalMs = 250;

    explicit AudioSource(QObject *parent = nullptr);
    ~AudioSource() override;

    virtual State playbackState() const = 0;
    // Starts, or resumes after a pause; false when it cannot play (no output to play into, nothing to play).
    virtual bool play() = 0;
    // Playing -> paused; nothing otherwise.
    virtual void pausePlayback() = 0;
    // Stops and releases the output.
    virtual void stop() = 0;
    // Nothing when the length is unknown and the source cannot seek without it.
    virtual void seek(double seconds) = 0;
    virtual double position() const = 0;
    // 0 while unknown, and for a stream without a length.
    virtual double duration() const = 0;
    // The chapters the file marks; empty until the source is open, and for one without any.
    virtual QList<MediaChapter> chapters() const { return {}; }

    // Speed with the pitch kept.
    virtual double rate() const = 0;
    virtual void setRate(double rate) = 0;
    // A gain on top of the volume (0.0 to 1.0), for fading out.
    virtual float fadeLevel() const = 0;
    virtual void setFadeLevel(float level) = 0;
    // Pauses shortened and a voice boost for quiet recordings, both off unless set; times stay in the audio's
    // own time.
    virtual void setSkipSilence(bool on) = 0;
    virtual void setVoiceBoost(bool on) = 0;
    // Seconds of the audio cut out as silence so far.
    virtual double silenceSkipped() const = 0;

signals:
    void stateChanged();
    void durationChanged(double seconds);
    // The chapters became known (a stream's once it has connected).
    void chaptersChanged();
    // While playing, every positionIntervalMs.
    void positionChanged(double seconds);
    // The position moved to seconds other than by playing on: a seek, a loop starting again, a reset to the
    // start at the end.
    void seeked(double seconds);
    // Played to its end.
    void ended();
    void failed(const QString &error);

protected:
    // Implementations call this whenever their state may have changed: the position ticks while playing.
    void updatePositionTicks();

private:
    QTimer m_positionTick;
};
