/*
 * Runs the position timer that sources share: it ticks only while playbackState() is Playing, as
 * of the last updatePositionTicks() call.
 */
#include "AudioSource.h"

AudioSource::AudioSource(QObject *parent) : QObject(parent)
{
    m_positionTick.setInterval(positionIntervalMs);
    connect(&m_positionTick, &QTimer::timeout, this, [this] { emit positionChanged(position()); });
}

AudioSource::~AudioSource() = default;

void AudioSource::updatePositionTicks()
{
    const bool playing = playbackState() == State::Playing;
    // Starting a running QTimer again would restart its interval and delay the tick.
    if (playing && !m_positionTick.isActive())
        m_positionTick.start();
    else if (!playing && m_positionTick.isActive())
        m_positionTick.stop();
}
