/*
 * Holds the process-wide audio state in one object made on first use. The category goes into the
 * environment as a stream role, activation depends on a default output being there, and a changed
 * output volume is announced by signal.
 */
#include "AudioSession.h"

#include "AudioDevices.h"

namespace {
void applyRole(AudioSession::Category category)
{
    // The sound server copies the client's properties into each stream it opens; the client reads them from
    // the environment when it first connects.
    const QByteArray role = category == AudioSession::Category::Playback ? "music" : "event";
    QByteArray properties = qgetenv("PULSE_PROP");
    // The old role is taken out first, so that repeated calls leave just one: "media.role=music
    // a=1" set to Ambient becomes "a=1 media.role=event".
    properties.replace(QByteArray("media.role=music"), QByteArray())
        .replace(QByteArray("media.role=event"), QByteArray());
    properties = properties.trimmed();
    properties += (properties.isEmpty() ? "" : " ") + QByteArray("media.role=") + role;
    qputenv("PULSE_PROP", properties);
}
} // namespace

AudioSession::AudioSession()
{
    applyRole(m_category);
}

AudioSession &AudioSession::sharedInstance()
{
    static AudioSession session;
    return session;
}

void AudioSession::setCategory(Category category)
{
    m_category = category;
    applyRole(category);
}

bool AudioSession::setActive(bool active, QString *error)
{
    // Deactivating skips the device check, so it succeeds without an output too.
    if (active && !AudioDevices::instance().hasDefaultOutput()) {
        if (error) {
            *error = QStringLiteral("No audio output device is available (is a sound server running?)");
        }
        m_active = false;
        return false;
    }
    m_active = active;
    return true;
}

void AudioSession::setOutputVolume(float volume)
{
    volume = std::clamp(volume, 0.0f, 1.0f);
    if (qFuzzyCompare(volume, m_outputVolume)) {
        return;
    }
    m_outputVolume = volume;
    emit outputVolumeChanged(volume);
}
