/*
 * Joins a decoder, which fills a ring buffer, to an output that plays from it, each on its own
 * thread, and lets callers control both through one object. Orders to the output are mostly posted
 * to its thread, while those to the decoder are direct calls. Nearly everything the two report is
 * posted back to this object's thread and emitted there as signals. A source is opened first; the
 * threads then start once, from openStream(), prepare() or play(), and cannot start again after
 * shutDown().
 */
#include "AudioPipeline.h"

#include "AudioSession.h"
#include "platform/system/ThreadHandOver.h"

#include <QMetaObject>

AudioPipeline::AudioPipeline(QObject *parent) : QObject(parent)
{
    m_decoder = std::make_unique<AudioDecoder>(m_ring, m_abort);
    m_decoder->setDurationFound([this] { toMain([this] { emit infoChanged(); }); });
    AudioOutput::Events events;
    events.started = [this] { toMain([this] { emit started(); }); };
    events.starved = [this] { toMain([this] { emit starved(); }); };
    events.finished = [this] { toMain([this] { emit finished(); }); };
    events.failed = [this](const QString &message) { toMain([this, message] { emit failed(message); }); };
    events.lost = [this] { toMain([this] { emit outputLost(); }); };
    events.restored = [this] { toMain([this] { emit outputRestored(); }); };
    m_output = std::make_unique<AudioOutput>(m_ring, events);
    connect(&AudioSession::sharedInstance(), &AudioSession::outputVolumeChanged, this,
            &AudioPipeline::applyVolume);
    // Without this the output would stay at its own default of 1.0 until the first change of
    // volume.
    applyVolume();
    m_thread.setObjectName(QStringLiteral("audio pipeline"));
    // Runs on the output thread after its last event; wait() in shutDown() returns after it.
    connect(
        &m_thread, &QThread::finished, &m_thread, [this] { ThreadHandOver::release(&m_thread); },
        Qt::DirectConnection);
}

AudioPipeline::~AudioPipeline()
{
    // Must come before the members go: destroying a std::thread that is still joinable ends the
    // program.
    shutDown();
}

template <typename F> void AudioPipeline::onOutput(F &&f)
{
    ThreadHandOver::post(m_output.get(), std::forward<F>(f));
}

template <typename F> void AudioPipeline::toMain(F &&f)
{
    ThreadHandOver::post(this, std::forward<F>(f));
}

std::optional<QString> AudioPipeline::openFile(const QString &path)
{
    return m_decoder->openFile(path);
}

void AudioPipeline::openStream(const QString &url, const NetworkReadStream::Options &options,
                               double startThreshold)
{
    m_url = url;
    m_networkOptions = options;
    // A direct call, so it has to come before startThreads() hands the output to its thread. The
    // decode thread likewise reads the URL and options unlocked.
    m_output->setStartThreshold(startThreshold);
    startThreads(true);
}

void AudioPipeline::setRefillThresholds(double first, double most)
{
    // The pipeline thread does not run yet: the output is set directly.
    if (m_started) {
        return;
    }
    m_output->setRefillThresholds(first, most);
}

AudioSourceInfo AudioPipeline::info() const
{
    return m_decoder->info();
}

double AudioPipeline::position() const
{
    return m_output->position();
}

int AudioPipeline::channelCount() const
{
    const int channels = m_decoder->info().channels;
    // At most stereo is reported: 6 source channels give 2, 1 gives 1, and 0 means not known yet.
    return channels > 0 ? std::min(channels, 2) : 0;
}

void AudioPipeline::startThreads(bool network)
{
    // play() and prepare() may thus follow openStream() without starting a second, non-network
    // decode.
    if (m_started || m_shutDown) {
        return;
    }
    m_started = true;
    m_output->moveToThread(&m_thread);
    m_thread.start();

    AudioDecoder::Callbacks callbacks;
    AudioOutput *output = m_output.get();
    callbacks.formatReady = [output](int rate, int channels) {
        ThreadHandOver::post(output, [=] { output->setFormat(rate, channels); });
    };
    callbacks.infoChanged = [this](const AudioSourceInfo &) { toMain([this] { emit infoChanged(); }); };
    callbacks.failed = [this](const QString &message) { toMain([this, message] { emit failed(message); }); };
    // Emitted on the thread the decoder calls back from, not passed through toMain(), so directly
    // connected receivers run there too.
    callbacks.metadata = [this](const QByteArray &block) { emit metadataReceived(block); };
    callbacks.ended = [this] { toMain([this] { emit sourceEnded(); }); };

    // The callbacks are captured by copy because startThreads() returns while the thread still
    // uses them.
    m_decodeThread = std::thread([this, network, callbacks] {
        if (network) {
            if (auto error = m_decoder->openNetwork(m_url, m_networkOptions)) {
                // An open that fails once shutDown() has set the abort flag is not reported as an
                // error.
                if (!m_abort.load()) {
                    callbacks.failed(*error);
                }
                return;
            }
            toMain([this] { emit opened(); });
        }
        m_decoder->run(callbacks);
    });
}

void AudioPipeline::prepare()
{
    startThreads(false);
}

void AudioPipeline::play()
{
    startThreads(false);
    m_output->releasePosition();
    onOutput([output = m_output.get()] { output->setPlaying(true); });
}

void AudioPipeline::pause()
{
    // Held here and not in the posted call, so position() stands still at once, even if the
    // output's thread is slow to pause.
    m_output->holdPosition();
    onOutput([output = m_output.get()] { output->setPlaying(false); });
}

void AudioPipeline::seek(double seconds)
{
    seconds = std::max(0.0, seconds);
    // The target is set before the ring is cleared, so position() does not show the old place in
    // between. The generation returned by clear() goes to the decoder with the request, tying the
    // seek to that clearing.
    m_output->prepareRestart(seconds);
    const quint64 generation = m_ring.clear();
    m_decoder->requestSeek(seconds, generation);
    // The output drops what its sink holds at once, not at its next (perhaps slow) tick.
    onOutput([output = m_output.get()] { output->poll(); });
}

void AudioPipeline::setVolume(float volume)
{
    m_volume = std::clamp(volume, 0.0f, 1.0f);
    applyVolume();
}

void AudioPipeline::applyVolume()
{
    // The three factors multiply: volume 0.8, fade 0.5 and session volume 0.5 give 0.2.
    const float effective = m_volume * m_fade * AudioSession::sharedInstance().outputVolume();
    onOutput([output = m_output.get(), effective] { output->setVolume(effective); });
}

void AudioPipeline::setNumberOfLoops(int loops)
{
    m_decoder->setNumberOfLoops(loops);
}

void AudioPipeline::setRate(double rate)
{
    m_decoder->setTempo(rate);
}

void AudioPipeline::setSkipSilence(bool on)
{
    m_decoder->setSkipSilence(on);
}

void AudioPipeline::setVoiceBoost(bool on)
{
    m_decoder->setVoiceBoost(on);
}

double AudioPipeline::silenceSkipped() const
{
    return m_decoder->silenceSkipped();
}

void AudioPipeline::setFade(float level)
{
    m_fade = std::clamp(level, 0.0f, 1.0f);
    applyVolume();
}

void AudioPipeline::setMetering(bool on)
{
    onOutput([output = m_output.get(), on] { output->setMetering(on); });
}

void AudioPipeline::shutDown()
{
    if (m_shutDown) {
        return;
    }
    m_shutDown = true;
    // Flag, closed ring and wake-up all precede the join, so that a decoder that is waiting can
    // notice the end and return.
    m_abort.store(true);
    m_ring.close();
    m_decoder->wake();
    if (m_decodeThread.joinable()) {
        m_decodeThread.join();
    }
    m_decoder->joinScan();
    if (m_thread.isRunning()) {
        // Blocks until the output has shut down on its own thread, which needs that event loop
        // still running, hence before quit(). Calling shutDown() from the pipeline thread itself
        // would deadlock here.
        ThreadHandOver::post(
            m_output.get(), [output = m_output.get()] { output->shutDown(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        ThreadHandOver::acquire(&m_thread);
    }
}
