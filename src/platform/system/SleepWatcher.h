#pragma once

#include <QObject>

// Tells when the system is about to sleep and when it has woken, from logind's PrepareForSleep signal on the
// system bus. Without a system bus (or without logind) it never signals.
class SleepWatcher : public QObject
{
    Q_OBJECT
public:
    static SleepWatcher &sharedInstance();

    bool isWatching() const { return m_watching; }

signals:
    void aboutToSleep();
    void wokeUp();

private slots:
    void prepareForSleep(bool sleeping);

private:
    SleepWatcher();
    bool m_watching = false;
};
