#pragma once
// What both sides of the start benchmark measure in the same way: the monotonic time of the first paint of
// the list with rows in it, and the resident size once the window has sat idle for a while.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QObject>
#include <QSet>

#include <cstdio>
#include <ctime>

namespace {

constexpr int idleMs = 1500;

long long monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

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
    // Waits for a paint after which `ready` holds.
    template <typename Ready> void waitForPaintWhen(Ready ready)
    {
        for (;;) {
            painted = false;
            while (!painted)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (ready())
                return;
        }
    }
};

long long statusKb(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').value(0).toLongLong();
    }
    return 0;
}

long long mappedLibraries()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> libraries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            libraries.insert(line.mid(slash));
    }
    return libraries.size();
}

// After the first rows: the window idles (events handled as they come), then the figures are printed.
void idleAndReport(long long firstRowsAt, qsizetype rows)
{
    QEventLoop idle;
    QTimer::singleShot(idleMs, &idle, &QEventLoop::quit);
    idle.exec();
    std::printf("first-rows-at %lld\nrows %lld\nidle-rss-kb %lld\nlibraries %lld\n", firstRowsAt,
                static_cast<long long>(rows), statusKb("VmRSS:"), mappedLibraries());
    std::fflush(stdout);
}

} // namespace
