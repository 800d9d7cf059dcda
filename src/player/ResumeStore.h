#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSettings;

// Where each track was left, kept apart from the library store in a small settings file of its own
// ("positions.ini" in the data folder), keyed by a local file's path or a stream's URL.
class ResumeStore
{
public:
    // A track left within this much of its end starts again from the beginning.
    static constexpr double endMargin = 10;

    static ResumeStore &shared();
    ~ResumeStore();

    // The "Resume Playback" switch.
    static bool isEnabled();

    void save(const QString &key, double position, double duration);
    // Where to start the track again, if it was left before its last endMargin seconds.
    std::optional<double> resumePosition(const QString &key) const;
    // Seconds heard of the track: its whole length once it was left near its end.
    double heardSeconds(const QString &key, double duration) const;
    // The share (0 to 1) heard of tracks of the given lengths.
    double heardFraction(const QStringList &keys, const QList<double> &durations) const;
    void sync();

    QString filePath() const;
    // For tests: forget the open file so the next use reads the data folder again.
    static void reset();

private:
    ResumeStore();
    std::unique_ptr<QSettings> m_settings;
};
