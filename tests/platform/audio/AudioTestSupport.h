#pragma once

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <optional>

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

// This process's playback stream as the sound server lists it (pactl), or nothing when it has none.
std::optional<QJsonObject> ownSinkInput();

// A null sink of this process alone, so that what it plays can be recorded without the other tests' audio.
class PrivateSink
{
public:
    PrivateSink();
    ~PrivateSink();
    bool isLoaded() const { return !m_module.isEmpty(); }
    // Moves this process's playback stream to the sink; false while there is none.
    bool captureOwnStream();
    // Root mean square (full scale 1.0) of what the sink plays during the next milliseconds.
    double rms(int milliseconds);

private:
    QString m_name;
    QString m_module;
};

} // namespace AudioTestSupport
