/*
 * Plays one local audio file by steering an AudioPipeline and keeping the state callers see:
 * playing, at start, interrupted, duration and the clamped settings. Commands go down to the
 * pipeline, while its signals and those of the sleep watcher come back to the handlers, which
 * update that state first, then emit a signal, then queue the delegate call. Signals therefore
 * reach directly connected slots before the handler returns, and the delegate hears of the same
 * event later from the event loop. A player has to come from create(), which opens the file before
 * handing it out.
 */
#include "AudioFilePlayer.h"

#include <algorithm>

#include "AudioFilePlayerDelegate.h"
#include "AudioPipeline.h"
#include "AudioSession.h"
#include "platform/system/SleepWatcher.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>

std::unique_ptr<AudioFilePlayer> AudioFilePlayer::create(const QString &path, QString *error)
{
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<AudioFilePlayer> player(new AudioFilePlayer(path));
    if (auto failure = player->m_pipeline->openFile(path)) {
        if (error) {
            *error = *failure;
        }
        // Returning here destroys the player, so its destructor shuts down a pipeline whose file
        // did not open.
        return nullptr;
    }
    // Set without durationChanged, as nobody can be connected yet; a 0 here is replaced later
    // through infoChanged.
    player->m_duration = player->m_pipeline->info().duration;
    return player;
}

AudioFilePlayer::AudioFilePlayer(const QString &path) : m_path(path)
{
    AudioSession::sharedInstance(); // the stream role must be set before the first output opens
    m_pipeline = std::make_unique<AudioPipeline>();
    connect(m_pipeline.get(), &AudioPipeline::infoChanged, this, [this] {
        const double duration = m_pipeline->info().duration;
        // Unknown (0) and repeated values are dropped: going from 0 to 12.5 emits once, a second
        // 12.5 emits nothing.
        if (duration > 0 && duration != m_duration) {
            m_duration = duration;
            emit durationChanged(duration);
        }
    });
    connect(m_pipeline.get(), &AudioPipeline::finished, this, &AudioFilePlayer::handleFinished);
    connect(m_pipeline.get(), &AudioPipeline::failed, this, &AudioFilePlayer::handleFailure);
    connect(m_pipeline.get(), &AudioPipeline::outputLost, this, &AudioFilePlayer::beginInterruption);
    connect(m_pipeline.get(), &AudioPipeline::outputRestored, this, &AudioFilePlayer::endInterruption);
    connect(&SleepWatcher::sharedInstance(), &SleepWatcher::aboutToSleep, this,
            &AudioFilePlayer::beginInterruption);
    connect(&SleepWatcher::sharedInstance(), &SleepWatcher::wokeUp, this, &AudioFilePlayer::endInterruption);
}

// Shuts the pipeline down while the members are still alive; m_pipeline itself is destroyed after
// this body. Defined here because the unique_ptr needs the complete AudioPipeline type.
AudioFilePlayer::~AudioFilePlayer()
{
    m_pipeline->shutDown();
}

template <typename F> void AudioFilePlayer::tellDelegate(F &&call)
{
    // Through the event loop with the application as context, so that the delegate may destroy this player.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<AudioFilePlayer>(this), call = std::forward<F>(call)] {
            // The QPointer is null if the player was destroyed while the call was queued. The
            // lambdas read m_delegate only now, so a delegate replaced or cleared in the meantime
            // is respected.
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
    if (QMediaDevices::defaultAudioOutput().isNull()) {
        m_lastError = QStringLiteral("No audio output device is available (is a sound server running?)");
        m_playing = false;
        return false;
    }
    m_atStart = false;
    // Ends a pending interruption, so a later outputRestored or wokeUp is not reported for it.
    m_interrupted = false;
    m_playing = true;
    m_pipeline->play();
    return true;
}

void AudioFilePlayer::pause()
{
    m_playing = false;
    m_pipeline->pause();
}

void AudioFilePlayer::stop()
{
    // Taken before the pause and the seek, so the target is the position at the time of the call,
    // or 0 after a finished run.
    const double at = currentTime();
    m_playing = false;
    m_pipeline->pause();
    m_pipeline->seek(at); // drops what the output holds, so a later play starts exactly here
}

double AudioFilePlayer::currentTime() const
{
    if (m_atStart) {
        return 0;
    }
    const double position = std::max(0.0, m_pipeline->position());
    // With a duration of 10, a position of 10.02 reads as 10; while the duration is 0 there is no
    // upper limit.
    return m_duration > 0 ? std::min(position, m_duration) : position;
}

void AudioFilePlayer::setCurrentTime(double seconds)
{
    m_atStart = false;
    seconds = std::max(0.0, seconds);
    m_pipeline->seek(m_duration > 0 ? std::min(seconds, m_duration) : seconds);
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

void AudioFilePlayer::setFadeLevel(float level)
{
    m_fade = std::clamp(level, 0.0f, 1.0f);
    m_pipeline->setFade(m_fade);
}

void AudioFilePlayer::setNumberOfLoops(int loops)
{
    // Anything below -1 becomes -1, so -5 also repeats without end.
    m_loops = std::max(loops, -1);
    m_pipeline->setNumberOfLoops(m_loops);
}

void AudioFilePlayer::handleFinished()
{
    m_playing = false;
    // Makes currentTime() give 0 whatever the pipeline reports, until play() or setCurrentTime()
    // clears it.
    m_atStart = true;
    m_pipeline->pause();
    m_pipeline->seek(0);
    emit finishedPlaying(true);
    tellDelegate([](AudioFilePlayer *p) {
        if (p->m_delegate) {
            p->m_delegate->audioPlayerDidFinishPlaying(p, true);
        }
    });
}

void AudioFilePlayer::handleFailure(const QString &message)
{
    m_playing = false;
    m_lastError = message;
    emit decodeErrorOccurred(message);
    tellDelegate([message](AudioFilePlayer *p) {
        if (p->m_delegate) {
            p->m_delegate->audioPlayerDecodeErrorDidOccur(p, message);
        }
    });
}

void AudioFilePlayer::beginInterruption()
{
    // Output loss and sleep share this flag: if both happen, one beginning is reported, and
    // whichever recovery comes first ends it.
    if (m_interrupted) {
        return;
    }
    m_interrupted = true;
    m_playing = false;
    m_pipeline->pause();
    emit interruptionBegan();
    tellDelegate([](AudioFilePlayer *p) {
        if (p->m_delegate) {
            p->m_delegate->audioPlayerBeginInterruption(p);
        }
    });
}

void AudioFilePlayer::endInterruption()
{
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
