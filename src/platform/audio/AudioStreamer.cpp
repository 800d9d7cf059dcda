/*
 * Turns the signals of a pipeline into the states of one HTTP stream. start() enters Connecting
 * and connectStream() builds the pipeline, whose signals then move m_state through Buffering,
 * Playing and Draining. A stop, the end and a failure meet in windDown(), which shuts the pipeline
 * down and reaches Stopped in a later event. A refusal while connecting goes to signInInstead()
 * first, which may lead to a second pipeline. Rate, fade and the other playback settings are kept
 * in members, so they can be set before a pipeline exists and carry over to the next one.
 */
#include "AudioStreamer.h"

#include <algorithm>

#include "AudioPipeline.h"
#include "AudioSession.h"
#include "platform/net/NetworkAccess.h"
#include "platform/net/SignIn.h"
#include "platform/system/NotificationCenter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>

namespace {
// Buffered audio before the output starts: enough to ride over a short network hiccup, little enough to start
// within a fraction of a second on a stream paced at its real-time rate.
constexpr double startBufferSeconds = 0.1;
} // namespace

QString AudioStreamer::metadataText(const QByteArray &block)
{
    // Stateless makes a sequence cut off at the end of the block count as an error, so such a
    // block falls back to Latin-1 as well.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(block);
    if (utf8.hasError()) {
        return QString::fromLatin1(block);
    }
    return text;
}

AudioStreamer::AudioStreamer(const QUrl &url, QObject *parent) : AudioSource(parent), m_url(url)
{
    // Creating the session here puts the stream role into the environment before this streamer's
    // pipeline can open an output.
    AudioSession::sharedInstance();
}

AudioStreamer::~AudioStreamer()
{
    // Both threads must stop while this object is still whole: the metadata handler runs on the
    // decode thread and emits through it.
    if (m_pipeline) {
        m_pipeline->shutDown();
    }
}

bool AudioStreamer::isWaiting() const
{
    switch (m_state) {
    case State::Connecting:
    case State::Buffering:
    case State::Draining:
    case State::Stopping:
        return true;
    default:
        return false;
    }
}

void AudioStreamer::setState(State state)
{
    if (m_state == state) {
        return;
    }
    m_state = state;
    // The ticks follow at once, while stateChanged() waits for the event loop. A receiver
    // therefore reads the state of that later moment, and two quick changes can show it the same
    // state twice.
    updatePositionTicks();
    // From the event loop, with the application as context, so a receiver may destroy this streamer.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self = QPointer<AudioStreamer>(this)] {
            if (self) {
                emit self->stateChanged();
            }
        },
        Qt::QueuedConnection);
}

void AudioStreamer::start()
{
    // pause() is a toggle, so in Paused it resumes.
    if (m_state == State::Paused) {
        pause();
        return;
    }
    // Nothing sets Initialized again, so a streamer that has stopped does not start a second time.
    if (m_state != State::Initialized) {
        return;
    }
    setState(State::Connecting);
    connectStream();
}

void AudioStreamer::connectStream()
{
    // After a sign-in this replaces the refused pipeline, which is already shut down, so the new
    // one needs all the settings again.
    m_pipeline = std::make_unique<AudioPipeline>();
    m_pipeline->setRate(m_rate);
    m_pipeline->setSkipSilence(m_skipSilence);
    m_pipeline->setVoiceBoost(m_voiceBoost);
    m_pipeline->setFade(m_fade);
    AudioPipeline *pipeline = m_pipeline.get();
    connect(pipeline, &AudioPipeline::opened, this, [this] {
        // The headers have been read: an M4B's or an MP3's chapters come with them.
        const QList<MediaChapter> chapters = m_pipeline->info().chapters;
        if (chapters != m_chapters) {
            m_chapters = chapters;
            emit chaptersChanged();
        }
        if (m_state == State::Connecting) {
            setState(State::Buffering);
        }
    });
    connect(pipeline, &AudioPipeline::infoChanged, this, [this] {
        const AudioSourceInfo info = m_pipeline->info();
        const bool lengthChanged = info.duration != m_duration;
        m_duration = info.duration;
        m_bitRate = info.bitRate;
        // Reported as stereo at most: a source with 6 channels gives 2.
        m_channels = std::min(info.channels, 2);
        if (lengthChanged)
            emit durationChanged(m_duration);
    });
    connect(pipeline, &AudioPipeline::started, this, [this] {
        if (m_state == State::Connecting || m_state == State::Buffering) {
            // A stream that arrived whole before it was heard winds down from its first sound on.
            setState(m_ended ? State::Draining : State::Playing);
        }
    });
    connect(pipeline, &AudioPipeline::starved, this, [this] {
        // Only Playing falls back to Buffering. In Draining an empty buffer is the expected end,
        // with nothing left to gather.
        if (m_state == State::Playing) {
            setState(State::Buffering);
        }
    });
    connect(pipeline, &AudioPipeline::sourceEnded, this, [this] {
        // Remembered in the other states too: when the source ends during Buffering, started()
        // reads this and goes straight to Draining.
        m_ended = true;
        if (m_state == State::Playing) {
            setState(State::Draining);
        }
    });
    connect(pipeline, &AudioPipeline::finished, this, [this] {
        // A stop may already be under way when the end is reported; it must not wind down twice or
        // count as played to the end.
        if (m_state != State::Stopping && m_state != State::Stopped) {
            windDown();
            emit ended();
        }
    });
    connect(pipeline, &AudioPipeline::failed, this, &AudioStreamer::handleFailure);
    // An output that goes away under a stream is a failure of the stream: it cannot wait for the device.
    connect(pipeline, &AudioPipeline::outputLost, this,
            [this] { handleFailure(QStringLiteral("The audio output went away")); });
    // The direct connection keeps the handler on the decode thread, so it uses only its argument
    // and no member that the main thread changes.
    connect(
        pipeline, &AudioPipeline::metadataReceived, this,
        [this](const QByteArray &block) { emit metadataChanged(metadataText(block)); }, Qt::DirectConnection);

    NetworkReadStream::Options options;
    options.readTimeoutMs = m_readTimeoutMs;
    options.maxRetries = m_maxReconnects;
    // A fresh flag for each connection, so that an earlier refusal is not taken for one of this
    // connection. It is shared and atomic because the reading side holds it too.
    m_refused = std::make_shared<std::atomic<bool>>(false);
    options.refused = m_refused;
    m_signedInAs.reset();
    // Credentials in the URL, else (and once the user was asked) the server's sign-in as the downloads use it;
    // either way apart from the URL that messages show.
    if (!m_url.userName().isEmpty() && m_signInsAsked == 0) {
        options.user = m_url.userName();
        options.password = m_url.password();
    } else if (SignIn *signIn = SignIn::shared()) {
        if (const std::optional<SignIn::Credentials> credentials = signIn->credentialsFor(m_url)) {
            options.user = credentials->user;
            options.password = credentials->password;
            // Kept so that signInInstead() can refuse exactly this pair; it stays empty when the
            // URL's own credentials were used.
            m_signedInAs = credentials;
        }
    }
    m_pipeline->setMetering(m_metering);
    // The thresholds have to be set before openStream().
    m_pipeline->setRefillThresholds(m_firstRefill, m_mostRefill);
    m_pipeline->openStream(m_url.toString(QUrl::FullyEncoded | QUrl::RemoveUserInfo), options, startBufferSeconds);
    m_pipeline->play();
}

void AudioStreamer::pause()
{
    // The waiting states and Draining are left alone; only Playing and Paused trade places.
    if (m_state == State::Playing) {
        m_pipeline->pause();
        setState(State::Paused);
    } else if (m_state == State::Paused) {
        m_pipeline->play();
        setState(State::Playing);
    }
}

void AudioStreamer::stop()
{
    if (isIdle() || m_state == State::Stopping) {
        return;
    }
    windDown();
}

void AudioStreamer::windDown()
{
    // Must come before Stopping is set: from then on progress() returns m_lastProgress instead of
    // asking the pipeline.
    m_lastProgress = progress();
    setState(State::Stopping);
    if (m_pipeline) {
        m_pipeline->shutDown();
    }
    // Queued, so Stopping lasts until the event loop runs again and its stateChanged() is
    // delivered before Stopped is set. The call is dropped if the streamer is destroyed first.
    QMetaObject::invokeMethod(this, &AudioStreamer::finishStopping, Qt::QueuedConnection);
}

void AudioStreamer::finishStopping()
{
    setState(State::Stopped);
}

void AudioStreamer::handleFailure(const QString &message)
{
    // One broken connection can report more than once, for example a read error and a lost output;
    // only the first report counts.
    if (m_failureReported || isIdle() || m_state == State::Stopping) {
        return;
    }
    if (signInInstead(message)) {
        return;
    }
    reportFailure(message);
}

bool AudioStreamer::signInInstead(const QString &message)
{
    SignIn *signIn = SignIn::shared();
    // Signing in is an option only before the stream has opened. A refusal in a later state is
    // reported as a plain failure.
    if (m_state != State::Connecting || !m_refused || !m_refused->load() || !signIn) {
        return false;
    }
    // Done before the check below, so the rejected credentials are refused even if the user is not
    // asked again.
    if (m_signedInAs) {
        signIn->refuse(m_url, *m_signedInAs);
    }
    // With a maximum of 2, the first and second refusals each bring a question, and a third is
    // reported as the failure.
    if (!signIn->canAsk() || m_signInsAsked >= maximumSignIns) {
        return false;
    }
    ++m_signInsAsked;
    // Shut down but not destroyed: this may be running inside the pipeline's own failed() signal.
    // connectStream() replaces it later.
    m_pipeline->shutDown();
    // Whatever the refused connection still reports is not this stream's any more.
    m_pipeline->disconnect(this);
    // FFmpeg keeps the server's challenge to itself: a HEAD through Qt's stack fetches it, so that the question
    // names the realm as the downloads' question does. Still connecting while the user is asked; a stop
    // meanwhile leaves the answer unused.
    QNetworkRequest request = NetworkAccess::request(QUrl(m_url.toString(QUrl::RemoveUserInfo)));
    request.setTransferTimeout(m_readTimeoutMs);
    QNetworkReply *reply = NetworkAccess::manager()->head(request);
    // The reply is its own context here, so it is freed even if the streamer is gone by then. The
    // deletion is deferred, which lets the handler below still read the header.
    connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);
    connect(reply, &QNetworkReply::finished, this, [this, reply, message] {
        const QByteArray challenge = reply->rawHeader("WWW-Authenticate");
        SignIn *signIn = SignIn::shared();
        if (m_state != State::Connecting) {
            return;
        }
        // Looked up again, because the shared object may have gone while the request was running.
        if (!signIn) {
            reportFailure(message);
            return;
        }
        signIn->ask(m_url, challenge, this, [this, message](bool answered) {
            if (m_state != State::Connecting) {
                return;
            }
            if (answered) {
                // The state is still Connecting, so the new attempt shows no state change.
                connectStream();
            } else {
                reportFailure(message);
            }
        });
    });
    // True means the failure is taken care of for now; the original message is kept for a
    // cancelled question.
    return true;
}

void AudioStreamer::reportFailure(const QString &message)
{
    m_failureReported = true;
    qWarning().noquote() << "Stream" << m_url.toString(QUrl::RemoveUserInfo) << "failed:" << message;
    NotificationCenter::defaultCenter().post(
        ASPresentAlertWithTitleNotification,
        {{QStringLiteral("title"), QStringLiteral("File Error")},
         {QStringLiteral("message"), QStringLiteral("Unable to configure network read stream.")}});
    // Winding down first means that receivers of failed() already find the streamer in Stopping.
    windDown();
    emit failed(message);
}

void AudioStreamer::seekToTime(double seconds)
{
    if (!m_pipeline || duration() <= 0 || isIdle() || m_state == State::Stopping) {
        return;
    }
    // Audio will arrive again after the seek, so an end seen earlier no longer holds. Left set, it
    // would make started() choose Draining.
    m_ended = false;
    // A target outside the stream is moved to its edge: with a length of 180 s, 200 becomes 180
    // and -5 becomes 0.
    seconds = std::clamp(seconds, 0.0, duration());
    m_pipeline->seek(seconds);
    // The seek leaves nothing to hear until started() comes again. Paused stays paused.
    if (m_state == State::Playing || m_state == State::Draining) {
        setState(State::Buffering);
    }
    emit seeked(seconds);
}

AudioSource::State AudioStreamer::playbackState() const
{
    switch (m_state) {
    case State::Connecting:
    case State::Buffering:
        return AudioSource::State::Waiting;
    case State::Playing:
    case State::Draining: // still heard
        return AudioSource::State::Playing;
    case State::Paused:
        return AudioSource::State::Paused;
    case State::Initialized:
    case State::Stopping:
    // Stopping counts as idle here although isWaiting() is true for it, so the position ticks end
    // as soon as winding down begins.
    case State::Stopped:
        break;
    }
    return AudioSource::State::Idle;
}

bool AudioStreamer::play()
{
    // A new streamer returns true once it is Connecting; a connection that fails later is told
    // through failed().
    start();
    return !isIdle();
}

void AudioStreamer::pausePlayback()
{
    // Without this check the toggle in pause() would resume a paused stream.
    if (m_state == State::Playing) {
        pause();
    }
}

double AudioStreamer::progress() const
{
    if (!m_pipeline || m_state == State::Stopping || m_state == State::Stopped) {
        return m_lastProgress;
    }
    return m_pipeline->position();
}

double AudioStreamer::duration() const
{
    return m_duration;
}

qint64 AudioStreamer::bitRate() const
{
    return m_bitRate;
}

void AudioStreamer::setRate(double rate)
{
    // Clamped before it is stored, so rate() returns what is really applied: 5.0 becomes 4.0.
    m_rate = std::clamp(rate, 0.5, 4.0);
    if (m_pipeline) {
        m_pipeline->setRate(m_rate);
    }
}

void AudioStreamer::setSkipSilence(bool on)
{
    m_skipSilence = on;
    if (m_pipeline) {
        m_pipeline->setSkipSilence(on);
    }
}

void AudioStreamer::setVoiceBoost(bool on)
{
    m_voiceBoost = on;
    if (m_pipeline) {
        m_pipeline->setVoiceBoost(on);
    }
}

double AudioStreamer::silenceSkipped() const
{
    return m_pipeline ? m_pipeline->silenceSkipped() : 0.0;
}

void AudioStreamer::setFadeLevel(float level)
{
    m_fade = std::clamp(level, 0.0f, 1.0f);
    if (m_pipeline) {
        m_pipeline->setFade(m_fade);
    }
}

void AudioStreamer::setMeteringEnabled(bool on)
{
    m_metering = on;
    if (m_pipeline) {
        m_pipeline->setMetering(on);
    }
}

float AudioStreamer::averagePowerForChannel(int channel) const
{
    if (!m_metering || !m_pipeline || !isPlaying()) {
        return 0.0f;
    }
    return m_pipeline->level(channel);
}

double AudioStreamer::refillThreshold() const
{
    // Before the first connection this is the threshold that the first stall would use.
    return m_pipeline ? m_pipeline->refillThreshold() : m_firstRefill;
}

int AudioStreamer::stallCount() const
{
    return m_pipeline ? m_pipeline->stallCount() : 0;
}

int AudioStreamer::numberOfChannels() const
{
    return m_channels;
}
