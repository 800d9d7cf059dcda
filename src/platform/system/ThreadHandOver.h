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

#ifdef PLATFORM_THREAD_SANITIZER
extern "C" void __tsan_acquire(void *addr);
extern "C" void __tsan_release(void *addr);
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

} // namespace ThreadHandOver
