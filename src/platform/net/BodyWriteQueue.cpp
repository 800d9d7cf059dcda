#include "BodyWriteQueue.h"

#include "platform/system/ThreadHandOver.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace {

// The threads that write bodies to their files. Destroyed at exit after their tasks have run.
class WriteThreadPool : public QThreadPool
{
public:
    WriteThreadPool() { setMaxThreadCount(8); }
};

QThreadPool *writeThreadPool()
{
    static WriteThreadPool pool;
    return &pool;
}

// Qt's pool and event queue hand work over under locks of their own that the thread sanitizer cannot see.
char writeHandOver;

} // namespace

void BodyWriteQueue::startTask()
{
    std::function<void()> task = [queue = shared_from_this()] {
        ThreadHandOver::acquire(&writeHandOver);
        queue->run();
    };
    ThreadHandOver::release(&writeHandOver);
    writeThreadPool()->start(std::move(task));
}

void BodyWriteQueue::run()
{
    for (;;) {
        Piece piece;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopped || !error.isEmpty() || pieces.empty()) {
                running = false;
                return;
            }
            piece = std::move(pieces.front());
            pieces.pop_front();
        }
        QString reason;
        const bool ok = writer.write(piece.data, piece.size, &reason);
        const qint64 size = piece.size;
        // The memory goes before the lock is taken.
        piece = Piece();
        bool notify = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            queuedBytes -= size;
            if (!ok && !stopped) {
                error = reason;
                notify = true;
            }
            if (readerWaits && queuedBytes <= writeAheadBytes / 2) {
                readerWaits = false;
                notify = true;
            }
            if (committerWaits && queuedBytes == 0) {
                committerWaits = false;
                notify = true;
            }
        }
        if (notify)
            tellOwner();
    }
}

void BodyWriteQueue::tellOwner()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    ThreadHandOver::release(&writeHandOver);
    // Posted to the application object, which outlives the owner; the owner is checked there.
    ThreadHandOver::post(app, [queue = shared_from_this()] {
        ThreadHandOver::acquire(&writeHandOver);
        if (const std::function<void()> notice = queue->notice)
            notice();
    });
}
