#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <memory>

class QSettings;

// Two-layer settings store. The persistent layer is an INI file under the application's config folder and
// survives restarts; the registration layer holds the defaults of the running process only. A value in the
// persistent layer wins over a registered one.
class UserDefaults
{
public:
    static UserDefaults &standardUserDefaults();
    // Drops the shared instance so the next standardUserDefaults() starts like a new process: the
    // registration layer is empty and the persistent layer is reopened from disk (after flushing what was
    // written).
    static void resetStandardUserDefaults();

    ~UserDefaults();
    UserDefaults(const UserDefaults &) = delete;
    UserDefaults &operator=(const UserDefaults &) = delete;

    QVariant objectForKey(const QString &key) const;
    QString stringForKey(const QString &key) const;
    // "YES", "true" (any case) and non-zero numbers read true; "NO", absent and anything else read false.
    bool boolForKey(const QString &key) const;

    // Writes to the persistent layer; an invalid value removes the key.
    void setObject(const QVariant &value, const QString &key);
    void removeObjectForKey(const QString &key);
    // Merges into the registration layer, replacing values registered before under the same keys.
    void registerDefaults(const QVariantMap &defaults);
    // Flushes the persistent layer to disk; false when the file cannot be written or read.
    bool synchronize();

    // Path of the file behind the persistent layer.
    QString persistentFilePath() const;

private:
    UserDefaults();

    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};
