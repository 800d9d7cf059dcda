/*
 * Plays one local file at a time for a player screen and keeps its slider, labels and play button
 * in step with the sound. A screen binds its widgets, takes the shared playback core with
 * beginPlayback, then opens a file and starts it. While the screen owns the core, play and seek
 * commands go to the core, and its signals come back to update the button, the slider and
 * m_playRequested. When heldCore() gives null, the same methods drive the audio player directly.
 * Interruptions use m_playRequested to decide whether to resume, and leaving the screen stops the
 * sound before the core is given up.
 */
#include "LocalPlayerController.h"

#include "ListeningControls.h"
#include "MediaKeyService.h"
#include "PlayerDisplayRules.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/AudioSession.h"
#include "platform/kit/Accessibility.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/SliderTaps.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTextEdit>
#include <QTimer>
#include <cmath>

Q_LOGGING_CATEGORY(lcLocalPlayer, "harkwell.player.local")

namespace {
const QString playImage = QStringLiteral("playbutton.png");
const QString pauseImage = QStringLiteral("pausebutton.png");
} // namespace

LocalPlayerController::LocalPlayerController(QObject *parent)
    : ViewController(parent), m_services(PlayerServices::forScreen(this))
{
    setModalPresentationStyle(ModalPresentationStyle::FormSheet);
}

LocalPlayerController::~LocalPlayerController()
{
    // The core is given up last, because discardAudioPlayer can detach the audio only while
    // heldCore() still finds this screen as the owner.
    m_listening.reset();
    stopDisplayTimer();
    discardAudioPlayer();
    endPlayback();
}

// The connections made here last until endPlayback. A second call without it in between would
// connect the lambdas again, and each signal would then be handled twice.
void LocalPlayerController::beginPlayback(PlaybackCore::Kind kind, QWidget *rowStart, QWidget *rowEnd)
{
    // The core is used by reference from here on, so it must exist when a screen calls this.
    PlaybackCore &core = *m_services.core;
    core.begin(this, kind);
    // Each reaction only while this screen holds the core: a screen opened later takes it over.
    connect(&core, &PlaybackCore::played, this, [this](bool started) {
        if (!heldCore())
            return;
        m_playRequested = started;
        if (!started && m_audioPlayer)
            qCWarning(lcLocalPlayer).noquote() << "An error occurred:" << m_audioPlayer->lastError();
        ensureDisplayTimer();
        setPlayButtonImage(pauseImage);
    });
    connect(&core, &PlaybackCore::startRequested, this, [this] {
        if (!heldCore())
            return;
        ensureDisplayTimer();
        setPlayButtonImage(pauseImage);
    });
    connect(&core, &PlaybackCore::paused, this, [this] {
        if (!heldCore())
            return;
        // The display timer is left running on a pause, so the next tick still shows a position
        // that was changed meanwhile.
        m_playRequested = false;
        setPlayButtonImage(playImage);
    });
    // Seeks that the core reports as not requested are left to the next display tick.
    connect(&core, &PlaybackCore::seeked, this, [this](double seconds, bool requested) {
        if (requested && heldCore())
            showSeek(seconds);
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
    m_listening = std::make_unique<ListeningControls>(core, anchors, [this] { hanldeBackScreen(); });
}

PlaybackCore *LocalPlayerController::heldCore() const
{
    // Ownership is asked of the core on each call and not remembered, so a screen opened later
    // takes effect here without this one being told.
    PlaybackCore *core = m_services.core;
    return core && core->owner() == this ? core : nullptr;
}

void LocalPlayerController::setUpChapters(ChapterControls::Anchors anchors)
{
    PlaybackCore *core = m_services.core;
    if (!core)
        return;
    // These assignments replace whatever the caller put in the same fields; the other anchors pass
    // through as given.
    anchors.screen = this;
    anchors.view = view();
    anchors.navigationBar = m_w.navigationBar;
    anchors.listArea = m_w.viewContainnerLyrics;
    anchors.slider = m_w.timeMove;
    m_chapters = std::make_unique<ChapterControls>(*core, anchors);
}

bool LocalPlayerController::chapterStep(bool forward) const
{
    if (!m_chapters)
        return false;
    return forward ? m_chapters->stepForward() : m_chapters->stepBack();
}

void LocalPlayerController::endPlayback()
{
    // Both sets of controls were built on the core, so they go before it is released.
    // hanldeBackScreen runs this method and the destructor runs it again, so each step has to
    // tolerate having been done already.
    m_chapters.reset();
    m_listening.reset();
    if (PlaybackCore *core = m_services.core) {
        core->end(this);
        // Removes every connection from the core to this screen, the lambdas included, because
        // they were connected with this object as their context.
        disconnect(core, nullptr, this, nullptr);
    }
    // The flag remembers what viewDidAppear did. The setting itself may have changed since then
    // and cannot tell whether there is anything to resign.
    if (m_receivingRemoteEvents) {
        RemoteControl::shared().resignFirstResponder(this);
        m_receivingRemoteEvents = false;
    }
}

void LocalPlayerController::publishTrack(const PlaybackCore::Track &track)
{
    if (PlaybackCore *core = heldCore())
        core->setTrack(track);
}

void LocalPlayerController::viewDidAppear(bool animated)
{
    ViewController::viewDidAppear(animated);
    // The local players take no remote events unless the listener asked for media keys everywhere.
    if (MediaKeyService::mediaKeysInAllPlayers()) {
        RemoteControl::shared().becomeFirstResponder(this);
        m_receivingRemoteEvents = true;
    }
}

void LocalPlayerController::showSeek(double seconds)
{
    // The handle moves at once, while the labels follow with the queued call. updateTime is
    // virtual, so that call reaches a screen's own version, and Qt drops it if the screen is
    // destroyed first.
    setTimeMoveSeconds(seconds);
    // After the seek has returned: the tick's own rules (a list moving on at the end) may replace the audio.
    QMetaObject::invokeMethod(this, &LocalPlayerController::updateTime, Qt::QueuedConnection);
}

void LocalPlayerController::remoteControlReceivedWithEvent(RemoteControlEvent event)
{
    // The setting is read again for each event, so switching it off takes effect while the screen
    // is open. Without the ownership check, an event could act on the playback of another screen.
    if (!MediaKeyService::mediaKeysInAllPlayers() || !heldCore())
        return;
    if (MediaKeyService *keys = m_services.mediaKeys)
        keys->handleEvent(event);
}

void LocalPlayerController::bindWidgets(const Widgets &widgets)
{
    m_w = widgets;
    if (m_w.playButton)
        connect(m_w.playButton, &QPushButton::clicked, this, &LocalPlayerController::play);
    if (m_w.timeMove) {
        // Not continuous: the value changes (and the position moves) only when the handle is let go, or on a
        // press on the groove, which takes the handle to that point. The display tick sets the value with
        // signals blocked.
        m_w.timeMove->setTracking(false);
        SliderTaps::jumpToPressedPoint(m_w.timeMove);
        // The range stays empty until a file gives it a length. It is set before the connection
        // below, so it cannot be taken for a seek.
        m_w.timeMove->setRange(0, 0);
        connect(m_w.timeMove, &QSlider::valueChanged, this, &LocalPlayerController::changeTimeWhenDragSlider);
    }
    if (m_w.volume) {
        // Unlike the seek slider, this one reports each step of a drag, so the loudness follows
        // the handle.
        m_w.volume->setTracking(true);
        m_w.volume->setRange(0, sliderScale);
        connect(m_w.volume, &QSlider::valueChanged, this, &LocalPlayerController::changeVolumn);
    }
    if (m_w.buttonSwitchLyrics) {
        PlayerDisplayRules::setTag(m_w.buttonSwitchLyrics, 0);
        PlayerDisplayRules::setBackgroundImage(m_w.buttonSwitchLyrics, QStringLiteral("watch.png"));
        connect(m_w.buttonSwitchLyrics, &QPushButton::clicked, this, &LocalPlayerController::switchToLyrics);
    }
    if (m_w.textView)
        m_w.textView->hide();
    if (m_w.navigationBar) {
        m_w.navigationBar->showItem(navigationItem(), QStringLiteral("Back"), true);
        connect(m_w.navigationBar, &NavigationBar::backPressed, this,
                &LocalPlayerController::hanldeBackScreen);
    }
    setPlayButtonImage(playImage);
}

double LocalPlayerController::timeMoveValue() const
{
    // Slider units are thousandths of a second: a value of 83500 gives 83.5. Without a slider the
    // result is 0.
    return m_w.timeMove ? double(m_w.timeMove->value()) / sliderScale : 0.0;
}

double LocalPlayerController::timeMoveMaximum() const
{
    return m_w.timeMove ? double(m_w.timeMove->maximum()) / sliderScale : 0.0;
}

double LocalPlayerController::volumeValue() const
{
    return m_w.volume ? double(m_w.volume->value()) / sliderScale : 0.0;
}

QString LocalPlayerController::playButtonImage() const
{
    return PlayerDisplayRules::buttonImage(m_w.playButton);
}

void LocalPlayerController::setPlayButtonImage(const QString &name)
{
    PlayerDisplayRules::setButtonImage(m_w.playButton, name);
}

void LocalPlayerController::activateAudioSession()
{
    AudioSession &session = AudioSession::sharedInstance();
    session.setCategory(AudioSession::Category::Playback);
    QString error;
    // A failure is only logged, and the caller goes on as if the output were active.
    if (!session.setActive(true, &error))
        qCWarning(lcLocalPlayer).noquote() << "The audio output cannot be activated:" << error;
}

bool LocalPlayerController::isAudioPlaying() const
{
    return m_audioPlayer && m_audioPlayer->isPlaying();
}

void LocalPlayerController::discardAudioPlayer()
{
    if (!m_audioPlayer)
        return;
    // The delegate goes first, so that stopping cannot call back into this screen. The core was
    // handed a bare pointer in openAudioPlayer, so it is detached before the player is destroyed.
    m_audioPlayer->setDelegate(nullptr);
    m_audioPlayer->stop();
    if (PlaybackCore *core = heldCore())
        core->detach();
    m_audioPlayer.reset();
    m_playRequested = false;
}

bool LocalPlayerController::openAudioPlayer(const QString &path)
{
    // The old player goes before the new file is tried. After a failure there is therefore no
    // player at all, and the methods that need one return early or show zeros.
    discardAudioPlayer();
    QString error;
    m_audioPlayer = AudioFilePlayer::create(path, &error);
    if (!m_audioPlayer) {
        qCWarning(lcLocalPlayer).noquote() << QStringLiteral("An error occurred: %1 (%2)").arg(error, path);
        return false;
    }
    m_audioPlayer->setDelegate(this);
    // The core only borrows the player; m_audioPlayer keeps the ownership.
    if (PlaybackCore *core = heldCore())
        core->attach(m_audioPlayer.get());
    // A length measured after opening (a long variable-rate file) gives the time slider its range then.
    connect(m_audioPlayer.get(), &AudioFilePlayer::durationChanged, this, [this](double duration) {
        if (!m_w.timeMove)
            return;
        // A new range can clamp the current value, and unblocked that change would be taken for a
        // seek by the user. The position is set again afterwards because the old range may have
        // cut it off: a length of 245.5 s gives a maximum of 245500.
        const QSignalBlocker block(m_w.timeMove);
        m_w.timeMove->setRange(0, int(std::lround(duration * sliderScale)));
        setTimeMoveSeconds(m_audioPlayer->currentTime());
    });
    return true;
}

void LocalPlayerController::startPlaying(std::optional<int> loops)
{
    if (!m_audioPlayer)
        return;
    m_audioPlayer->prepareToPlay();
    m_audioPlayer->setVolume(1.0f);
    if (loops)
        m_audioPlayer->setNumberOfLoops(*loops);
    // Through the core, whose played() shows it here.
    if (PlaybackCore *core = heldCore(); core && core->source() == m_audioPlayer.get()) {
        core->play();
        return;
    }
    // Without the core there is no played() signal, so the steps of its handler are done here.
    m_playRequested = m_audioPlayer->play();
    if (!m_playRequested)
        qCWarning(lcLocalPlayer).noquote() << "An error occurred:" << m_audioPlayer->lastError();
    ensureDisplayTimer();
    setPlayButtonImage(pauseImage);
}

void LocalPlayerController::setUpSliders()
{
    if (m_w.timeMove) {
        const QSignalBlocker block(m_w.timeMove);
        const double duration = m_audioPlayer ? m_audioPlayer->duration() : 0.0;
        m_w.timeMove->setRange(0, int(std::lround(duration * sliderScale)));
        setTimeMoveSeconds(m_audioPlayer ? m_audioPlayer->currentTime() : 0.0);
    }
    // Signals are not blocked here: setting the slider runs changeVolumn, which writes the same
    // level back to the player. A level of 0.8 becomes 800 and returns as 0.8.
    if (m_w.volume) {
        const float level = m_audioPlayer ? m_audioPlayer->volume() : 0.0f;
        m_w.volume->setValue(int(std::lround(level * sliderScale)));
    }
}

void LocalPlayerController::setTimeMoveSeconds(double seconds)
{
    if (!m_w.timeMove)
        return;
    // Without the block, each display tick would change the value, reach changeTimeWhenDragSlider
    // and seek in the track being played. The value is rounded to the nearest millisecond, so
    // 12.3456 s becomes 12346.
    const QSignalBlocker block(m_w.timeMove);
    m_w.timeMove->setValue(int(std::lround(seconds * sliderScale)));
}

void LocalPlayerController::ensureDisplayTimer()
{
    if (!m_displayTimer) {
        m_displayTimer = new QTimer(this);
        m_displayTimer->setInterval(displayIntervalMs);
        connect(m_displayTimer, &QTimer::timeout, this, &LocalPlayerController::updateTime);
    }
    // Starting a running QTimer begins its interval anew, so repeated calls would keep putting off
    // the next tick.
    if (!m_displayTimer->isActive())
        m_displayTimer->start();
}

void LocalPlayerController::stopDisplayTimer()
{
    if (m_displayTimer)
        m_displayTimer->stop();
}

void LocalPlayerController::play()
{
    // The core plays and pauses the audio; the screen shows it from the core's signals.
    if (PlaybackCore *core = heldCore()) {
        core->togglePlayPause();
        return;
    }
    if (isAudioPlaying()) {
        m_audioPlayer->pause();
        // Cleared so that an interruption beginning now is not remembered as one that cut off
        // playback.
        m_playRequested = false;
        setPlayButtonImage(playImage);
        return;
    }
    if (m_audioPlayer) {
        m_playRequested = m_audioPlayer->play();
        if (!m_playRequested)
            qCWarning(lcLocalPlayer).noquote() << "An error occurred:" << m_audioPlayer->lastError();
    }
    ensureDisplayTimer();
    setPlayButtonImage(pauseImage);
}

void LocalPlayerController::updateTime()
{
    const double position = m_audioPlayer ? m_audioPlayer->currentTime() : 0.0;
    const double duration = m_audioPlayer ? m_audioPlayer->duration() : 0.0;
    // A handle held by the user stays where the finger is.
    if (m_w.timeMove && !m_w.timeMove->isSliderDown())
        setTimeMoveSeconds(position);
    // Until the length is known, the labels and the spoken value keep what they had.
    if (duration > 0) {
        if (m_w.labelTime)
            m_w.labelTime->setText(PlayerDisplayRules::timeText(position));
        if (m_w.labelTongThoiGian)
            m_w.labelTongThoiGian->setText(PlayerDisplayRules::timeText(duration));
        Accessibility::setSpokenValue(m_w.timeMove, PlayerDisplayRules::spokenPosition(position, duration));
    }
}

void LocalPlayerController::changeVolumn()
{
    if (m_audioPlayer)
        m_audioPlayer->setVolume(float(volumeValue()));
}

void LocalPlayerController::changeTimeWhenDragSlider()
{
    if (!m_audioPlayer)
        return;
    const double seconds = timeMoveValue();
    if (PlaybackCore *core = heldCore()) {
        core->seek(seconds);
        return;
    }
    // Playing audio is paused around the jump and started again, and the result of that start is
    // kept. Paused audio only moves and stays paused.
    if (m_audioPlayer->isPlaying()) {
        m_audioPlayer->pause();
        m_audioPlayer->setCurrentTime(seconds);
        m_playRequested = m_audioPlayer->play();
    } else {
        m_audioPlayer->setCurrentTime(seconds);
    }
}

void LocalPlayerController::hanldeBackScreen()
{
    if (m_audioPlayer) {
        // The player is stopped but not destroyed; discardAudioPlayer does that when another file
        // is opened or the screen goes.
        m_audioPlayer->stop();
        m_playRequested = false;
    }
    stopDisplayTimer();
    endPlayback();
    dismissModalViewControllerAnimated(true);
}

void LocalPlayerController::audioPlayerBeginInterruption(AudioFilePlayer *player)
{
    // A call from a player that has since been replaced is ignored.
    if (player != m_audioPlayer.get())
        return;
    m_isterrupted = m_playRequested;
    m_playRequested = false;
}

void LocalPlayerController::audioPlayerEndInterruption(AudioFilePlayer *player)
{
    if (player != m_audioPlayer.get() || !m_isterrupted)
        return;
    m_isterrupted = false;
    // The user may have started the audio again during the interruption, and then nothing is left
    // to resume.
    if (m_audioPlayer->isPlaying())
        return;
    // Resuming goes through the core when it plays this very player, so that its signals update
    // the button and the timer as for any other start.
    if (PlaybackCore *core = heldCore(); core && core->source() == m_audioPlayer.get())
        core->play();
    else
        m_playRequested = m_audioPlayer->play();
}

bool LocalPlayerController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return PlayerDisplayRules::shouldAutorotateToInterfaceOrientation(orientation);
}
