#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Extended file attributes. Backup exclusion uses the freedesktop attribute "user.xdg.robots.backup" =
// "false", which backup tools that follow the freedesktop conventions honour.
class FileAttributes
{
public:
    static inline const char *const backupAttribute = "user.xdg.robots.backup";

    // False when the item does not exist or its file system refuses user attributes.
    static bool setExcludedFromBackup(const QString &path);
    static bool isExcludedFromBackup(const QString &path);

    // The value of an attribute, or nothing when it is not set or cannot be read.
    static std::optional<QByteArray> attribute(const QString &path, const char *name);
    static bool setAttribute(const QString &path, const char *name, const QByteArray &value);
};
