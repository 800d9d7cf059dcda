#pragma once

#include "AudioSource.h"
#include "platform/net/SignIn.h"

#include <QString>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>

class AudioPipeline;

// The name under which a stream failure is posted to NotificationCenter, with the user information
// {"title": "File Error", "message": "Unable to configure network read stream."}; the application's alert
// relay listens for it. Posted once per failure, on the main thread.
inline const QString ASPresentAlertWithTitleNotification =
    QStringLiteral("ASPresentAlertWithTitleNotification");

// Plays an HTTP audio stream (a file of known length or a radio stream without one). Main thread only, except
// the metadata signal. Only http, https, tcp and tls are opened, and only plain audio formats are read, so a
// redirect or an index file (HLS, M3U) cannot make it read a local file. A server that refuses the stream with
// 401 asks the user through SignIn::shared() (when it can ask), as the downloads do, and the stream connects
// again with the answer; a cancel is the stream's failure.
//
// States, as the screens ask them (in this order): isWaiting() while connecting, buffering, winding down
// after the end of the stream, after a stop request or after a failure; isPlaying(); isPaused(); isIdle()
// before start and once fully stopped. stateChanged() is emitted on the main thread, from the event loop,
// with the streamer as sender(); a receiver may destroy the streamer from it.
class AudioStreamer : public AudioSource
{
    Q_OBJECT
public:
    enum class State
    {
        Initialized, // idle: never started
        Connecting,
        Buffering,
        Playing,
        Paused,
        Draining, // the whole stream has arrived; the rest of the buffer is still playing
        Stopping,
        Stopped, // idle
    };
    Q_ENUM(State)

    // The text of an ICY metadata block: UTF-8, or Latin-1 when it is not valid UTF-8.
    static QString metadataText(const QByteArray &block);

    explicit AudioStreamer(const QUrl &url, QObject *parent = nullptr);
    ~AudioStreamer() override;

    QUrl url() const { return m_url; }

    // New: connect and play. Paused: resume. Otherwise nothing.
    void start();
    // Playing -> paused, paused -> playing; otherwise nothing.
    void pause();
    // Winds down to idle; nothing when idle already.
    void stop() override;
    // Seconds from the start; only for a stream of known length (an HTTP range request).
    void seekToTime(double seconds);

    // The audio source's commands. play() is start(); a stream made new starts when asked to play.
    AudioSource::State playbackState() const override;
    bool play() override;
    void pausePlayback() override;
    void seek(double seconds) override { seekToTime(seconds); }
    double position() const override { return progress(); }

    State state() const { return m_state; }
    bool isWaiting() const;
    bool isPlaying() const { return m_state == State::Playing; }
    bool isPaused() const { return m_state == State::Paused; }
    bool isIdle() const { return m_state == State::Initialized || m_state == State::Stopped; }

    // Seconds played.
    double progress() const;
    // Seconds; 0 while unknown and for a stream without a length.
    double duration() const override;
    QList<MediaChapter> chapters() const override { return m_chapters; }
    // Bits per second; 0 until known.
    qint64 bitRate() const;

    // Speed with the pitch kept, 0.5 to 4.0; progress and duration stay in the stream's own time.
    double rate() const override { return m_rate; }
    void setRate(double rate) override;
    void setSkipSilence(bool on) override;
    void setVoiceBoost(bool on) override;
    double silenceSkipped() const override;
    // A gain on top of the volume (0.0 to 1.0), for fading out.
    float fadeLevel() const override { return m_fade; }
    void setFadeLevel(float level) override;

    bool isMeteringEnabled() const { return m_metering; }
    void setMeteringEnabled(bool on);
    // Average power over the last ~0.1 s of what is heard, 0.0 (silence, -60 dB and below) to 1.0 (full
    // scale).
    float averagePowerForChannel(int channel) const;
    int numberOfChannels() const;

    // A read that gets no data for this long fails (10 s unless set before start).
    void setReadTimeout(int milliseconds) { m_readTimeoutMs = milliseconds; }
    // After the stream ran dry: seconds of audio to gather before it plays again, first after the first
    // stall, doubled after each further one up to most (2 s up to 10 s unless set before start).
    void setRefillThresholds(double first, double most)
    {
        m_firstRefill = first;
        m_mostRefill = most;
    }
    // What the current (or the next) refill waits for, and the stalls so far.
    double refillThreshold() const;
    int stallCount() const;
    // Reconnections with a range request after a dropped connection before the failure is reported.
    void setMaxReconnects(int count) { m_maxReconnects = count; }

signals:
    // The raw text of each ICY metadata block the stream sends (UTF-8, or Latin-1 when it is not valid
    // UTF-8). Emitted on the streamer's decode thread.
    void metadataChanged(const QString &text);

private:
    // A server that refuses the stream without credentials asks the user, at most this often per start.
    static constexpr int maximumSignIns = 2;

    void setState(State state);
    void connectStream();
    void handleFailure(const QString &message);
    bool signInInstead(const QString &message);
    void reportFailure(const QString &message);
    void windDown();
    void finishStopping();

    QUrl m_url;
    std::unique_ptr<AudioPipeline> m_pipeline;
    State m_state = State::Initialized;
    bool m_metering = false;
    bool m_failureReported = false;
    std::shared_ptr<std::atomic<bool>> m_refused;
    // The sign-in's credentials the current connection tried, if any.
    std::optional<SignIn::Credentials> m_signedInAs;
    int m_signInsAsked = 0;
    bool m_ended = false;
    int m_readTimeoutMs = 10000;
    int m_maxReconnects = 3;
    double m_firstRefill = 2.0;
    double m_mostRefill = 10.0;
    double m_lastProgress = 0;
    double m_duration = 0;
    QList<MediaChapter> m_chapters;
    qint64 m_bitRate = 0;
    int m_channels = 0;
    double m_rate = 1.0;
    bool m_skipSilence = false;
    bool m_voiceBoost = false;
    float m_fade = 1.0f;
};
