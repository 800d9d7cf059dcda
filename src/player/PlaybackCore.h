#pragma once

#include "ChapterList.h"
#include "app/SettingKeys.h"
#include "platform/audio/AudioSource.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

// What plays, whichever of the four players plays it: the track with its book, the list it belongs to, the
// audio source that plays it, and its state, position, duration and rate as the source reports them. The
// player screen that holds the core hands it its source and sends it the listener's intents; the core carries
// out play, pause, stop and seeks on the source itself and leaves the rest of a screen's rules (moving in its
// list, starting a stream it has none for) to the screen through its signals. The desktop's media controls,
// the keyboard, skipping, speed, the sleep timer and resuming all work through it. Main thread only.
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
        // What the catalogue says of the file's chapters; the file's own, once open, take their place.
        ChapterList chapters;
    };

    // The skip lengths' defaults.
    static constexpr double skipBackSeconds = SettingKeys::defaultSkipBackSeconds;
    // With "Resume Playback" on, the place is written at least this often while something plays.
    static constexpr int saveIntervalMs = 4000;
    static constexpr double skipForwardSeconds = SettingKeys::defaultSkipForwardSeconds;
    // The skip lengths offered in the settings, shortest first, and the ones chosen there.
    static const QList<int> &skipBackChoices();
    static const QList<int> &skipForwardChoices();
    static int skipBackLength();
    static int skipForwardLength();

    explicit PlaybackCore(QObject *parent = nullptr);
    ~PlaybackCore() override;

    // A player screen takes the core when it opens and gives it back when it closes; the last one opened wins.
    void begin(QObject *owner, Kind kind);
    void end(QObject *owner);
    QObject *owner() const { return m_owner; }
    Kind kind() const { return m_kind; }
    bool isLocal() const { return m_kind == Kind::LocalFile || m_kind == Kind::LocalList; }
    bool isStream() const { return m_kind == Kind::StreamBook || m_kind == Kind::StreamTrack; }

    void setTrack(const Track &track);
    Track track() const { return m_track; }
    // The titles of the list the track belongs to and the current index; empty for a single track.
    void setList(const QStringList &titles, int index);
    QStringList list() const { return m_list; }
    int currentIndex() const { return m_index; }

    // The audio source that plays now (or none), made by the screen that holds the core. The core follows it
    // by its signals and alone plays, pauses, stops and seeks it.
    void attach(AudioSource *source);
    void detach();
    AudioSource *source() const { return m_source; }
    bool hasAudio() const { return m_source; }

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
    // Seconds of the book cut out as silence ("Skip Silence") since the player opened.
    double silenceSkipped() const;
    // Writes where the track is now, when "Resume Playback" is on.
    void savePosition();
    // The next source attached for the track at url starts at seconds (a bookmark opened from another
    // screen), whatever the resume position says.
    void startAt(const QString &url, double seconds);

    // The listener's intents, from a screen's buttons and keys or the media controls.
    // Plays when not playing; without a source, asks the screen to start one (startRequested).
    void play();
    // Pauses when playing.
    void pause();
    void togglePlayPause();
    // A local file pauses and goes back to its start; a stream winds down.
    void stop();
    // Moving in the list is the screen's: nextRequested, previousRequested.
    void next();
    void previous();
    // Seconds of the track; clamped to 0 .. duration. Nothing when the duration is unknown.
    void seek(double seconds);
    // A relative move; past the end counts as reaching the end (the screen's own end rule applies).
    void skip(double seconds);
    bool canSkip() const;
    // By the chosen lengths.
    void skipBack() { skip(-skipBackLength()); }
    void skipForward() { skip(skipForwardLength()); }

    // The sleep timer: counts down while playing, fades out over its last fadeSeconds, then pauses a local
    // player or stops a stream. Counted in the listener's time, so the speed does not change it.
    static constexpr double fadeSeconds = 10;
    // Minutes offered; endOfTrack stops at the end of the current track, endOfChapter at the end of the
    // current chapter (of the track, in a file without chapters).
    static constexpr int endOfTrack = -1;
    static constexpr int endOfChapter = -2;
    static const QList<int> &sleepChoices();
    // 0 switches it off.
    void setSleepTimer(int minutes);
    void startSleepTimer(double seconds);
    int sleepChoice() const { return m_sleepChoice; }
    bool isSleepTimerOn() const { return m_sleepChoice != 0; }
    // Seconds until it stops the audio; for the end of a track, what is left of it at the current speed.
    double sleepTimeLeft() const;

    // The chapters of the file that plays (its own, or the catalogue's until it is open) and the one playing.
    const ChapterList &chapters() const { return m_chapters; }
    int chapterIndex() const { return m_chapterIndex; }
    // Empty when the file has no chapters.
    QString chapterTitle() const;
    // To the start of the chapter; false when there is no such chapter or nothing to seek.
    bool seekToChapter(int index);
    // The next chapter's start; false at the last chapter (and without chapters).
    bool nextChapter();
    // Back to the start of the current chapter when it has played a few seconds, otherwise to the previous
    // chapter's start; false at the start of the first.
    bool previousChapter();
    static constexpr double chapterRestartSeconds = 3;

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
    // The position jumped (a seek, a skip, a loop starting again, a new track); requested when it was a seek
    // or skip asked of the core.
    void seeked(double seconds, bool requested);
    // The core played (started: whether the source could play) or paused the source as asked.
    void played(bool started);
    void paused();
    // Intents that only the screen holding the core can carry out.
    void startRequested();
    void nextRequested();
    void previousRequested();
    // A player took or gave back the core.
    void transportChanged();
    // The file's chapters became known or changed with the track.
    void chaptersChanged();
    // Another chapter plays.
    void chapterChanged();
    // A source was attached or detached.
    void audioChanged();

private:
    void applyRate();
    void sleepTick();
    void restorePosition();
    void setFade(float level);
    // Takes the source's state and length (at attach and on its signals).
    void updateState();
    void updateDuration();
    void sourceSeeked(double seconds);
    void sourceMoved(double seconds);
    void updateChapters();
    void updateChapterIndex();
    void updateChapterIndexAt(double seconds);
    bool sleepsAtTrackEnd() const;

    QObject *m_owner = nullptr;
    Kind m_kind = Kind::None;
    Track m_track;
    QStringList m_list;
    int m_index = -1;
    QPointer<AudioSource> m_source;
    State m_state = State::Stopped;
    double m_duration = 0;
    double m_rate = 1.0;
    double m_appliedRate = 1.0;
    double m_silenceSkippedBefore = 0;
    int m_sleepChoice = 0;
    int m_sleepChapter = -1;
    ChapterList m_chapters;
    int m_chapterIndex = -1;
    QString m_pendingStartUrl;
    double m_pendingStart = 0;
    double m_sleepLeft = 0;
    double m_lastTrackLeft = -1;
    QElapsedTimer m_sleepClock;
    QTimer m_sleepTimer;
    float m_fade = 1.0f;
    QTimer m_saveTimer;
    bool m_restorePending = false;
    bool m_reachedEnd = false;
    // A jump out of the last seconds makes the track unheard again once it plays on from there; a player that
    // resets a finished track to 0 and moves on at once leaves it heard.
    bool m_seekedSinceTick = false;
    bool m_seekRequested = false;
    // After a track started again by itself from its end: the position up to which it still counts as heard.
    double m_endHeldUntil = -1;
};
