/*
 * Remembers a position and a duration per track in one INI file, with a group for each key. A
 * single instance is made on first use through shared(); reset() destroys it, which writes pending
 * values out and leaves earlier references dangling. The readers treat a track left inside the end
 * margin as finished.
 */
#include "ResumeStore.h"

#include "app/SettingKeys.h"
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QUrl>
#include <QStandardPaths>
#include <algorithm>

namespace {
std::unique_ptr<ResumeStore> &instance()
{
    static std::unique_ptr<ResumeStore> store;
    return store;
}

// QSettings keys may not hold "/" or "\\" freely: the key is stored as a group of one entry, percent-encoded.
QString groupOf(const QString &key)
{
    // QSettings reads "/" as a group separator, so a plain path would nest: "/a b.mp3" becomes
    // "%2Fa%20b.mp3".
    return QString::fromLatin1(QUrl::toPercentEncoding(key));
}
} // namespace

ResumeStore &ResumeStore::shared()
{
    if (!instance())
        instance().reset(new ResumeStore);
    return *instance();
}

void ResumeStore::reset()
{
    instance().reset();
}

ResumeStore::ResumeStore()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    m_settings = std::make_unique<QSettings>(folder + QStringLiteral("/positions.ini"), QSettings::IniFormat);
}

ResumeStore::~ResumeStore()
{
    if (m_settings)
        m_settings->sync();
}

QString ResumeStore::filePath() const
{
    return m_settings->fileName();
}

bool ResumeStore::isEnabled()
{
    return UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(SettingKeys::resumePlayback));
}

void ResumeStore::save(const QString &key, double position, double duration)
{
    // A track of unknown length is not stored, which also keeps the clamp's upper bound above its
    // lower one.
    if (key.isEmpty() || duration <= 0)
        return;
    m_settings->beginGroup(groupOf(key));
    m_settings->setValue(QStringLiteral("position"), std::clamp(position, 0.0, duration));
    m_settings->setValue(QStringLiteral("duration"), duration);
    m_settings->endGroup();
}

void ResumeStore::sync()
{
    m_settings->sync();
}

std::optional<double> ResumeStore::resumePosition(const QString &key) const
{
    m_settings->beginGroup(groupOf(key));
    const double position = m_settings->value(QStringLiteral("position"), -1).toDouble();
    const double duration = m_settings->value(QStringLiteral("duration"), 0).toDouble();
    m_settings->endGroup();
    // An unknown key reads as -1 and 0 and gives nothing. In a 600 s track 589 resumes, 590 does
    // not.
    if (position <= 0 || duration <= 0 || position >= duration - endMargin)
        return std::nullopt;
    return position;
}

double ResumeStore::heardSeconds(const QString &key, double duration) const
{
    m_settings->beginGroup(groupOf(key));
    const double position = m_settings->value(QStringLiteral("position"), 0).toDouble();
    const double saved = m_settings->value(QStringLiteral("duration"), 0).toDouble();
    m_settings->endGroup();
    // Nearness to the end is judged by the saved length, but the caller's length is returned.
    if (saved > 0 && position >= saved - endMargin)
        return duration;
    return std::clamp(position, 0.0, duration);
}

double ResumeStore::heardFraction(const QStringList &keys, const QList<double> &durations) const
{
    double heard = 0, total = 0;
    for (qsizetype i = 0; i < keys.size() && i < durations.size(); ++i) {
        total += durations.at(i);
        heard += heardSeconds(keys.at(i), durations.at(i));
    }
    // Weighted by length: 600 s heard in full beside 1800 s unheard gives 0.25.
    return total > 0 ? heard / total : 0.0;
}
