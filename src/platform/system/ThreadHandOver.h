#pragma once

// Tells ThreadSanitizer about an ordering between threads that it cannot see because the lock that makes it
// lives inside Qt (not built with the sanitizer), such as QThread::wait() returning after the thread's last
// work. Nothing in other builds.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_THREAD_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define PLATFORM_THREAD_SANITIZER 1
#endif

#include <QMetaObject>
#include <utility>

#ifdef PLATFORM_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace ThreadHandOver {

// Everything this thread did before release(key) happens before what another thread does after acquire(key).
inline void release([[maybe_unused]] void *key)
{
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_release(key);
#endif
}

inline void acquire([[maybe_unused]] void *key)
{
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_acquire(key);
#endif
}

// QMetaObject::invokeMethod(context, f, type), called on a thread other than the context's. The call object that
// Qt's template makes and fills here reaches the other thread under the event queue's lock inside QtCore, so the
// sanitizer is kept from seeing this thread's part of it, as if it ran inside QtCore. What f does on the
// context's thread, and what this thread did before the call, is checked as ever.
template <typename F> void post(QObject *context, F &&f, Qt::ConnectionType type = Qt::QueuedConnection)
{
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_ignore_thread_begin();
#endif
    QMetaObject::invokeMethod(context, std::forward<F>(f), type);
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_ignore_thread_end();
#endif
}

} // namespace ThreadHandOver
