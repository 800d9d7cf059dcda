/*
 * Drives one AudioPipeline for a single file: commands are passed down, with numeric settings
 * clamped first, and the pipeline's signals come back as state, position and end signals. The
 * playing flag changes in setPlaying alone, and m_atStart holds the position at 0 from the end of
 * the file until the next play or seek. A lost output and a sleeping system share one
 * interruption, which pauses and leaves resuming to the owner. Delegate calls are posted to the
 * event loop.
 */
#include "AudioFilePlayer.h"

#include <algorithm>

#include "AudioDevices.h"
#include "AudioFilePlayerDelegate.h"
#include "AudioPipeline.h"
#include "AudioSession.h"
#include "platform/system/SleepWatcher.h"

#include <QCoreApplication>
#include <QPointer>

std::unique_ptr<AudioFilePlayer> AudioFilePlayer::create(const QString &path, QString *error)
{
    std::unique_ptr<AudioFilePlayer> player(new AudioFilePlayer(path));
    if (auto failure = player->m_pipeline->openFile(path)) {
        if (error) {
            *error = *failure;
        }
        return nullptr;
    }
    const AudioSourceInfo info = player->m_pipeline->info();
    player->m_duration = info.duration;
    player->m_chapters = info.chapters;
    return player;
}

AudioFilePlayer::AudioFilePlayer(const QString &path) : m_path(path)
{
    AudioSession::sharedInstance(); // the stream role must be set before the first output opens
    m_pipeline = std::make_unique<AudioPipeline>();
    connect(m_pipeline.get(), &AudioPipeline::infoChanged, this, [this] {
        const double duration = m_pipeline->info().duration;
        // The signal may come with the length still unknown (0) or unchanged; only a new known
        // length is passed on.
        if (duration > 0 && duration != m_duration) {
            m_duration = duration;
            emit durationChanged(duration);
        }
    });
    connect(m_pipeline.get(), &AudioPipeline::finished, this, &AudioFilePlayer::handleFinished);
    // The pipeline repeats a looping file by itself; the start of each new pass shows as the position going
    // back.
    connect(this, &AudioSource::positionChanged, this, [this](double seconds) {
        // Half a second of slack absorbs jitter: from 180.2 to 0.1 is a new pass (0.6 < 180.2),
        // from 10.0 to 9.7 is not (10.2 > 10.0).
        const bool wrapped = seconds + 0.5 < m_lastTick;
        m_lastTick = seconds;
        if (wrapped)
            emit seeked(seconds);
    });
    connect(m_pipeline.get(), &AudioPipeline::failed, this, &AudioFilePlayer::handleFailure);
    connect(m_pipeline.get(), &AudioPipeline::outputLost, this, &AudioFilePlayer::beginInterruption);
    connect(m_pipeline.get(), &AudioPipeline::outputRestored, this, &AudioFilePlayer::endInterruption);
    connect(&SleepWatcher::sharedInstance(), &SleepWatcher::aboutToSleep, this,
            &AudioFilePlayer::beginInterruption);
    connect(&SleepWatcher::sharedInstance(), &SleepWatcher::wokeUp, this, &AudioFilePlayer::endInterruption);
}

AudioFilePlayer::~AudioFilePlayer()
{
    // Members declared after m_pipeline are destroyed before it, so it is shut down here while
    // they still exist.
    m_pipeline->shutDown();
}

template <typename F> void AudioFilePlayer::tellDelegate(F &&call)
{
    // Through the event loop with the application as context, so that the delegate may destroy this player.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<AudioFilePlayer>(this), call = std::forward<F>(call)] {
            // Null when the player went away after posting, perhaps in an earlier delegate call.
            // The calls read m_delegate only now, so one unset meanwhile is not told.
            if (self) {
                call(self.data());
            }
        },
        Qt::QueuedConnection);
}

bool AudioFilePlayer::prepareToPlay()
{
    m_pipeline->prepare();
    return true;
}

bool AudioFilePlayer::play()
{
    if (!AudioDevices::instance().hasDefaultOutput()) {
        m_lastError = QStringLiteral("No audio output device is available (is a sound server running?)");
        setPlaying(false);
        return false;
    }
    m_atStart = false;
    // An explicit play overrides an interruption: an end signal that still comes is then ignored,
    // and a new interruption counts afresh.
    m_interrupted = false;
    m_pipeline->play();
    setPlaying(true);
    return true;
}

void AudioFilePlayer::pause()
{
    m_pipeline->pause();
    setPlaying(false);
}

void AudioFilePlayer::setPlaying(bool playing)
{
    if (playing == m_playing)
        return;
    m_playing = playing;
    // Loop detection starts from the present position, so that a move made while paused is not
    // taken for a new pass.
    m_lastTick = currentTime();
    updatePositionTicks();
    emit stateChanged();
}

void AudioFilePlayer::stop()
{
    const double at = currentTime();
    m_pipeline->pause();
    setPlaying(false);
    m_pipeline->seek(at); // drops what the output holds, so a later play starts exactly here
}

double AudioFilePlayer::currentTime() const
{
    if (m_atStart) {
        return 0;
    }
    const double position = std::max(0.0, m_pipeline->position());
    return m_duration > 0 ? std::min(position, m_duration) : position;
}

void AudioFilePlayer::setCurrentTime(double seconds)
{
    m_atStart = false;
    seconds = std::max(0.0, seconds);
    // With the length unknown only the lower bound applies. With 60 s, 75 becomes 60 and -3
    // becomes 0.
    if (m_duration > 0)
        seconds = std::min(seconds, m_duration);
    m_pipeline->seek(seconds);
    // Without this, a jump from 50 back to 10 would look like a new pass at the next tick and emit
    // seeked twice.
    m_lastTick = seconds;
    emit seeked(seconds);
}

void AudioFilePlayer::setVolume(float volume)
{
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    m_pipeline->setVolume(m_volume);
}

void AudioFilePlayer::setRate(double rate)
{
    m_rate = std::clamp(rate, 0.5, 4.0);
    m_pipeline->setRate(m_rate);
}

void AudioFilePlayer::setSkipSilence(bool on)
{
    m_pipeline->setSkipSilence(on);
}

void AudioFilePlayer::setVoiceBoost(bool on)
{
    m_pipeline->setVoiceBoost(on);
}

double AudioFilePlayer::silenceSkipped() const
{
    return m_pipeline->silenceSkipped();
}

void AudioFilePlayer::setFadeLevel(float level)
{
    m_fade = std::clamp(level, 0.0f, 1.0f);
    m_pipeline->setFade(m_fade);
}

void AudioFilePlayer::setNumberOfLoops(int loops)
{
    // Anything below -1 also means endless.
    m_loops = std::max(loops, -1);
    m_pipeline->setNumberOfLoops(m_loops);
}

void AudioFilePlayer::handleFinished()
{
    // Set first, so that slots asking for the position during the steps below get 0 and not the
    // end.
    m_atStart = true;
    m_pipeline->pause();
    m_pipeline->seek(0);
    setPlaying(false);
    // setPlaying resets this only when the state changes; a player already paused needs it here.
    m_lastTick = 0;
    emit finishedPlaying(true);
    emit ended();
    emit seeked(0);
    tellDelegate([](AudioFilePlayer *p) {
        if (p->m_delegate) {
            p->m_delegate->audioPlayerDidFinishPlaying(p, true);
        }
    });
}

void AudioFilePlayer::handleFailure(const QString &message)
{
    setPlaying(false);
    m_lastError = message;
    emit decodeErrorOccurred(message);
    emit failed(message);
    tellDelegate([message](AudioFilePlayer *p) {
        if (p->m_delegate) {
            p->m_delegate->audioPlayerDecodeErrorDidOccur(p, message);
        }
    });
}

void AudioFilePlayer::beginInterruption()
{
    // Sleep and a lost output can come together; the second finds the flag set. A paused player is
    // marked and reported as well.
    if (m_interrupted) {
        return;
    }
    m_interrupted = true;
    m_pipeline->pause();
    setPlaying(false);
    emit interruptionBegan();
    tellDelegate([](AudioFilePlayer *p) {
        if (p->m_delegate) {
            p->m_delegate->audioPlayerBeginInterruption(p);
        }
    });
}

void AudioFilePlayer::endInterruption()
{
    // The first end signal to arrive closes the interruption, and play() may have closed it
    // already.
    if (!m_interrupted) {
        return;
    }
    m_interrupted = false;
    emit interruptionEnded();
    tellDelegate([](AudioFilePlayer *p) {
        if (p->m_delegate) {
            p->m_delegate->audioPlayerEndInterruption(p);
        }
    });
}
