#include "UserDefaults.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>

namespace {

std::unique_ptr<UserDefaults> &sharedInstance()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}

} // namespace

// Creates the store on first use. The reference is good until resetStandardUserDefaults() destroys
// the instance, so callers should fetch it again rather than keep it.
UserDefaults &UserDefaults::standardUserDefaults()
{
    auto &instance = sharedInstance();
    if (!instance)
        instance.reset(new UserDefaults);
    return *instance;
}

void UserDefaults::resetStandardUserDefaults()
{
    sharedInstance().reset();
}

UserDefaults::UserDefaults()
{
    // The location is taken when the store opens, so a test that switches QStandardPaths to test mode and
    // then resets the store gets a file in the test folders.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    QDir().mkpath(folder);
    m_settings = std::make_unique<QSettings>(folder + QStringLiteral("/defaults.ini"), QSettings::IniFormat);
}

UserDefaults::~UserDefaults()
{
    m_settings->sync();
}

QString UserDefaults::persistentFilePath() const
{
    return m_settings->fileName();
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    // An absent key gives an invalid QVariant. A stored false is still valid, so it wins over a
    // registered true.
    const QVariant stored = m_settings->value(key);
    if (stored.isValid())
        return stored;
    return m_registered.value(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    if (!value.isValid())
        return {};
    // The INI file gives every value back as text, so a stored bool comes back as "true"/"false".
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return value.toString();
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant value = objectForKey(key);
    // Values keep their type when they come from the registration layer or were set in this run,
    // but arrive as text when read from the INI file. Hence the typed cases first and the text
    // parsing after.
    switch (value.typeId()) {
    // The type of an invalid QVariant: neither layer has the key.
    case QMetaType::UnknownType:
        return false;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble() != 0.0;
    default:
        break;
    }
    const QString text = value.toString().trimmed();
    if (text.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
        text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    // "0.5" parses and is not zero, so it reads true; "0" parses to zero and "NO" does not parse,
    // so both read false.
    bool isNumber = false;
    const double number = text.toDouble(&isNumber);
    return isNumber && number != 0.0;
}

void UserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    // Setting the value the file holds already would make the next sync rewrite the file for nothing (a
    // write, a rename and two disk syncs, on every start that passes the same catalogue).
    const QVariant stored = m_settings->value(key);
    if (stored.isValid() && (stored == value || (value.typeId() == QMetaType::QString &&
                                                 stored.typeId() == QMetaType::QString &&
                                                 stored.toString() == value.toString())))
        return;
    m_settings->setValue(key, value);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    if (!m_settings->contains(key))
        return;
    m_settings->remove(key);
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registered.insert(it.key(), it.value());
}

bool UserDefaults::synchronize()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}
