#pragma once

#include <QString>
#include <QVariantMap>

// A store failure: a short description and the details behind it (file, SQLite code, driver text).
struct StoreError
{
    QString description;
    QVariantMap userInfo;

    bool isEmpty() const { return description.isEmpty(); }
    // "{key = value; ...}", for log lines.
    QString userInfoText() const;
};
