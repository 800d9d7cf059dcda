#pragma once

#include <QObject>
#include <QString>

// The application's audio as a whole: its category (which the sound server sees as the stream role, so that
// policies such as ducking treat it as media playback), its activation, and the application's output volume,
// which every player applies on top of its own volume. Main thread only.
class AudioSession : public QObject
{
    Q_OBJECT
public:
    enum class Category
    {
        Playback, // media playback: the stream role "music"
        Ambient,  // sounds that mix with others: the stream role "event"
    };

    static AudioSession &sharedInstance();

    // Takes effect for audio outputs opened afterwards; the first player of the process reads it, so set it
    // early.
    void setCategory(Category category);
    Category category() const { return m_category; }

    // Activating asks that an audio output exists; false (and the reason in error) when there is none.
    bool setActive(bool active, QString *error = nullptr);
    bool isActive() const { return m_active; }

    // 0.0 to 1.0; what a volume view shows and sets.
    float outputVolume() const { return m_outputVolume; }
    void setOutputVolume(float volume);

signals:
    void outputVolumeChanged(float volume);

private:
    AudioSession();

    Category m_category = Category::Playback;
    bool m_active = false;
    float m_outputVolume = 1.0f;
};
