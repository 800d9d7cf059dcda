#pragma once

#include "ThreadHandOver.h"

#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <utility>

// Drops a large value on a worker thread: freeing a tree of many small allocations (a big map of maps) can take
// longer than a frame, and the thread that lets it go need not wait for that.
template <typename T> void releaseInBackground(T &&value)
{
    // The pool's queue hands the task over under a lock inside Qt, which the thread sanitizer cannot see.
    static char handOver;
    QRunnable *task = QRunnable::create(
        [held = std::make_shared<std::decay_t<T>>(std::forward<T>(value))]() mutable {
            ThreadHandOver::acquire(&handOver);
            held.reset();
        });
    ThreadHandOver::release(&handOver);
    QThreadPool::globalInstance()->start(task);
}
