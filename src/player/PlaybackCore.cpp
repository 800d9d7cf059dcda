/*
 * Mirrors one audio source in cached values (state, length, chapters) and turns requests into
 * calls on it. The source's signals lead to update functions that compare with the cached value
 * and signal a difference; attach and detach run the same functions, so a change of source is
 * announced like any other change. Places are saved and looked up under the current track's url,
 * so a change of track goes detach, setTrack, attach: otherwise one track's place could be written
 * under the other's url. One timer writes the place while a source is attached, another drives the
 * sleep countdown and its fade.
 */
#include "PlaybackCore.h"

#include "ResumeStore.h"
#include "app/SettingKeys.h"
#include "platform/audio/AudioSource.h"
#include "platform/defaults/UserDefaults.h"

#include <QCoreApplication>
#include <algorithm>
#include <cmath>

namespace {
// Slightly shorter than the 0.3 s window in sleepTick, so that a tick normally lands inside the
// window before the audio ends.
constexpr int sleepTickMs = 250;
} // namespace

PlaybackCore::PlaybackCore(QObject *parent) : QObject(parent)
{
    m_saveTimer.setInterval(saveIntervalMs);
    connect(&m_saveTimer, &QTimer::timeout, this, &PlaybackCore::savePosition);
    // A quit can fall between two timer writes; this keeps the seconds played since the last one.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &PlaybackCore::savePosition);
    connect(this, &PlaybackCore::stateChanged, this, [this] {
        if (m_state == State::Paused)
            savePosition();
    });
    m_sleepTimer.setInterval(sleepTickMs);
    connect(&m_sleepTimer, &QTimer::timeout, this, &PlaybackCore::sleepTick);
    // A missing or unreadable setting converts to 0, which is not an offered speed, so m_rate
    // stays 1.0.
    const double kept =
        UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(SettingKeys::playbackRate)).toDouble();
    if (speeds().contains(kept))
        m_rate = kept;
}

const QList<int> &PlaybackCore::sleepChoices()
{
    static const QList<int> list{0, 5, 15, 30, 45, 60, endOfChapter, endOfTrack};
    return list;
}

void PlaybackCore::setSleepTimer(int minutes)
{
    if (minutes == endOfTrack || minutes == endOfChapter) {
        m_sleepChoice = minutes;
        // The chapter playing now is remembered, so that a tick which finds another one knows the
        // end was passed. The -1 below means that no tick has measured the track yet.
        m_sleepChapter = m_chapterIndex;
        m_lastTrackLeft = -1;
        m_sleepClock.start();
        m_sleepTimer.start();
    } else if (minutes > 0) {
        startSleepTimer(minutes * 60.0);
        m_sleepChoice = minutes;
    } else {
        m_sleepChoice = 0;
        m_sleepTimer.stop();
        // Switching off in the middle of a fade would otherwise leave the audio quiet.
        setFade(1.0f);
    }
    emit sleepTimerChanged();
    emit sleepTimeLeftChanged();
}

void PlaybackCore::startSleepTimer(double seconds)
{
    // Rounded up to whole minutes and at least 1, because 0 means off: 90 s gives 2, 20 s gives 1.
    // The countdown itself uses the exact seconds.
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
    if (m_sleepChoice == endOfChapter && !sleepsAtTrackEnd()) {
        // Divided by the speed to give listening time: a chapter ending at 600 s, heard from 540 s
        // at 1.5, has 40 s left.
        const double end = m_chapters.endOf(m_chapterIndex, duration());
        return end > 0 ? std::max(0.0, (end - position()) / effectiveRate()) : 0.0;
    }
    if (m_sleepChoice == endOfTrack || m_sleepChoice == endOfChapter) {
        const double length = duration();
        return length > 0 ? std::max(0.0, (length - position()) / effectiveRate()) : 0.0;
    }
    return std::max(0.0, m_sleepLeft);
}

void PlaybackCore::setFade(float level)
{
    if (level == m_fade)
        return;
    // Kept here as well as in the source, because attach hands it to the next one.
    m_fade = level;
    if (m_source)
        m_source->setFadeLevel(level);
}

void PlaybackCore::sleepTick()
{
    // Restarted on every tick, before the early return, so that time spent paused is dropped and
    // not taken off the countdown at the first tick after playing resumes.
    const double elapsed = m_sleepClock.restart() / 1000.0;
    // A track that played once has stopped by itself at its end: the timer has done its work.
    const bool endedByItself = sleepsAtTrackEnd() && m_state != State::Playing && m_lastTrackLeft >= 0 &&
                               m_lastTrackLeft < 1.0;
    if (m_state != State::Playing && !endedByItself) {
        // A pause during the fade goes back to full level; the next tick that finds it playing
        // works the fade out again from the time left.
        setFade(1.0f);
        emit sleepTimeLeftChanged();
        return;
    }
    bool fire = false;
    double left = 0;
    if (endedByItself) {
        fire = true;
    } else if (m_sleepChoice == endOfChapter && !sleepsAtTrackEnd()) {
        left = sleepTimeLeft();
        // Position ticks are a quarter of a second apart: the next chapter showing is the end too.
        fire = left <= 0.3 || m_chapterIndex != m_sleepChapter;
    } else if (sleepsAtTrackEnd()) {
        // Example of a loop: 0.4 s left at one tick is too early to fire, and the next tick shows
        // 299.8 s. The earlier value was under fadeSeconds and the new one is more than 1 s above
        // it, so it fires.
        left = sleepTimeLeft();
        // A looping file starts again without stopping: a jump back near the end is its end too.
        fire = duration() > 0 && (left <= 0.3 || (m_lastTrackLeft >= 0 && m_lastTrackLeft < fadeSeconds &&
                                                  left > m_lastTrackLeft + 1));
        // Stored after the test above, which needs the value of the tick before.
        m_lastTrackLeft = left;
    } else {
        // Takes off the measured time and not a fixed 0.25 s, so late ticks do not lengthen the
        // countdown.
        m_sleepLeft -= elapsed;
        left = m_sleepLeft;
        fire = left <= 0;
    }
    if (fire) {
        // Cleared before the audio is paused or stopped, so that receivers of the signals this
        // causes already see the timer as off.
        m_sleepChoice = 0;
        m_sleepTimer.stop();
        if (!endedByItself) {
            // A local player is paused and not stopped, because stop would also seek to 0 and lose
            // the listener's place.
            if (isStream())
                stop();
            else
                pause();
        }
        // Comes after the pause or stop; earlier, the last of the audio would jump back to full
        // level.
        setFade(1.0f);
        emit sleepTimerChanged();
        emit sleepTimeLeftChanged();
        emit sleepTimerFired();
        return;
    }
    // Falls in a straight line over the last 10 s: 4 s left gives 0.4. At this point 0 left means
    // that the length is unknown, and the level stays full.
    setFade(left < fadeSeconds && left > 0 ? float(left / fadeSeconds) : 1.0f);
    emit sleepTimeLeftChanged();
}

bool PlaybackCore::sleepsAtTrackEnd() const
{
    return m_sleepChoice == endOfTrack || (m_sleepChoice == endOfChapter && m_chapters.isEmpty());
}

QString PlaybackCore::chapterTitle() const
{
    // The index is -2 while chaptersChanged is delivered, so a receiver that asks for the title
    // then gets an empty one and must wait for chapterChanged.
    return m_chapterIndex >= 0 && m_chapterIndex < m_chapters.count() ? m_chapters.at(m_chapterIndex).title
                                                                       : QString();
}

void PlaybackCore::updateChapters()
{
    ChapterList chapters;
    if (m_source)
        chapters = ChapterList::fromMedia(m_source->chapters());
    if (chapters.isEmpty())
        chapters = m_track.chapters;
    // Compared by content, because this runs at setTrack, attach, detach and the source's own
    // signal, often with the same chapters; those must not reset the index.
    if (!(chapters == m_chapters)) {
        m_chapters = chapters;
        m_chapterIndex = -2; // whatever index follows is news
        emit chaptersChanged();
    }
    updateChapterIndex();
}

void PlaybackCore::updateChapterIndex()
{
    updateChapterIndexAt(position());
}

void PlaybackCore::updateChapterIndexAt(double seconds)
{
    const int index = m_chapters.indexAt(seconds);
    if (index == m_chapterIndex)
        return;
    m_chapterIndex = index;
    emit chapterChanged();
}

bool PlaybackCore::seekToChapter(int index)
{
    // Without a length seek would do nothing. Returning true then would keep next and previous
    // from passing the request on to the screen.
    if (index < 0 || index >= m_chapters.count() || !m_source || duration() <= 0)
        return false;
    seek(m_chapters.at(index).start);
    // A seek to the chapter the sleep timer waits for the end of is a new start in it.
    if (m_sleepChoice == endOfChapter)
        m_sleepChapter = m_chapters.indexAt(m_chapters.at(index).start);
    // Brings the index up to date before returning, without waiting for the source's next position
    // signal.
    updateChapterIndex();
    return true;
}

bool PlaybackCore::nextChapter()
{
    if (m_chapterIndex < 0 || m_chapterIndex + 1 >= m_chapters.count())
        return false;
    return seekToChapter(m_chapterIndex + 1);
}

bool PlaybackCore::previousChapter()
{
    if (m_chapterIndex < 0)
        return false;
    // With a chapter starting at 600 s, 604 s goes back to 600 s and 602 s to the chapter before.
    // In the first chapter the index passed below is -1, which seekToChapter refuses.
    if (position() - m_chapters.at(m_chapterIndex).start > chapterRestartSeconds)
        return seekToChapter(m_chapterIndex);
    return seekToChapter(m_chapterIndex - 1);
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
    return !isStream() || duration() > 0;
}

// Has to run whenever the kind, the length, the chosen speed or the source changes, since
// effectiveRate depends on the first three and a new source knows none of it.
void PlaybackCore::applyRate()
{
    const double rate = effectiveRate();
    if (m_source) {
        m_source->setRate(rate);
        // A live stream plays as it comes: cutting its pauses would run out of what has arrived.
        const UserDefaults &defaults = UserDefaults::standardUserDefaults();
        m_source->setSkipSilence(canChangeRate() && defaults.boolForKey(QString::fromLatin1(SettingKeys::skipSilence)));
        m_source->setVoiceBoost(defaults.boolForKey(QString::fromLatin1(SettingKeys::voiceBoost)));
    }
    if (rate != m_appliedRate) {
        m_appliedRate = rate;
        emit rateChanged();
    }
}

PlaybackCore::~PlaybackCore() = default;

void PlaybackCore::begin(QObject *owner, Kind kind)
{
    // Goes first, while m_track still names the old track whose place it saves. It also adds to
    // the silence count, which is therefore set to 0 only afterwards.
    detach();
    m_owner = owner;
    m_kind = kind;
    m_silenceSkippedBefore = 0;
    applyRate();
    m_track = Track{};
    m_list.clear();
    m_index = -1;
    emit transportChanged();
    emit trackChanged();
    emit listChanged();
}

void PlaybackCore::end(QObject *owner)
{
    // A screen that closes after another one has taken the core must not take it away from the new
    // owner.
    if (owner != m_owner)
        return;
    if (isSleepTimerOn())
        setSleepTimer(0);
    detach();
    m_owner = nullptr;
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
    m_track = track;
    // Before trackChanged, so that its receivers already find the new track's chapters.
    updateChapters();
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

void PlaybackCore::attach(AudioSource *source)
{
    detach();
    m_source = source;
    if (!source)
        return;
    connect(source, &AudioSource::stateChanged, this, &PlaybackCore::updateState);
    connect(source, &AudioSource::durationChanged, this, &PlaybackCore::updateDuration);
    connect(source, &AudioSource::seeked, this, &PlaybackCore::sourceSeeked);
    connect(source, &AudioSource::positionChanged, this, &PlaybackCore::sourceMoved);
    connect(source, &AudioSource::ended, this, [this] { m_reachedEnd = true; });
    // When destroyed is emitted the QPointer is already null, so this call only resets the cached
    // values. For the place to be written, detach must run before the source is deleted.
    connect(source, &AudioSource::destroyed, this, &PlaybackCore::detach);
    connect(source, &AudioSource::chaptersChanged, this, &PlaybackCore::updateChapters);
    // A track that follows during the fade starts at the faded level, not at full.
    source->setFadeLevel(m_fade);
    applyRate();
    // A stream's length arrives after it connects; a file's is known when it opens. The place is restored
    // before the state is taken, whose pause would write the start as the place.
    m_restorePending = true;
    updateDuration();
    // Only a stream goes on waiting for its length; in a local file a later change of length no
    // longer moves the position.
    if (isLocal())
        m_restorePending = false;
    updateState();
    updateChapters();
    m_saveTimer.start();
    emit audioChanged();
    emit seeked(position(), false);
}

double PlaybackCore::silenceSkipped() const
{
    return m_silenceSkippedBefore + (m_source ? m_source->silenceSkipped() : 0.0);
}

void PlaybackCore::detach()
{
    const bool had = m_source;
    if (m_source) {
        // Added before the source is let go, or the total would lose what this track skipped.
        m_silenceSkippedBefore += m_source->silenceSkipped();
        disconnect(m_source, nullptr, this, nullptr);
        // Needs the source still set, to read position and length, and m_reachedEnd not yet
        // cleared, so that a finished track is written as heard.
        savePosition();
    }
    m_saveTimer.stop();
    m_restorePending = false;
    m_reachedEnd = false;
    m_seekedSinceTick = false;
    m_endHeldUntil = -1;
    m_source = nullptr;
    // With no source these three fall back to Stopped, length 0 and the chapters given with the
    // track.
    updateState();
    updateDuration();
    updateChapters();
    if (had)
        emit audioChanged();
}

double PlaybackCore::position() const
{
    return m_source ? m_source->position() : 0.0;
}

double PlaybackCore::duration() const
{
    return m_source ? m_source->duration() : 0.0;
}

void PlaybackCore::updateState()
{
    State state = State::Stopped;
    if (m_source) {
        switch (m_source->playbackState()) {
        case AudioSource::State::Waiting: // about to be heard
        case AudioSource::State::Playing:
            state = State::Playing;
            break;
        case AudioSource::State::Paused:
            state = State::Paused;
            break;
        case AudioSource::State::Idle:
            break;
        }
    }
    if (state != m_state) {
        m_state = state;
        emit stateChanged();
    }
}

void PlaybackCore::updateDuration()
{
    const double length = duration();
    if (length == m_duration)
        return;
    m_duration = length;
    // A stream plays at 1.0 until its length is known; this is where it takes on the chosen speed.
    applyRate();
    emit durationChanged();
    if (m_restorePending && length > 0) {
        // Done once for each source, so that a length corrected later does not throw the listener
        // back.
        m_restorePending = false;
        restorePosition();
    }
}

void PlaybackCore::sourceSeeked(double seconds)
{
    // A track that starts again by itself once it reached its end (a loop) was heard whole, and stays so over
    // the first seconds of its next pass: a list player moves on only at its next tick, and the place it
    // writes then must not be that of the new pass.
    if (!m_seekRequested && m_reachedEnd) {
        // After a loop to 0 this is endMargin itself. sourceMoved ignores positions below it, so
        // m_reachedEnd stays true and savePosition goes on writing the full length.
        m_endHeldUntil = seconds + ResumeStore::endMargin;
    } else {
        m_endHeldUntil = -1;
        // m_reachedEnd is left alone here; the next position tick decides whether the jump really
        // left the end.
        m_seekedSinceTick = true;
    }
    updateChapterIndexAt(seconds);
    emit seeked(seconds, m_seekRequested);
}

void PlaybackCore::sourceMoved(double seconds)
{
    const double length = duration();
    const double endZone = length - ResumeStore::endMargin;
    if (m_endHeldUntil >= 0) {
        // In a very short track the hold could reach into the last seconds, so arriving there ends
        // it too.
        if (seconds < m_endHeldUntil && seconds < endZone)
            return;
        m_endHeldUntil = -1;
        // Leaving the hold is treated like a seek, so this same tick clears m_reachedEnd and the
        // new pass counts as unheard.
        m_seekedSinceTick = true;
    }
    if (m_seekedSinceTick && seconds < endZone)
        m_reachedEnd = false;
    m_seekedSinceTick = false;
    if (length > 0 && seconds >= endZone)
        m_reachedEnd = true;
    updateChapterIndexAt(seconds);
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
    // In a live stream applyRate keeps the speed at 1.0 and signals nothing, yet the chosen speed
    // has changed.
    emit rateChanged();
}

void PlaybackCore::play()
{
    if (!m_source) {
        emit startRequested();
        return;
    }
    // Asks the source and not m_state, which also shows Playing while the source is Waiting; a
    // play in that state still reaches the source.
    if (m_source->playbackState() == AudioSource::State::Playing)
        return;
    emit played(m_source->play());
}

void PlaybackCore::pause()
{
    if (!m_source || m_source->playbackState() != AudioSource::State::Playing)
        return;
    m_source->pausePlayback();
    emit paused();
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
    if (!m_source)
        return;
    if (isStream()) {
        m_source->stop();
        return;
    }
    // Pausing comes first, so that nothing of the start is heard after the jump.
    pause();
    seek(0);
}

void PlaybackCore::next()
{
    // Inside a file with chapters the chapters are the steps; the list's tracks only at its ends.
    if (m_owner && !nextChapter())
        emit nextRequested();
}

void PlaybackCore::previous()
{
    if (m_owner && !previousChapter())
        emit previousRequested();
}

namespace {
int chosenLength(const char *key, const QList<int> &choices, int fallback)
{
    // A missing or unreadable setting converts to 0, which is in neither list, so the fallback
    // applies, as it does for a stored 20.
    const int chosen = UserDefaults::standardUserDefaults().stringForKey(QString::fromLatin1(key)).toInt();
    return choices.contains(chosen) ? chosen : fallback;
}
} // namespace

const QList<int> &PlaybackCore::skipBackChoices()
{
    static const QList<int> list{5, 10, 15, 30, 60};
    return list;
}

const QList<int> &PlaybackCore::skipForwardChoices()
{
    static const QList<int> list{10, 15, 30, 45, 60, 90};
    return list;
}

int PlaybackCore::skipBackLength()
{
    return chosenLength(SettingKeys::skipBackSeconds, skipBackChoices(), SettingKeys::defaultSkipBackSeconds);
}

int PlaybackCore::skipForwardLength()
{
    return chosenLength(SettingKeys::skipForwardSeconds, skipForwardChoices(),
                        SettingKeys::defaultSkipForwardSeconds);
}

bool PlaybackCore::canSkip() const
{
    return m_owner && duration() > 0;
}

void PlaybackCore::seek(double seconds)
{
    const double length = duration();
    if (!m_owner || !m_source || length <= 0)
        return;
    // Up only during the call: sourceSeeked reads it, so a jump signalled from inside the source's
    // seek is passed on as requested.
    m_seekRequested = true;
    m_source->seek(std::clamp(seconds, 0.0, length));
    m_seekRequested = false;
}

void PlaybackCore::skip(double seconds)
{
    const double target = position() + seconds;
    const double length = duration();
    // A file repeats: past its end it goes on from its start, paused as well as playing.
    if (m_kind == Kind::LocalFile && m_state != State::Playing && length > 0 && target >= length) {
        // With a length of 300 s, 30 s forward from 290 s gives 320 and goes to 0. The flag is set
        // first, so a save before the next position tick counts the track as heard.
        m_reachedEnd = true;
        seek(0);
        return;
    }
    seek(target);
}

void PlaybackCore::savePosition()
{
    const double length = duration();
    if (!hasAudio() || m_track.url.isEmpty() || length <= 0 || !ResumeStore::isEnabled())
        return;
    // A track that reached its end (and was then reset to 0 by a player moving on) counts as heard.
    const double where = m_reachedEnd ? length : position();
    ResumeStore &store = ResumeStore::shared();
    store.save(m_track.url, where, length);
    store.sync();
}

void PlaybackCore::startAt(const QString &url, double seconds)
{
    // Stays pending until a source is attached for this url; other tracks started in between leave
    // it untouched.
    m_pendingStartUrl = url;
    m_pendingStart = seconds;
}

void PlaybackCore::restorePosition()
{
    // Tested before the resume setting, so a requested start works with resuming switched off. It
    // is used once, and a place past the end is clamped to the length.
    if (!m_pendingStartUrl.isEmpty() && m_pendingStartUrl == m_track.url && m_source && duration() > 0) {
        m_pendingStartUrl.clear();
        m_source->seek(std::clamp(m_pendingStart, 0.0, duration()));
        return;
    }
    if (!ResumeStore::isEnabled() || m_track.url.isEmpty() || duration() <= 0)
        return;
    const std::optional<double> where = ResumeStore::shared().resumePosition(m_track.url);
    // Calls the source directly and not seek, so the jump is reported as not requested. Without a
    // saved place the track simply starts at its beginning.
    if (where && m_source)
        m_source->seek(*where);
}
