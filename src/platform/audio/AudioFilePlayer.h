#pragma once

#include "AudioSource.h"

#include <QString>
#include <memory>

class AudioFilePlayer;
class AudioFilePlayerDelegate;
class AudioPipeline;

// Plays one local audio file. Creation opens and probes the file; a missing, unreadable or non-audio file
// gives no player and an error text. Times are in seconds. Main thread only.
//
//   QString error;
//   std::unique_ptr<AudioFilePlayer> player = AudioFilePlayer::create(path, &error);
//   if (!player) qWarning() << "An error occurred:" << error;
//   player->setDelegate(this); player->setNumberOfLoops(-1); player->play();
class AudioFilePlayer : public AudioSource
{
    Q_OBJECT
public:
    static std::unique_ptr<AudioFilePlayer> create(const QString &path, QString *error = nullptr);
    ~AudioFilePlayer() override;

    QString path() const { return m_path; }

    // Fills the buffers so that play starts at once.
    bool prepareToPlay();
    // False, with lastError() set, when there is no audio output to play into.
    bool play() override;
    void pause();
    // Stops and releases the output; the position stays where it was.
    void stop() override;
    bool isPlaying() const { return m_playing; }

    double currentTime() const;
    void setCurrentTime(double seconds);
    // 0 until known: a variable-rate file without a frame index header is measured after create() returns,
    // and durationChanged() follows.
    double duration() const override { return m_duration; }
    bool isDurationKnown() const { return m_duration > 0; }
    QList<MediaChapter> chapters() const override { return m_chapters; }

    float volume() const { return m_volume; }
    void setVolume(float volume);

    // -1 repeats without end, 0 plays once, n plays n more times; the repeats follow each other without a
    // gap.
    int numberOfLoops() const { return m_loops; }
    void setNumberOfLoops(int loops);

    // Speed with the pitch kept, 0.5 to 4.0 (1.0: as recorded). Positions and the duration stay in the
    // file's own time.
    double rate() const override { return m_rate; }
    void setRate(double rate) override;
    // A gain on top of the volume (0.0 to 1.0), for fading out.
    float fadeLevel() const override { return m_fade; }
    void setFadeLevel(float level) override;
    void setSkipSilence(bool on) override;
    void setVoiceBoost(bool on) override;
    double silenceSkipped() const override;

    // The audio source's commands: paused whenever it is not playing, also before the first play.
    State playbackState() const override { return m_playing ? State::Playing : State::Paused; }
    void pausePlayback() override { pause(); }
    void seek(double seconds) override { setCurrentTime(seconds); }
    double position() const override { return currentTime(); }

    void setDelegate(AudioFilePlayerDelegate *delegate) { m_delegate = delegate; }
    AudioFilePlayerDelegate *delegate() const { return m_delegate; }

    QString lastError() const { return m_lastError; }

signals:
    void finishedPlaying(bool successfully);
    void decodeErrorOccurred(const QString &error);
    void interruptionBegan();
    void interruptionEnded();

private:
    explicit AudioFilePlayer(const QString &path);

    void setPlaying(bool playing);
    void handleFinished();
    void handleFailure(const QString &message);
    void beginInterruption();
    void endInterruption();
    template <typename F> void tellDelegate(F &&call);

    QString m_path;
    std::unique_ptr<AudioPipeline> m_pipeline;
    AudioFilePlayerDelegate *m_delegate = nullptr;
    double m_duration = 0;
    QList<MediaChapter> m_chapters;
    float m_volume = 1.0f;
    int m_loops = 0;
    double m_rate = 1.0;
    float m_fade = 1.0f;
    bool m_playing = false;
    // Where the position stood at the last tick: a later one well before it is a loop starting again.
    double m_lastTick = 0;
    bool m_atStart = false;
    bool m_interrupted = false;
    QString m_lastError;
};
