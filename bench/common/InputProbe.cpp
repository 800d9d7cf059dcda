/*
 * Measures how long the interface thread leaves events waiting. A second thread posts time-stamped
 * probes to this object, and event() notes each delay on the receiving thread. Both threads read
 * one clock, started in the constructor before any probe exists.
 */
#include "InputProbe.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>

namespace {

constexpr int postEveryMs = 10;

struct Probe : QEvent
{
    static constexpr QEvent::Type kind = QEvent::Type(QEvent::User + 17);
    explicit Probe(qint64 at) : QEvent(kind), postedAt(at) {}
    qint64 postedAt;
};

} // namespace

InputProbe::InputProbe(Start when)
{
    m_clock.start();
    if (when == Start::AtFirstPaint)
        QCoreApplication::instance()->installEventFilter(this);
}

InputProbe::~InputProbe()
{
    stop();
}

void InputProbe::start()
{
    // Every later paint comes through here again, so a second call must do nothing; nor may a
    // stopped probe restart.
    if (m_thread.joinable() || m_stopped)
        return;
    startedAt = m_clock.nsecsElapsed() / 1e6;
    m_thread = std::thread([this] {
        while (!m_stop.load()) {
            QCoreApplication::postEvent(this, new Probe(m_clock.nsecsElapsed()));
            std::this_thread::sleep_for(std::chrono::milliseconds(postEveryMs));
        }
    });
}

bool InputProbe::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        start();
    return false;
}

bool InputProbe::event(QEvent *event)
{
    if (event->type() != Probe::kind)
        return QObject::event(event);
    const double waited = (m_clock.nsecsElapsed() - static_cast<Probe *>(event)->postedAt) / 1e6;
    worstWait = std::max(worstWait, waited);
    ++answered;
    return true;
}

void InputProbe::stop(int afterMs)
{
    if (m_stopped)
        return;
    // Without a posting thread no probe would ever be answered, and the loop below would not end.
    if (m_thread.joinable()) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < afterMs || answered == 0)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    m_stopped = true;
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    // Comes after the join, so no new probe can be queued behind the removal.
    QCoreApplication::removePostedEvents(this, Probe::kind);
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}
