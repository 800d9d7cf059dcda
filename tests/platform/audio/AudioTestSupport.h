#pragma once

#include <QString>

namespace AudioTestSupport {

QString fixture(const QString &name);

// This process's resident memory in bytes (from /proc), or -1 when it cannot be read.
qint64 residentBytes();

// True in the asan and tsan builds, whose run-times hold freed memory back (and grow shadow memory), so
// resident size grows there without a leak.
constexpr bool builtWithMemoryHoldingSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

} // namespace AudioTestSupport
