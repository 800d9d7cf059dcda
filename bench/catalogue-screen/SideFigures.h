#pragma once
// What both sides of the catalogue-screen benchmark measure, in the same way: the first paint, one keystroke
// to the repainted list, the process's own peak memory, and the figures printed for the parent to read.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QObject>
#include <QString>
#include <QTest>

#include <cstdio>
#include <ctime>

namespace {

const QString searchText = QStringLiteral("volume 12");

// Notes when a widget has painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
    void waitForPaint()
    {
        while (!painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Waits for a paint after which `ready` holds.
    template <typename Ready> void waitForPaintWhen(Ready ready)
    {
        for (;;) {
            painted = false;
            waitForPaint();
            if (ready())
                return;
        }
    }
};

// Types all but the last letter of the search, then times the last key until the list has painted again.
double timeLastKeystroke(QLineEdit *field, PaintWatch &watch)
{
    field->setFocus();
    QCoreApplication::processEvents();
    QTest::keyClicks(field, searchText.chopped(1));
    QCoreApplication::processEvents();
    watch.painted = false;
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(field, searchText.back().toLatin1());
    watch.waitForPaint();
    return timer.nsecsElapsed() / 1e6;
}

// The peak resident size of this process's own memory, in kB. The parent's wait4() figure will not do: the
// child is spawned with vfork, and at exec the kernel carries the parent's high-water mark over into the
// child's, so both sides would report at least the parent's peak (the generated catalogue).
long long ownPeakKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

// The monotonic clock in nanoseconds, the clock the parent reads when it starts the process.
long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// firstRowsAt: the monotonic time of the first paint with rows in it.
void report(long long firstRowsAt, double keystroke, double inputWait, qsizetype rows, qsizetype results)
{
    std::printf("first-rows-at %lld\nkeystroke %f\ninput-wait %f\nrows %lld\nresults %lld\npeak-kb %lld\n",
                firstRowsAt, keystroke, inputWait, static_cast<long long>(rows), static_cast<long long>(results),
                ownPeakKb());
    std::fflush(stdout);
}

} // namespace
