#pragma once

#include <QString>
#include <QVariantMap>

// A store failure: a short description and the details behind it (file, SQLite code, driver text).
struct StoreError
{
    // What stands in the way, where it is known, so that a caller can tell the user what to fix.
    enum class Cause
    {
        Unknown,
        FolderNotWritable,
        FileNotWritable,
        DiskFull,
        Damaged,
        OtherModel,
    };

    QString description;
    QVariantMap userInfo;
    Cause cause = Cause::Unknown;

    bool isEmpty() const { return description.isEmpty(); }
    // "{key = value; ...}", for log lines.
    QString userInfoText() const;
    // The description, then the details when there are any, for log lines.
    QString text() const;
};
