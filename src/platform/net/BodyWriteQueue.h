#pragma once

#include "DestinationFile.h"

#include <QByteArray>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The body of a download on its way to its file: pieces written in order by one task at a time on a pool of
// threads of its own, so that the copy into the file runs beside the reading of the network. The owner is told
// (through `notice`, on its own thread) when the queue runs low after it stopped reading, when it has emptied
// while the owner waits to commit, and when a write fails.
struct BodyWriteQueue : std::enable_shared_from_this<BodyWriteQueue>
{
    static constexpr qint64 batchBytes = 512 * 1024;

    struct Piece
    {
        // Holds the bytes; the piece is a part of it.
        QByteArray block;
        const char *data = nullptr;
        qint64 size = 0;
    };

    BodyWriteQueue(DestinationFile::Writer fileWriter, qint64 writeAhead, std::function<void()> ownerNotice)
        : writeAheadBytes(writeAhead), notice(std::move(ownerNotice)), writer(std::move(fileWriter))
    {
    }

    // The reader waits once this much is queued, and is told when half of it is written.
    const qint64 writeAheadBytes;
    // Runs on the owner's thread; used there only, and cleared when the owner is done with the queue.
    std::function<void()> notice;
    const DestinationFile::Writer writer;

    std::mutex lock;
    std::deque<Piece> pieces;
    qint64 queuedBytes = 0;
    bool running = false;
    bool stopped = false;
    bool readerWaits = false;
    bool committerWaits = false;
    QString error;

    // On the owner's thread. The pieces wait until they make a batch worth waking a thread for.
    void add(Piece piece)
    {
        bool start = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            queuedBytes += piece.size;
            pieces.push_back(std::move(piece));
            start = queuedBytes >= batchBytes && !std::exchange(running, true);
        }
        if (start)
            startTask();
    }

    // On the owner's thread, the body being whole: true when everything is written, otherwise the owner is
    // told when it is.
    bool drained()
    {
        bool start = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (queuedBytes == 0)
                return true;
            committerWaits = true;
            start = !std::exchange(running, true);
        }
        if (start)
            startTask();
        return false;
    }

    void startTask();
    void run();
    // Posts the notice to the owner's thread (the application's).
    void tellOwner();
};
