#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class AudioFilePlayer;
class AudioStreamer;

// What a player screen does when the core (the media keys, the keyboard, the skip buttons, the sleep
// timer) asks it to act. Each screen carries these out under its own rules.
class PlaybackTransport
{
public:
    virtual ~PlaybackTransport() = default;
    virtual void transportPlay() = 0;
    virtual void transportPause() = 0;
    virtual void transportStop() = 0;
    virtual void transportNext() {}
    virtual void transportPrevious() {}
    // Seconds of the track, already clamped to 0 .. duration.
    virtual void transportSeek(double seconds) = 0;
};

// What plays, whichever of the four players plays it: the track with its book, the list it belongs to, the
// state, position, duration and rate, read from the real audio object the screen attached. The screens keep it
// current; the desktop's media controls, the keyboard, skipping, speed, the sleep timer and resuming work
// through it. Main thread only.
class PlaybackCore : public QObject
{
    Q_OBJECT
public:
    enum class Kind
    {
        None,
        LocalFile,   // one file, repeated
        LocalList,   // a playlist or a book's play-all list
        StreamBook,  // a catalogue book, track by track
        StreamTrack, // one catalogue track
    };
    Q_ENUM(Kind)
    enum class State
    {
        Stopped,
        Playing,
        Paused,
    };
    Q_ENUM(State)

    struct Track
    {
        QString bookTitle;
        QString title;
        QString author;
        QString album;
        QString coverName;
        QImage cover;
        QString lyrics;
        // A local file's path or a stream's address.
        QString url;
    };

    static constexpr double skipBackSeconds = 15;
    // With "Resume Playback" on, the place is written at least this often while something plays.
    static constexpr int saveIntervalMs = 4000;
    static constexpr double skipForwardSeconds = 30;

    static PlaybackCore &shared();
    explicit PlaybackCore(QObject *parent = nullptr);
    ~PlaybackCore() override;

    // A player screen takes the core when it opens and gives it back when it closes; the last one opened wins.
    void begin(PlaybackTransport *transport, Kind kind);
    void end(PlaybackTransport *transport);
    PlaybackTransport *transport() const { return m_transport; }
    Kind kind() const { return m_kind; }
    bool isLocal() const { return m_kind == Kind::LocalFile || m_kind == Kind::LocalList; }
    bool isStream() const { return m_kind == Kind::StreamBook || m_kind == Kind::StreamTrack; }

    void setTrack(const Track &track);
    Track track() const { return m_track; }
    // The titles of the list the track belongs to and the current index; empty for a single track.
    void setList(const QStringList &titles, int index);
    QStringList list() const { return m_list; }
    int currentIndex() const { return m_index; }

    // The audio object that plays now (or none). The core reads state, position and duration from it.
    void attach(AudioFilePlayer *player);
    void attach(AudioStreamer *streamer);
    void detach();
    bool hasAudio() const;
    // Reads the attached object again; screens call it after they changed the audio.
    void refresh();

    State state() const { return m_state; }
    double position() const;
    double duration() const;
    // The chosen speed, kept in the user defaults for every player.
    double rate() const { return m_rate; }
    void setRate(double rate);
    // The speeds offered, slowest first.
    static const QList<double> &speeds();
    // A live stream (no length) plays as it comes.
    bool canChangeRate() const;
    // The speed the audio plays at now.
    double effectiveRate() const { return canChangeRate() ? m_rate : 1.0; }
    // Writes where the track is now, when "Resume Playback" is on.
    void savePosition();
    // A track's position jumped (seek, skip, a new start); announced as a seek.
    void notifySeeked();

    // Commands, carried out by the screen that plays.
    void play();
    void pause();
    void togglePlayPause();
    void stop();
    void next();
    void previous();
    // Seconds of the track; clamped to 0 .. duration. Nothing when the duration is unknown.
    void seek(double seconds);
    // A relative move; past the end counts as reaching the end (the screen's own end rule applies).
    void skip(double seconds);
    bool canSkip() const;

    // The sleep timer: counts down while playing, fades out over its last fadeSeconds, then pauses a local
    // player or stops a stream. Counted in the listener's time, so the speed does not change it.
    static constexpr double fadeSeconds = 10;
    // Minutes offered; endOfTrack stops at the end of the current track.
    static constexpr int endOfTrack = -1;
    static const QList<int> &sleepChoices();
    // 0 switches it off.
    void setSleepTimer(int minutes);
    void startSleepTimer(double seconds);
    int sleepChoice() const { return m_sleepChoice; }
    bool isSleepTimerOn() const { return m_sleepChoice != 0; }
    // Seconds until it stops the audio; for the end of a track, what is left of it at the current speed.
    double sleepTimeLeft() const;

signals:
    void sleepTimerChanged();
    // About every 0.25 s while the timer runs.
    void sleepTimeLeftChanged();
    void sleepTimerFired();
    void trackChanged();
    void listChanged();
    void stateChanged();
    void durationChanged();
    void rateChanged();
    void seeked(double seconds);
    // A player took or gave back the core.
    void transportChanged();
    // An audio object was attached or detached.
    void audioChanged();

private:
    void startPolling();
    void applyRate();
    void sleepTick();
    void restorePosition();
    void setFade(float level);
    void updateState();

    PlaybackTransport *m_transport = nullptr;
    Kind m_kind = Kind::None;
    Track m_track;
    QStringList m_list;
    int m_index = -1;
    QPointer<AudioFilePlayer> m_filePlayer;
    QPointer<AudioStreamer> m_streamer;
    State m_state = State::Stopped;
    double m_duration = 0;
    double m_rate = 1.0;
    double m_appliedRate = 1.0;
    double m_lastPosition = 0;
    QElapsedTimer m_sinceLastPoll;
    QTimer m_poll;
    int m_sleepChoice = 0;
    double m_sleepLeft = 0;
    double m_lastTrackLeft = -1;
    QElapsedTimer m_sleepClock;
    QTimer m_sleepTimer;
    float m_fade = 1.0f;
    QTimer m_saveTimer;
    bool m_restorePending = false;
    bool m_reachedEnd = false;
};
