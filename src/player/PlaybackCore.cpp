/*
 * Stands between the player screens and whatever shows or controls playback. The current transport
 * carries out commands, while the attached file player or streamer is polled for position, length
 * and state, and changes go out as signals. The expected order is begin, setTrack, attach, and
 * finally end by the same transport. Positions are saved on a timer, on pause, on detach and on
 * quitting, under the url of the current track. The sleep timer runs beside this on its own clock,
 * and fades and then halts the audio.
 */
#include "PlaybackCore.h"

#include "ResumeStore.h"
#include "app/SettingKeys.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {
constexpr int pollIntervalMs = 250;
// A position that moves this much further (or back) than the time since the last look is a jump.
constexpr double jumpTolerance = 1.5;
} // namespace

PlaybackCore &PlaybackCore::shared()
{
    // The shared object is never deleted, so its destructor can't be relied on for a last save;
    // the aboutToQuit connection does that.
    static PlaybackCore *core = new PlaybackCore;
    return *core;
}

PlaybackCore::PlaybackCore(QObject *parent) : QObject(parent)
{
    m_poll.setInterval(pollIntervalMs);
    connect(&m_poll, &QTimer::timeout, this, &PlaybackCore::refresh);
    m_saveTimer.setInterval(saveIntervalMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &PlaybackCore::savePosition);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &PlaybackCore::savePosition);
    connect(this, &PlaybackCore::stateChanged, this, [this] {
        if (m_state == State::Paused)
            savePosition();
    });
    m_sleepTimer.setInterval(pollIntervalMs);
    connect(&m_sleepTimer, &QTimer::timeout, this, &PlaybackCore::sleepTick);
    // The rate is stored as text. A missing or unreadable value converts to 0, which isn't in
    // speeds(), so the default rate stays.
    const double kept =
        UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(SettingKeys::playbackRate)).toDouble();
    if (speeds().contains(kept))
        m_rate = kept;
}

const QList<int> &PlaybackCore::sleepChoices()
{
    static const QList<int> list{0, 5, 15, 30, 45, 60, endOfTrack};
    return list;
}

void PlaybackCore::setSleepTimer(int minutes)
{
    if (minutes == endOfTrack) {
        m_sleepChoice = endOfTrack;
        // Negative means no reading yet, which keeps sleepTick from taking the first tick for a
        // restart or an ended track.
        m_lastTrackLeft = -1;
        m_sleepClock.start();
        m_sleepTimer.start();
    } else if (minutes > 0) {
        startSleepTimer(minutes * 60.0);
        m_sleepChoice = minutes;
    } else {
        m_sleepChoice = 0;
        m_sleepTimer.stop();
        setFade(1.0f);
    }
    emit sleepTimerChanged();
    emit sleepTimeLeftChanged();
}

void PlaybackCore::startSleepTimer(double seconds)
{
    // Rounded up to whole minutes, so 90 seconds reads as 2. The minimum of 1 matters because a
    // choice of 0 means the timer is off.
    m_sleepChoice = std::max(1, int(std::ceil(seconds / 60)));
    m_sleepLeft = seconds;
    m_sleepClock.start();
    m_sleepTimer.start();
    emit sleepTimerChanged();
    emit sleepTimeLeftChanged();
}

double PlaybackCore::sleepTimeLeft() const
{
    if (m_sleepChoice == 0)
        return 0;
    if (m_sleepChoice == endOfTrack) {
        const double length = duration();
        // Listening time, not track time: 300 seconds left at a rate of 1.5 gives 200.
        return length > 0 ? std::max(0.0, (length - position()) / effectiveRate()) : 0.0;
    }
    return std::max(0.0, m_sleepLeft);
}

void PlaybackCore::setFade(float level)
{
    if (level == m_fade)
        return;
    // Remembered as well as applied, so a player attached in the middle of a fade starts at the
    // same level.
    m_fade = level;
    if (m_filePlayer)
        m_filePlayer->setFadeLevel(level);
    if (m_streamer)
        m_streamer->setFadeLevel(level);
}

void PlaybackCore::sleepTick()
{
    // Restarted on every tick, even while nothing plays, so that paused time is dropped and not
    // taken off m_sleepLeft on resuming.
    const double elapsed = m_sleepClock.restart() / 1000.0;
    // A track that played once has stopped by itself at its end: the timer has done its work.
    const bool endedByItself = m_sleepChoice == endOfTrack && m_state != State::Playing && m_lastTrackLeft >= 0 &&
                               m_lastTrackLeft < 1.0;
    if (m_state != State::Playing && !endedByItself) {
        setFade(1.0f);
        emit sleepTimeLeftChanged();
        return;
    }
    bool fire = false;
    double left = 0;
    if (endedByItself) {
        fire = true;
    } else if (m_sleepChoice == endOfTrack) {
        left = sleepTimeLeft();
        // A looping file starts again without stopping: a jump back near the end is its end too.
        fire = duration() > 0 && (left <= 0.3 || (m_lastTrackLeft >= 0 && m_lastTrackLeft < fadeSeconds &&
                                                  left > m_lastTrackLeft + 1));
        // Stored only after the comparison above, which needs the previous tick's value to notice
        // that the time left has grown again.
        m_lastTrackLeft = left;
    } else {
        m_sleepLeft -= elapsed;
        left = m_sleepLeft;
        fire = left <= 0;
    }
    if (fire) {
        // Switched off before the audio is halted, so anything reacting to the halt already sees
        // no timer. The fade is lifted only afterwards, or the sound would swell just before
        // stopping.
        m_sleepChoice = 0;
        m_sleepTimer.stop();
        if (!endedByItself) {
            if (isStream())
                stop();
            else
                pause();
        }
        setFade(1.0f);
        emit sleepTimerChanged();
        emit sleepTimeLeftChanged();
        emit sleepTimerFired();
        return;
    }
    // The level falls in a straight line: with half of fadeSeconds left it is 0.5. A left of 0
    // here means the track's length is unknown, and the volume stays full.
    setFade(left < fadeSeconds && left > 0 ? float(left / fadeSeconds) : 1.0f);
    emit sleepTimeLeftChanged();
}

const QList<double> &PlaybackCore::speeds()
{
    static const QList<double> list{0.75, 1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
    return list;
}

bool PlaybackCore::canChangeRate() const
{
    if (m_kind == Kind::None)
        return false;
    // A stream qualifies only once its length is known, whereas a local file does at once.
    return !isStream() || duration() > 0;
}

void PlaybackCore::applyRate()
{
    const double rate = effectiveRate();
    if (m_filePlayer)
        m_filePlayer->setRate(rate);
    if (m_streamer)
        m_streamer->setRate(rate);
    if (rate != m_appliedRate) {
        m_appliedRate = rate;
        emit rateChanged();
    }
}

PlaybackCore::~PlaybackCore() = default;

void PlaybackCore::begin(PlaybackTransport *transport, Kind kind)
{
    // Must come before the track is cleared, because detaching saves the old position under the
    // old track's url.
    detach();
    m_transport = transport;
    m_kind = kind;
    applyRate();
    m_track = Track{};
    m_list.clear();
    m_index = -1;
    emit transportChanged();
    emit trackChanged();
    emit listChanged();
}

void PlaybackCore::end(PlaybackTransport *transport)
{
    // A screen that closes after another has called begin no longer owns playback and must not
    // clear the newer one's state.
    if (transport != m_transport)
        return;
    if (isSleepTimerOn())
        setSleepTimer(0);
    detach();
    m_transport = nullptr;
    m_kind = Kind::None;
    applyRate();
    m_track = Track{};
    m_list.clear();
    m_index = -1;
    emit transportChanged();
    emit trackChanged();
    emit listChanged();
}

void PlaybackCore::setTrack(const Track &track)
{
    // Saving and restoring both use this url. Detach the previous audio before setting a new
    // track, or its position is filed under the wrong url, and set the track before attaching the
    // new audio.
    m_track = track;
    emit trackChanged();
}

void PlaybackCore::setList(const QStringList &titles, int index)
{
    if (titles == m_list && index == m_index)
        return;
    m_list = titles;
    m_index = index;
    emit listChanged();
}

void PlaybackCore::attach(AudioFilePlayer *player)
{
    detach();
    m_filePlayer = player;
    if (player)
        player->setFadeLevel(m_fade);
    applyRate();
    restorePosition();
    startPolling();
}

void PlaybackCore::attach(AudioStreamer *streamer)
{
    detach();
    m_streamer = streamer;
    if (streamer) {
        connect(streamer, &AudioStreamer::stateChanged, this, &PlaybackCore::refresh);
        streamer->setFadeLevel(m_fade);
    }
    applyRate();
    // A stream's length arrives after it connects.
    m_restorePending = streamer != nullptr;
    startPolling();
}

void PlaybackCore::detach()
{
    if (m_streamer)
        disconnect(m_streamer, nullptr, this, nullptr);
    const bool had = hasAudio();
    // Needs the player, its position and m_reachedEnd, all of which are cleared below.
    if (had)
        savePosition();
    m_saveTimer.stop();
    m_restorePending = false;
    m_reachedEnd = false;
    m_filePlayer = nullptr;
    m_streamer = nullptr;
    m_poll.stop();
    // With both players gone this brings the state to Stopped and the duration to 0, and signals
    // whichever of them changed.
    refresh();
    if (had)
        emit audioChanged();
}

void PlaybackCore::startPolling()
{
    if (hasAudio()) {
        m_saveTimer.start();
        emit audioChanged();
    }
    m_lastPosition = position();
    m_sinceLastPoll.start();
    m_poll.start();
    refresh();
    notifySeeked();
}

double PlaybackCore::position() const
{
    if (m_filePlayer)
        return m_filePlayer->currentTime();
    if (m_streamer)
        return m_streamer->progress();
    return 0;
}

double PlaybackCore::duration() const
{
    if (m_filePlayer)
        return m_filePlayer->duration();
    if (m_streamer)
        return m_streamer->duration();
    return 0;
}

void PlaybackCore::updateState()
{
    State state = State::Stopped;
    if (m_filePlayer) {
        state = m_filePlayer->isPlaying() ? State::Playing : State::Paused;
    } else if (m_streamer) {
        // A stream that is waiting for data counts as playing, so a pause in delivery doesn't look
        // like a pause by the listener; waiting while it stops does not count.
        if (m_streamer->isPlaying() || (m_streamer->isWaiting() && m_streamer->state() != AudioStreamer::State::Stopping))
            state = State::Playing;
        else if (m_streamer->isPaused())
            state = State::Paused;
    }
    if (state != m_state) {
        m_state = state;
        emit stateChanged();
    }
}

void PlaybackCore::refresh()
{
    updateState();
    const double length = duration();
    if (length != m_duration) {
        m_duration = length;
        applyRate();
        emit durationChanged();
        if (m_restorePending && length > 0) {
            // Cleared first so the saved position is applied once per attached stream, even if its
            // reported length changes again later.
            m_restorePending = false;
            restorePosition();
        }
    }
    if (!m_filePlayer && !m_streamer)
        return;
    const double now = position();
    const double elapsed = m_sinceLastPoll.isValid() ? m_sinceLastPoll.restart() / 1000.0 : 0.0;
    // At rate 2 with 0.25 seconds since the last look, a position of 10 should now be 10.5. The
    // tolerance is 1.5 + 0.5, so only a value below 8.5 or above 12.5 is reported as a seek.
    const double expected = m_lastPosition + (m_state == State::Playing ? elapsed * m_rate : 0.0);
    if (std::abs(now - expected) > jumpTolerance + elapsed * m_rate) {
        emit seeked(now);
        // Back from the end: a repeating file started again, or the listener went back.
        if (now < m_lastPosition)
            m_reachedEnd = false;
    }
    if (length > 0 && now >= length - ResumeStore::endMargin)
        m_reachedEnd = true;
    m_lastPosition = now;
}

void PlaybackCore::notifySeeked()
{
    // Moves the baseline to the new position, so the next refresh doesn't report the same jump a
    // second time.
    m_lastPosition = position();
    if (m_sinceLastPoll.isValid())
        m_sinceLastPoll.restart();
    emit seeked(m_lastPosition);
}

void PlaybackCore::setRate(double rate)
{
    if (!speeds().contains(rate) || rate == m_rate)
        return;
    m_rate = rate;
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    defaults.setObject(QString::number(rate), QString::fromLatin1(SettingKeys::playbackRate));
    defaults.synchronize();
    applyRate();
    // Sent even when applyRate found the effective rate unchanged, since the chosen rate is
    // different; listeners may therefore get the signal twice.
    emit rateChanged();
}

void PlaybackCore::play()
{
    if (m_transport)
        m_transport->transportPlay();
    // Picks up the new state at once instead of at the next poll; the other commands do the same.
    refresh();
}

void PlaybackCore::pause()
{
    if (m_transport)
        m_transport->transportPause();
    refresh();
}

void PlaybackCore::togglePlayPause()
{
    if (m_state == State::Playing)
        pause();
    else
        play();
}

void PlaybackCore::stop()
{
    if (m_transport)
        m_transport->transportStop();
    refresh();
}

void PlaybackCore::next()
{
    if (m_transport)
        m_transport->transportNext();
    refresh();
}

void PlaybackCore::previous()
{
    if (m_transport)
        m_transport->transportPrevious();
    refresh();
}

bool PlaybackCore::canSkip() const
{
    return m_transport && duration() > 0;
}

void PlaybackCore::seek(double seconds)
{
    const double length = duration();
    if (!m_transport || length <= 0)
        return;
    m_transport->transportSeek(std::clamp(seconds, 0.0, length));
    notifySeeked();
    refresh();
}

void PlaybackCore::skip(double seconds)
{
    // The range is enforced by seek: going back 15 seconds from 10 lands on 0.
    seek(position() + seconds);
}

void PlaybackCore::savePosition()
{
    const double length = duration();
    // Without a known length nothing is written, so a stream that hasn't connected yet can't
    // replace a saved position with 0.
    if (!hasAudio() || m_track.url.isEmpty() || length <= 0 || !ResumeStore::isEnabled())
        return;
    // A track that reached its end (and was then reset to 0 by a player moving on) counts as heard.
    const double where = m_reachedEnd ? length : position();
    ResumeStore &store = ResumeStore::shared();
    store.save(m_track.url, where, length);
    store.sync();
}

void PlaybackCore::restorePosition()
{
    if (!ResumeStore::isEnabled() || m_track.url.isEmpty() || duration() <= 0)
        return;
    const std::optional<double> where = ResumeStore::shared().resumePosition(m_track.url);
    if (!where)
        return;
    if (m_filePlayer)
        m_filePlayer->setCurrentTime(*where);
    else if (m_streamer)
        m_streamer->seekToTime(*where);
    // Announces the move itself, so polling doesn't mistake it for a jump.
    notifySeeked();
}

bool PlaybackCore::hasAudio() const
{
    return m_filePlayer || m_streamer;
}
