#pragma once

#include "AudioDecoder.h"
#include "AudioOutput.h"
#include "AudioRingBuffer.h"
#include "NetworkReadStream.h"

#include <QObject>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>
#include <thread>

// One decode pipeline: FFmpeg on a decode thread into a ring buffer of about a second, played by a sound
// server stream on the pipeline thread. The owner talks to it from the main thread; its signals reach the main thread
// queued, except metadataReceived, which is emitted on the decode thread as the block arrives.
class AudioPipeline : public QObject
{
    Q_OBJECT
public:
    explicit AudioPipeline(QObject *parent = nullptr);
    ~AudioPipeline() override;

    // Opens and probes a local file at once, on the calling thread; a duration that only a scan of the file
    // can tell follows with infoChanged().
    std::optional<QString> openFile(const QString &path);
    // Connects to an HTTP stream on the decode thread and plays it: opened() or failed() follows.
    void openStream(const QString &url, const NetworkReadStream::Options &options, double startThreshold);

    // Before openStream: audio to gather after a stall before playing again (see AudioOutput).
    void setRefillThresholds(double first, double most);
    double refillThreshold() const { return m_output->refillThreshold(); }
    int stallCount() const { return m_output->stallCount(); }

    AudioSourceInfo info() const;
    double position() const;
    float level(int channel) const { return m_output->level(channel); }
    int channelCount() const;

    // Starts the threads and fills the buffer without playing.
    void prepare();
    void play();
    void pause();
    void seek(double seconds);
    // The player's own volume; the session's output volume applies on top of it.
    void setVolume(float volume);
    void setNumberOfLoops(int loops);
    // Playback speed with the pitch kept; the position stays in the source's own time.
    void setRate(double rate);
    // Pauses shortened, and a voice boost for quiet recordings; the position stays in the source's own time.
    void setSkipSilence(bool on);
    void setVoiceBoost(bool on);
    // Seconds of the source cut out as silence so far.
    double silenceSkipped() const;
    // A gain on top of the volume, 0.0 to 1.0, for fades that leave the player's volume as the user set it.
    void setFade(float level);
    void setMetering(bool on);
    // Stops both threads; the pipeline cannot be used afterwards. Quick: a blocked network read is
    // interrupted.
    void shutDown();

signals:
    void opened();
    void infoChanged();
    void sourceEnded();
    void started();
    void starved();
    void finished();
    void failed(const QString &message);
    void outputLost();
    void outputRestored();
    void metadataReceived(const QByteArray &block);

private:
    void startThreads(bool network);
    void applyVolume();
    template <typename F> void onOutput(F &&f);
    template <typename F> void toMain(F &&f);

    std::atomic<bool> m_abort{false};
    AudioRingBuffer m_ring;
    std::unique_ptr<AudioDecoder> m_decoder;
    std::unique_ptr<AudioOutput> m_output;
    QThread m_thread;
    std::thread m_decodeThread;
    QString m_url;
    NetworkReadStream::Options m_networkOptions;
    float m_volume = 1.0f;
    float m_fade = 1.0f;
    bool m_started = false;
    bool m_shutDown = false;
};
