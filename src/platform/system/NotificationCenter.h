#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

// Process-wide broadcast of named notifications with a user-information map. post() may be called from any
// thread; observers are told on the posting thread (connect with Qt::DirectConnection) and move their work to
// their own thread themselves when they need to.
class NotificationCenter : public QObject
{
    Q_OBJECT
public:
    static NotificationCenter &defaultCenter();

    void post(const QString &name, const QVariantMap &userInfo = {});

signals:
    void notificationPosted(const QString &name, const QVariantMap &userInfo);

private:
    NotificationCenter() = default;
};
