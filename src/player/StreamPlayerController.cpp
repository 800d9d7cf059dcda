/*
 * Drives one stream at a time for a player screen and keeps the bound widgets in step with it. A
 * button press makes an AudioStreamer from the address field, attaches it to the playback core if
 * this screen holds that core, and starts it. The streamer's state changes then set the button
 * image and, on idle, destroy the stream, while two timers poll progress and levels. Commands go
 * through the core only while this stream is its source, otherwise straight to the streamer.
 * Widgets are bound before the core is taken, and teardown removes the stream before the core is
 * given up.
 */
#include "StreamPlayerController.h"

#include "ListeningControls.h"
#include "MediaKeyService.h"
#include "PlayerDisplayRules.h"
#include "app/AppDelegate.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/kit/Accessibility.h"
#include "platform/kit/LevelMeterView.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/SliderTaps.h"
#include "platform/kit/SpinAnimation.h"
#include "platform/kit/VolumeView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMap>
#include <QPushButton>
#include <QSlider>
#include <QTextEdit>
#include <QStyle>
#include <QTimer>
#include <QUrl>

Q_LOGGING_CATEGORY(lcStreamPlayer, "harkwell.player.stream")

const QString StreamPlayerController::rotationAnimationKey = QStringLiteral("rotationAnimation");

namespace {
// Writes only a text that differs: an unchanged one costs neither a layout pass nor a repaint.
template <typename Widget> void setTextIfChanged(Widget *widget, const QString &text)
{
    // A null widget is accepted, so callers pass optional labels and fields without testing them
    // first.
    if (widget && widget->text() != text)
        widget->setText(text);
}

// The image is also the button's state: buttonPressed reads it back to choose between stopping and
// starting, so a changed name or a swapped image changes what a press does.
const QString playImage = QStringLiteral("playbutton.png");
const QString pauseImage = QStringLiteral("pausebutton.png");
const QString loadingImage = QStringLiteral("loadingbutton.png");
const QString stopImage = QStringLiteral("stopbutton.png");
constexpr double fullTurn = 6.2831855;
// The slider counts hundredths of a percent, so that seeking in a long track is not coarse.
constexpr int sliderSteps = 10000;
} // namespace

StreamPlayerController::StreamPlayerController(QObject *parent)
    : ViewController(parent), m_services(PlayerServices::forScreen(this))
{
}

// The order matters: destroyStreamer detaches the stream from the core only while heldCore() still
// finds this screen as owner, so endPlayback has to come last. After the back button most of this
// has already been done, and the resets and destroyStreamer then find nothing left to do.
StreamPlayerController::~StreamPlayerController()
{
    m_listening.reset();
    destroyStreamer();
    if (m_receivingRemoteEvents)
        RemoteControl::shared().resignFirstResponder(this);
    endPlayback();
}

// The reactions are connected with this screen as receiver, which lets endPlayback cut them all
// with a single disconnect. A second call without endPlayback in between would connect them twice,
// and one request would then step two tracks.
void StreamPlayerController::beginPlayback(PlaybackCore::Kind kind, QWidget *rowStart, QWidget *rowEnd)
{
    PlaybackCore &core = *m_services.core;
    core.begin(this, kind);
    // Each reaction only while this screen holds the core: a screen opened later takes it over. The button
    // follows the stream's own states.
    connect(&core, &PlaybackCore::startRequested, this, [this] {
        // With no stream, play starts the track as the button does.
        if (heldCore())
            buttonPressed();
    });
    connect(&core, &PlaybackCore::nextRequested, this, [this] {
        if (heldCore())
            transportNext();
    });
    connect(&core, &PlaybackCore::previousRequested, this, [this] {
        if (heldCore())
            transportPrevious();
    });
    ListeningControls::Anchors anchors;
    anchors.view = view();
    anchors.leftmost = rowStart;
    anchors.rightmost = rowEnd;
    anchors.skipNeedsLength = true;
    m_listening = std::make_unique<ListeningControls>(core, anchors, [this] { hanldeBackScreen(); });
}

// Null in two cases: the core is already gone, or another screen owns it. Callers then leave the
// core alone and deal with their own streamer directly.
PlaybackCore *StreamPlayerController::heldCore() const
{
    PlaybackCore *core = m_services.core;
    return core && core->owner() == this ? core : nullptr;
}

// Needs bindWidgets first, since the bar, list area and slider are copied from m_w here. The
// anchors come by value: these five entries are overwritten and whatever else the subclass filled
// in is kept.
void StreamPlayerController::setUpChapters(ChapterControls::Anchors anchors)
{
    PlaybackCore *core = m_services.core;
    if (!core)
        return;
    anchors.screen = this;
    anchors.view = view();
    anchors.navigationBar = m_w.navigationBar;
    anchors.listArea = m_w.viewContainnerLyrics;
    anchors.slider = m_w.progressSlider;
    m_chapters = std::make_unique<ChapterControls>(*core, anchors);
}

// Without chapter controls the answer is false, which hands the step back to the caller as a step
// between tracks.
bool StreamPlayerController::chapterStep(bool forward) const
{
    if (!m_chapters)
        return false;
    return forward ? m_chapters->stepForward() : m_chapters->stepBack();
}

// The chapter and listening controls were built on the core, so they go before it is released. The
// core pointer may already be null when the application is ending; only the controls are dropped
// then.
void StreamPlayerController::endPlayback()
{
    m_chapters.reset();
    m_listening.reset();
    if (PlaybackCore *core = m_services.core) {
        core->end(this);
        disconnect(core, nullptr, this, nullptr);
    }
}

void StreamPlayerController::publishTrack(const PlaybackCore::Track &track)
{
    if (PlaybackCore *core = heldCore())
        core->setTrack(track);
}

// Splits the block at semicolons, keeps the pieces with exactly one equals sign, then splits
// StreamTitle at " - ". For example StreamTitle='Ann - Dawn - Hills'; gives artist Ann, title
// Dawn, album Hills. Two parts give the album "N/A", a single part is taken as the artist with
// title and album empty, and parts after the third are ignored. Without a StreamTitle all three
// stay empty.
StreamMetadata StreamPlayerController::parseMetadata(const QString &text)
{
    QMap<QString, QString> fields;
    for (const QString &piece : text.split(QLatin1Char(';'))) {
        const QStringList parts = piece.split(QLatin1Char('='));
        if (parts.size() == 2)
            fields.insert(parts.at(0), parts.at(1));
    }
    StreamMetadata result;
    const auto found = fields.constFind(QStringLiteral("StreamTitle"));
    if (found == fields.constEnd())
        return result;
    QString title = found.value();
    title.remove(QLatin1Char('\''));
    const QStringList parts = title.split(QStringLiteral(" - "));
    result.artist = parts.value(0);
    if (parts.size() >= 2) {
        result.title = parts.at(1);
        result.album = parts.size() >= 3 ? parts.at(2) : QStringLiteral("N/A");
    }
    return result;
}

QString StreamPlayerController::sourceUrl() const
{
    return m_w.downloadSourceField ? m_w.downloadSourceField->text() : QString();
}

// The address field is the only place the address is kept. On a form without that field the call
// has no effect, sourceUrl() stays empty and createStreamer makes no stream.
void StreamPlayerController::setSourceUrl(const QString &url)
{
    if (m_w.downloadSourceField)
        m_w.downloadSourceField->setText(url);
}

// A slider value of 2500 out of 10000 steps is 25.0 percent. Without a slider the result is 0.
double StreamPlayerController::progressPercent() const
{
    return m_w.progressSlider ? m_w.progressSlider->value() * 100.0 / sliderSteps : 0.0;
}

// Call it once per form, as a second call would connect each signal again and one click would then
// run buttonPressed twice. A widget left null is skipped here.
void StreamPlayerController::bindWidgets(const Widgets &widgets)
{
    m_w = widgets;
    if (m_w.progressSlider) {
        m_w.progressSlider->setRange(0, sliderSteps);
        // A page step is 500 of the 10000 steps, or 5 percent: 10 seconds of a 200 second track.
        m_w.progressSlider->setPageStep(sliderSteps / 20);
        SliderTaps::jumpToPressedPoint(m_w.progressSlider);
        // Each seek of a stream is a new range request: a drag seeks once, where the handle is let go.
        connect(m_w.progressSlider, &QSlider::sliderReleased, this, &StreamPlayerController::sliderMoved);
        // Keys step the handle without a drag.
        connect(m_w.progressSlider, &QSlider::actionTriggered, this, [this](int action) {
            // Qt emits actionTriggered before the slider's value is updated, and sliderMoved reads
            // that value, so the seek waits for the next turn of the event loop. SliderMove is
            // left out because it belongs to a drag, which seeks on release.
            if (action != QAbstractSlider::SliderMove)
                QTimer::singleShot(0, this, &StreamPlayerController::sliderMoved);
        });
    }
    if (m_w.button)
        connect(m_w.button, &QPushButton::clicked, this, &StreamPlayerController::buttonPressed);
    if (m_w.buttonSwitchLyrics) {
        PlayerDisplayRules::setTag(m_w.buttonSwitchLyrics, 0);
        PlayerDisplayRules::setBackgroundImage(m_w.buttonSwitchLyrics, QStringLiteral("watch.png"));
        connect(m_w.buttonSwitchLyrics, &QPushButton::clicked, this, &StreamPlayerController::switchToLyrics);
    }
    if (m_w.downloadSourceField) {
        // Return only prepares the stream object; playing it still takes a press of the button.
        connect(m_w.downloadSourceField, &QLineEdit::returnPressed, this, [this] {
            closeKeyboard();
            createStreamer();
        });
    }
    if (m_w.navigationBar) {
        m_w.navigationBar->showItem(navigationItem(), QStringLiteral("Back"), true);
        connect(m_w.navigationBar, &NavigationBar::backPressed, this,
                &StreamPlayerController::hanldeBackScreen);
    }
}

void StreamPlayerController::installVolumeView()
{
    if (!m_w.volumeSlider)
        return;
    m_volumeView = new VolumeView(m_w.volumeSlider);
    m_volumeView->setObjectName(QStringLiteral("volumeView"));
    m_volumeView->setGeometry(m_w.volumeSlider->rect());
    m_volumeView->sizeToFit();
    // The placeholder gets its final width only when the sheet is laid out: the view follows it.
    auto *fill = new QHBoxLayout(m_w.volumeSlider);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(m_volumeView);
    m_volumeView->show();
}

void StreamPlayerController::closeKeyboard()
{
    if (m_w.downloadSourceField)
        m_w.downloadSourceField->clearFocus();
}

// Going through the core keeps it in charge of a stream it has attached. The direct call serves a
// screen that does not hold the core, or whose stream is not the core's source.
void StreamPlayerController::startStream()
{
    if (!m_streamer)
        return;
    PlaybackCore *core = heldCore();
    if (core && core->source() == m_streamer.get())
        core->play();
    else
        m_streamer->start();
}

void StreamPlayerController::stopStream()
{
    if (!m_streamer)
        return;
    PlaybackCore *core = heldCore();
    if (core && core->source() == m_streamer.get())
        core->stop();
    else
        m_streamer->stop();
}

void StreamPlayerController::stopAndDestroyStreamer()
{
    stopStream();
    destroyStreamer();
}

bool StreamPlayerController::uiIsVisible()
{
    // Without an application delegate nothing tells the screen that it is hidden.
    AppDelegate *delegate = AppDelegate::shared();
    return !delegate || delegate->uiIsVisible();
}

// Keeps an existing stream, so a changed address counts only once the old stream has been
// destroyed. After the call m_streamer may still be null, which buttonPressed tests for.
void StreamPlayerController::createStreamer()
{
    if (m_streamer)
        return;
    const QString text = sourceUrl();
    // A track without an address has nothing to stream.
    if (text.isEmpty())
        return;
    // Characters that are neither unreserved nor reserved in RFC 2396 are escaped, "%" and "#" included.
    const QByteArray encoded = QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'();/?:@&=+$,"));
    m_streamer = std::make_unique<AudioStreamer>(QUrl::fromEncoded(encoded));
    // Counted up both here and in destroyStreamer, so a number captured by one stream's metadata
    // handler never matches a later stream.
    ++m_streamGeneration;
    if (PlaybackCore *core = heldCore())
        core->attach(m_streamer.get());
    // Has to follow the creation of the stream, because createTimers(true) does nothing without
    // one.
    createTimers(true);
    AudioStreamer *streamer = m_streamer.get();
    connect(streamer, &AudioStreamer::stateChanged, this, &StreamPlayerController::playbackStateChanged);
    // Only recorded here: the flag is acted on when the stream goes idle, where it tells a
    // finished track from one that was stopped or failed.
    connect(streamer, &AudioSource::ended, this, [this] { m_playedToEnd = true; });
    const quint64 generation = m_streamGeneration;
    // Sent on the streamer's thread: the context object queues the call to this screen's thread.
    connect(streamer, &AudioStreamer::metadataChanged, this, [this, generation](const QString &text) {
        if (generation == m_streamGeneration && m_streamer)
            metadataChanged(text);
    });
}

// Calling it without a stream is harmless, and several paths rely on that.
void StreamPlayerController::destroyStreamer()
{
    if (!m_streamer)
        return;
    // Disconnected before stop(), so that the idle state which stopping leads to cannot re-enter
    // playbackStateChanged and destroy the stream a second time from there.
    disconnect(m_streamer.get(), nullptr, this, nullptr);
    createTimers(false);
    m_streamer->stop();
    // The core lets go of the stream before the object is deleted, as it would otherwise be left
    // with a pointer to a deleted source.
    if (PlaybackCore *core = heldCore())
        core->detach();
    m_streamer.reset();
    m_playedToEnd = false;
    // Disconnecting does not recall metadata calls already queued to this thread; the new number
    // makes them fail their check when they arrive.
    ++m_streamGeneration;
}

// The timers live exactly as long as they are needed: resetting the pointers deletes them, which
// also stops them. Creating them again replaces the earlier pair.
void StreamPlayerController::createTimers(bool create)
{
    if (create) {
        if (!m_streamer)
            return;
        m_progressUpdateTimer = std::make_unique<QTimer>();
        m_progressUpdateTimer->setInterval(timerIntervalMs);
        connect(m_progressUpdateTimer.get(), &QTimer::timeout, this, &StreamPlayerController::updateProgress);
        m_progressUpdateTimer->start();
        m_levelMeterUpdateTimer = std::make_unique<QTimer>();
        m_levelMeterUpdateTimer->setInterval(timerIntervalMs);
        connect(m_levelMeterUpdateTimer.get(), &QTimer::timeout, this,
                &StreamPlayerController::updateLevelMeters);
        m_levelMeterUpdateTimer->start();
        return;
    }
    m_progressUpdateTimer.reset();
    m_levelMeterUpdateTimer.reset();
}

void StreamPlayerController::setButtonImage(const QString &image)
{
    if (!m_w.button)
        return;
    // Clears the running turn first, so a loading button given its image again does not gather
    // several spins and any other image stands still.
    SpinAnimation::removeAllAnimations(m_w.button);
    PlayerDisplayRules::setButtonImage(m_w.button, image);
    if (PlayerDisplayRules::buttonImage(m_w.button) == loadingImage)
        spinButton();
}

void StreamPlayerController::spinButton()
{
    if (!m_w.button)
        return;
    SpinAnimation *spin = SpinAnimation::add(m_w.button, rotationAnimationKey, 0.0, fullTurn, spinDurationMs);
    connect(spin, &SpinAnimation::animationDidStop, this, &StreamPlayerController::animationDidStop);
}

// Chains single turns into a continuous spin: each one that runs to its end starts the next, and
// one cut short ends the chain.
void StreamPlayerController::animationDidStop(bool finished)
{
    if (finished)
        spinButton();
}

// Relies on sender(), so it acts only when invoked by the current stream's signal; a plain call
// returns at once. While the interface is hidden the widgets are left alone, but an idle stream is
// still destroyed, so a finished track can lead on to the next one.
void StreamPlayerController::playbackStateChanged()
{
    AudioStreamer *streamer = m_streamer.get();
    if (!streamer || sender() != streamer)
        return;
    const bool visible = uiIsVisible();
    if (streamer->isWaiting()) {
        if (!visible)
            return;
        if (m_w.levelMeter)
            m_w.levelMeter->update(0, 0);
        streamer->setMeteringEnabled(false);
        setButtonImage(loadingImage);
    } else if (streamer->isPlaying()) {
        if (!visible)
            return;
        streamer->setMeteringEnabled(true);
        setButtonImage(stopImage);
    } else if (streamer->isPaused()) {
        if (!visible)
            return;
        if (m_w.levelMeter)
            m_w.levelMeter->update(0, 0);
        streamer->setMeteringEnabled(false);
        setButtonImage(pauseImage);
    } else if (streamer->isIdle()) {
        if (visible) {
            if (m_w.levelMeter)
                m_w.levelMeter->update(0, 0);
            setButtonImage(playImage);
        }
        // Copied first because destroyStreamer clears the flag. The old stream also has to be gone
        // before trackPlayedToEnd runs, since a subclass that starts another track there would
        // find createStreamer refusing while one exists.
        const bool playedToEnd = m_playedToEnd;
        destroyStreamer();
        if (playedToEnd)
            trackPlayedToEnd();
    }
}

void StreamPlayerController::metadataChanged(const QString &text)
{
    const StreamMetadata metadata = parseMetadata(text);
    qCInfo(lcStreamPlayer, "%s by %s from %s", qUtf8Printable(metadata.title),
           qUtf8Printable(metadata.artist), qUtf8Printable(metadata.album));
    applyMetadata(metadata);
}

// The artist and title are remembered even while the interface is hidden; only the writing to the
// fields is skipped.
void StreamPlayerController::applyMetadata(const StreamMetadata &metadata)
{
    if (uiIsVisible()) {
        setTextIfChanged(m_w.metadataArtist, metadata.artist);
        setTextIfChanged(m_w.metadataTitle, metadata.title);
        setTextIfChanged(m_w.metadataAlbum, metadata.album);
    }
    m_currentArtist = metadata.artist;
    m_currentTitle = metadata.title;
    // The desktop's media controls show who the stream says is playing, beside the catalogue's track.
    if (PlaybackCore *core = heldCore()) {
        // Works on a copy of the current track, so details the stream does not announce stay as
        // published. An empty artist or album, or the "N/A" that parseMetadata fills in, replaces
        // nothing.
        PlaybackCore::Track track = core->track();
        if (!metadata.artist.isEmpty())
            track.author = metadata.artist;
        if (!metadata.album.isEmpty() && metadata.album != QStringLiteral("N/A"))
            track.album = metadata.album;
        core->setTrack(track);
    }
}

void StreamPlayerController::updateProgress()
{
    if (!m_streamer)
        return;
    // Ten times a second, but each element is touched only when what it shows changes: the labels once a
    // second, the slider when its value moves, the rest once. Nothing is repainted otherwise.
    if (m_streamer->bitRate() == 0) {
        setTextIfChanged(m_w.positionLabel, QStringLiteral("00:00"));
        return;
    }
    for (QWidget *w :
         {static_cast<QWidget *>(m_w.positionLabel), static_cast<QWidget *>(m_w.labelTongThoiGian),
          static_cast<QWidget *>(m_w.progressSlider)}) {
        // isHidden() tells whether this widget itself was hidden. isVisible() would also be false
        // while only its window is hidden, and show() would then be called on each tick.
        if (w && w->isHidden())
            w->show();
    }
    if (m_w.activity && !m_w.activity->isHidden())
        m_w.activity->hide();
    const double duration = m_streamer->duration();
    // A length of zero means there is no scale to place the handle on, so the slider is disabled
    // until a length is known.
    if (duration > 0) {
        const double progress = m_streamer->progress();
        setTextIfChanged(m_w.positionLabel, PlayerDisplayRules::timeText(progress));
        setTextIfChanged(m_w.labelTongThoiGian, PlayerDisplayRules::timeText(duration));
        if (m_w.progressSlider) {
            if (!m_w.progressSlider->isEnabled())
                m_w.progressSlider->setEnabled(true);
            // Leave the handle to the user's finger while it is held.
            const int value = qRound(progress * sliderSteps / duration);
            // At 50 of 200 seconds the value is 2500. setValue emits neither sliderReleased nor
            // actionTriggered, so following the playback never causes a seek.
            if (!m_w.progressSlider->isSliderDown() && handleMoves(m_w.progressSlider, value))
                m_w.progressSlider->setValue(value);
            Accessibility::setSpokenValue(m_w.progressSlider, PlayerDisplayRules::spokenPosition(progress, duration));
        }
    } else if (m_w.progressSlider && m_w.progressSlider->isEnabled()) {
        m_w.progressSlider->setEnabled(false);
    }
}

// Compares the pixel each value falls on. On a slider 200 pixels long 5000 and 5020 both land on
// pixel 100, so the handle stays, while 5040 lands on 101 and moves it. A skipped step leaves the
// slider's value as it was, so small steps add up until they cross a pixel.
bool StreamPlayerController::handleMoves(const QSlider *slider, int value)
{
    const int current = slider->value();
    if (value == current)
        return false;
    // Each step is a repaint; in a long track most steps move the handle by less than a pixel. The ends are
    // always taken, so that a track played out shows its handle at the end.
    if (value == slider->minimum() || value == slider->maximum())
        return true;
    const int length = slider->orientation() == Qt::Horizontal ? slider->width() : slider->height();
    const int span = std::max(1, length);
    return QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), current, span) !=
           QStyle::sliderPositionFromValue(slider->minimum(), slider->maximum(), value, span);
}

void StreamPlayerController::updateLevelMeters()
{
    if (!m_streamer || !m_streamer->isMeteringEnabled() || !uiIsVisible() || !m_w.levelMeter)
        return;
    const float left = m_streamer->averagePowerForChannel(0);
    // A stream with one channel shows the same level on both sides of the meter.
    const float right = m_streamer->averagePowerForChannel(m_streamer->numberOfChannels() > 1 ? 1 : 0);
    m_w.levelMeter->update(left, right);
}

// May run a moment after the key press that asked for it, when the stream can already be gone.
// With the slider at 2500 and a length of 200 seconds it seeks to second 50; a zero length gives
// no target and no seek.
void StreamPlayerController::sliderMoved()
{
    if (!m_streamer || !m_w.progressSlider)
        return;
    const double duration = m_streamer->duration();
    if (duration == 0)
        return;
    const double seconds = progressPercent() / 100.0 * duration;
    PlaybackCore *core = heldCore();
    if (core && core->source() == m_streamer.get())
        core->seek(seconds);
    else
        m_streamer->seekToTime(seconds);
}

void StreamPlayerController::buttonPressed()
{
    const QString image = PlayerDisplayRules::buttonImage(m_w.button);
    // Loading or stop image over a stream that is already gone (it went idle while the screen was hidden):
    // the image is stale, so the press starts the track again rather than stopping nothing.
    if ((image == loadingImage || image == stopImage) && m_streamer) {
        stopStream();
        return;
    }
    // Also reached with a paused stream: its pause image is neither of the two above,
    // createStreamer keeps the existing object and startStream sets it going again.
    closeKeyboard();
    createStreamer();
    if (!m_streamer) {
        setButtonImage(playImage);
        return;
    }
    // Set before the start, so that an image chosen by a state change during startStream is not
    // overwritten by this one.
    setButtonImage(imageOnPress());
    startStream();
}

QString StreamPlayerController::imageOnPress() const
{
    return loadingImage;
}

void StreamPlayerController::switchToLyrics() {}

// Stops and destroys the stream while the core is still held, then releases the core, and
// dismisses the screen last.
void StreamPlayerController::hanldeBackScreen()
{
    stopAndDestroyStreamer();
    endPlayback();
    dismissModalViewControllerAnimated(true);
}

void StreamPlayerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    RemoteControl::shared().beginReceivingRemoteControlEvents();
    RemoteControl::shared().becomeFirstResponder(this);
    // Remembered so that the destructor resigns as first responder only if the screen ever became
    // one.
    m_receivingRemoteEvents = true;
}

bool StreamPlayerController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return PlayerDisplayRules::shouldAutorotateToInterfaceOrientation(orientation);
}

// The event is dropped when there is no media-key service or when another screen holds the core.
void StreamPlayerController::remoteControlReceivedWithEvent(RemoteControlEvent event)
{
    // Which events a stream player takes is the media-key service's rule, carried out by the core.
    if (MediaKeyService *keys = m_services.mediaKeys; keys && heldCore())
        keys->handleEvent(event);
}
