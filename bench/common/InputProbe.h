#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>

#include <atomic>
#include <thread>

// How long the interface thread leaves input waiting: from another thread, as the display server would, an
// event is posted to the interface thread every 10 ms; each notes how long it waited to be delivered. Posting
// starts at the first paint of any widget (or at start(), whichever comes first) and runs until stop(); the
// worst wait is the figure. Create it on the interface thread, with the application object in place.
class InputProbe : public QObject
{
public:
    enum class Start
    {
        AtFirstPaint, // on the first paint event the application delivers
        WhenTold      // on start() only
    };

    explicit InputProbe(Start when = Start::AtFirstPaint);
    ~InputProbe() override;

    // Starts posting now; nothing when it has started already.
    void start();
    // Stops posting, after letting the probes run for afterMs longer and at least one of them be answered.
    void stop(int afterMs = 0);

    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

    // Milliseconds since the probe was made: when posting started, and the longest wait of a probe.
    double startedAt = 0;
    double worstWait = 0;
    int answered = 0;

private:
    QElapsedTimer m_clock;
    std::thread m_thread;
    std::atomic<bool> m_stop = false;
    bool m_stopped = false;
};
