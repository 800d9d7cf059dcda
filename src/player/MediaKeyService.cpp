/*
 * Connects the playback core with the desktop's media controls in both directions. Signals from
 * the core lead to update(), which publishes the status, the allowed actions and the rate, and to
 * updateMetadata(), which publishes what is playing. Requests from the controls arrive in the
 * handle methods, which apply the same conditions that decided what was offered before they call
 * the core. The track id links both directions: updateMetadata() issues it, and
 * handleSetPosition() compares a request against it.
 */
#include "MediaKeyService.h"

#include "app/SettingKeys.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QPointer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <cmath>

namespace {
// The service the media controls read the position from.
QPointer<MediaKeyService> &current()
{
    // The QPointer turns null by itself once the service it points to is destroyed.
    static QPointer<MediaKeyService> service;
    return service;
}
} // namespace

MediaKeyService::MediaKeyService(PlaybackCore &core, QObject *parent) : QObject(parent), m_core(core)
{
    RemoteControl &control = RemoteControl::shared();
    current() = this;
    // The position is fetched when the controls ask for it, so update() does not have to publish
    // it.
    control.setPositionSource([this] { return m_core.position(); });
    connect(&m_core, &PlaybackCore::trackChanged, this, &MediaKeyService::updateMetadata);
    // The loop compiles only while these signals share one signature; a signal with other
    // parameters needs a connect of its own.
    for (auto signal : {&PlaybackCore::stateChanged, &PlaybackCore::listChanged, &PlaybackCore::durationChanged,
                        &PlaybackCore::rateChanged, &PlaybackCore::transportChanged, &PlaybackCore::audioChanged})
        connect(&m_core, signal, this, &MediaKeyService::update);
    // The length is part of the metadata and also decides whether seeking is offered, so this
    // signal leads to both methods.
    connect(&m_core, &PlaybackCore::durationChanged, this, &MediaKeyService::updateMetadata);
    connect(&m_core, &PlaybackCore::chapterChanged, this, &MediaKeyService::updateMetadata);
    connect(&m_core, &PlaybackCore::chapterChanged, this, &MediaKeyService::update);
    connect(&m_core, &PlaybackCore::seeked, &control, &RemoteControl::announceSeeked);
    connect(&control, &RemoteControl::seekRequested, this, &MediaKeyService::handleSeek);
    connect(&control, &RemoteControl::setPositionRequested, this, &MediaKeyService::handleSetPosition);
    connect(&control, &RemoteControl::rateRequested, this, &MediaKeyService::handleRate);
    updateMetadata();
    update();
}

MediaKeyService::~MediaKeyService()
{
    // The position source captures the service and must not outlive it. A service that a newer one
    // has replaced leaves the newer one's source in place.
    if (current() == this)
        RemoteControl::shared().setPositionSource({});
}

bool MediaKeyService::start(const QString &identity, const QString &desktopEntry)
{
    RemoteControl &control = RemoteControl::shared();
    control.setIdentity(identity);
    control.setDesktopEntry(desktopEntry);
    return control.beginReceivingRemoteControlEvents();
}

bool MediaKeyService::mediaKeysInAllPlayers()
{
    // Read afresh on each call, so the handlers obey a changed setting at once, while the
    // published capabilities follow at the next update().
    return UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(SettingKeys::mediaKeysInAllPlayers));
}

bool MediaKeyService::acceptsTransport(const PlaybackCore &core)
{
    if (core.kind() == PlaybackCore::Kind::None)
        return false;
    // A stream player that went idle starts its track again on play, as its play button does.
    if (core.isStream())
        return true;
    // A local player needs loaded audio and the setting; a stream, accepted above, needs neither.
    return core.hasAudio() && mediaKeysInAllPlayers();
}

bool MediaKeyService::acceptsNextPrevious(const PlaybackCore &core)
{
    const bool hasList = core.kind() == PlaybackCore::Kind::LocalList || core.kind() == PlaybackCore::Kind::StreamBook;
    // A file with chapters steps through them, in any player.
    const bool hasChapters = core.kind() != PlaybackCore::Kind::None && !core.chapters().isEmpty();
    return (hasList || hasChapters) && mediaKeysInAllPlayers();
}

bool MediaKeyService::acceptsSeek(const PlaybackCore &core)
{
    // A length of 0 means there is no range to seek in, so seeking is refused until the length is
    // known.
    return core.kind() != PlaybackCore::Kind::None && mediaKeysInAllPlayers() && core.duration() > 0;
}

void MediaKeyService::update()
{
    RemoteControl &control = RemoteControl::shared();
    switch (m_core.state()) {
    case PlaybackCore::State::Playing:
        control.setPlaybackStatus(RemoteControl::PlaybackStatus::Playing);
        break;
    case PlaybackCore::State::Paused:
        control.setPlaybackStatus(RemoteControl::PlaybackStatus::Paused);
        break;
    case PlaybackCore::State::Stopped:
        control.setPlaybackStatus(RemoteControl::PlaybackStatus::Stopped);
        break;
    }
    RemoteControl::Capabilities can;
    can.canPlay = can.canPause = acceptsTransport(m_core);
    if (acceptsNextPrevious(m_core)) {
        // Next at the last track and previous at the first do nothing in the players.
        can.canGoNext = m_core.currentIndex() >= 0 && m_core.currentIndex() < m_core.list().size() - 1;
        can.canGoPrevious = m_core.currentIndex() > 0;
        const int chapter = m_core.chapterIndex();
        // Chapters widen what the list allows. With a single track at its fifth of five chapters,
        // next stays off, since 4 + 1 < 5 is false, but previous is on because 4 > 0.
        if (chapter >= 0) {
            can.canGoNext = can.canGoNext || chapter + 1 < m_core.chapters().count();
            can.canGoPrevious = can.canGoPrevious || chapter > 0;
        }
    }
    can.canSeek = acceptsSeek(m_core);
    control.setCapabilities(can);
    // This takes the first speed as the minimum and the last as the maximum, so speeds() has to
    // run from slowest to fastest. Where the rate cannot be changed, both ends are the current
    // rate.
    if (m_core.canChangeRate() && mediaKeysInAllPlayers())
        control.setRateRange(PlaybackCore::speeds().constFirst(), PlaybackCore::speeds().constLast());
    else
        control.setRateRange(m_core.effectiveRate(), m_core.effectiveRate());
    control.setRate(m_core.effectiveRate());
}

QString MediaKeyService::coverFile(const PlaybackCore::Track &track) const
{
    if (track.cover.isNull() || track.coverName.isEmpty())
        return {};
    QString name = track.coverName;
    // Slashes are replaced too, so the file stays inside the covers folder: "my cover.v2.jpg" is
    // stored as "my_cover.v2.png".
    name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9._-]")), QStringLiteral("_"));
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/covers");
    const QString path = folder + QLatin1Char('/') + QFileInfo(name).completeBaseName() + QStringLiteral(".png");
    // An existing file is reused without comparing pictures, so the cover's name alone identifies
    // it. If the folder or the file cannot be written, the empty result leaves the item without
    // artwork.
    if (QFileInfo::exists(path) || (QDir().mkpath(folder) && track.cover.save(path, "PNG")))
        return path;
    return {};
}

void MediaKeyService::updateMetadata()
{
    const PlaybackCore::Track track = m_core.track();
    RemoteControl::NowPlaying item;
    if (m_core.kind() != PlaybackCore::Kind::None && !(track.title.isEmpty() && track.url.isEmpty())) {
        // A new track id for each new item; the same item keeps its id when only its length became known.
        const QString key = track.url + QLatin1Char('\n') + track.title;
        // The number only goes up, so playing A, then B, then A gives three different ids. An
        // empty id, left when nothing was playing, also forces a new one for the same item.
        if (key != m_trackKey || m_trackId.isEmpty())
            ++m_trackNumber;
        m_trackKey = key;
        m_trackId = QStringLiteral("/org/mpris/MediaPlayer2/track/%1").arg(m_trackNumber);
        item.trackId = m_trackId;
        item.title = track.title;
        item.artist = track.author;
        item.album = track.album;
        // In a file with chapters the chapter is what plays; the track's title moves to the album line.
        const QString chapter = m_core.chapterTitle();
        if (!chapter.isEmpty()) {
            item.title = chapter;
            item.album = track.title;
        }
        // The length is that of the whole file even when a chapter gives the title, which matches
        // the position source.
        item.length = m_core.duration();
        const QString cover = coverFile(track);
        if (!cover.isEmpty())
            item.artUrl = QUrl::fromLocalFile(cover);
        // A local path has to be converted, as characters such as # or % would be misread if it
        // were parsed as a URL.
        item.url = track.url.startsWith(QLatin1Char('/')) ? QUrl::fromLocalFile(track.url) : QUrl(track.url);
    } else {
        m_trackId.clear();
        m_trackKey.clear();
    }
    RemoteControl::shared().setNowPlaying(item);
}

void MediaKeyService::handleEvent(RemoteControlEvent event)
{
    if (!acceptsTransport(m_core))
        return;
    switch (event) {
    case RemoteControlEvent::Play:
        m_core.play();
        break;
    case RemoteControlEvent::Pause:
        // Pause has no effect on what is paused already; the toggle is the play/pause event's.
        m_core.pause();
        break;
    case RemoteControlEvent::TogglePlayPause:
        m_core.togglePlayPause();
        break;
    case RemoteControlEvent::Stop:
        m_core.stop();
        break;
    case RemoteControlEvent::NextTrack:
        // The check at the top covers only play and pause; moving through a list or chapters has
        // its own condition.
        if (acceptsNextPrevious(m_core))
            m_core.next();
        break;
    case RemoteControlEvent::PreviousTrack:
        if (acceptsNextPrevious(m_core))
            m_core.previous();
        break;
    }
}

void MediaKeyService::handleSeek(double offset)
{
    if (acceptsSeek(m_core))
        m_core.skip(offset);
}

// The limits are inclusive, so 0 and the full length are accepted. A position outside them is
// ignored and not clamped.
void MediaKeyService::handleSetPosition(const QString &trackId, double seconds)
{
    // A position for a track that no longer plays is dropped, as the protocol asks.
    if (acceptsSeek(m_core) && trackId == m_trackId && seconds >= 0 && seconds <= m_core.duration())
        m_core.seek(seconds);
}

void MediaKeyService::handleRate(double rate)
{
    if (!m_core.canChangeRate() || !mediaKeysInAllPlayers())
        return;
    // The nearest speed the players offer.
    double best = 1.0;
    // The comparison is strict, so on a tie the earlier candidate stays, beginning with 1.0.
    // Between 1.25 and 1.5, a request for 1.3 would take 1.25, being 0.05 away against 0.2.
    for (double speed : PlaybackCore::speeds())
        if (std::abs(speed - rate) < std::abs(best - rate))
            best = speed;
    m_core.setRate(best);
}
