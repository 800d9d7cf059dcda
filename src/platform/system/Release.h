#pragma once

#include <QRunnable>
#include <QThreadPool>

#include <memory>
#include <utility>

// Drops a large value on a worker thread: freeing a tree of many small allocations (a big map of maps) can take
// longer than a frame, and the thread that lets it go need not wait for that.
template <typename T> void releaseInBackground(T &&value)
{
    auto held = std::make_shared<std::decay_t<T>>(std::forward<T>(value));
    QThreadPool::globalInstance()->start(QRunnable::create([held = std::move(held)]() mutable { held.reset(); }));
}
