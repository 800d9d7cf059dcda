/*
 * Opens FFmpeg's four core libraries at run time and fills one table with the functions the
 * HARKWELL_FFMPEG_FUNCTIONS list names. load() runs the work once, through a static initializer,
 * and remembers either the finished table or the reason it failed. A failure is not retried, so
 * later callers get the same null and the same text.
 */
#include "FfmpegLibrary.h"

#include <QByteArrayList>

#include <memory>
#include <dlfcn.h>

namespace {

enum Library { Util, Resample, Codec, Format, LibraryCount };

// The function type is deduced from the member being filled. The cast itself checks nothing, so
// that member's type must match the exported symbol.
template <typename Function> bool resolve(void *handle, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

struct Loaded
{
    std::unique_ptr<FfmpegLibrary> library;
    QString error;
};

} // namespace

void *ffmpeg::openLibrary(const char *baseName, int majorVersion, QString *error)
{
    const QByteArray name = QByteArray(baseName) + ".so." + QByteArray::number(majorVersion);
    // RTLD_NOW binds every symbol here, so an unmet dependency fails the open instead of a later
    // call. RTLD_LOCAL keeps the symbols out of the global scope, so they are looked up through
    // this handle.
    void *handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle && error) {
        *error = QStringLiteral("cannot load %1: %2").arg(QString::fromLatin1(name),
                                                          QString::fromLocal8Bit(dlerror()));
    }
    return handle;
}

const FfmpegLibrary *FfmpegLibrary::load(QString *error)
{
    // Loaded once for the process, the first caller waiting while it loads; it stays loaded.
    static const Loaded once = [] {
        Loaded result;
        // Each before the libraries that depend on it, so that a missing one is the one named.
        const std::pair<const char *, int> names[LibraryCount] = {
            {"libavutil", LIBAVUTIL_VERSION_MAJOR},
            {"libswresample", LIBSWRESAMPLE_VERSION_MAJOR},
            {"libavcodec", LIBAVCODEC_VERSION_MAJOR},
            {"libavformat", LIBAVFORMAT_VERSION_MAJOR}};
        void *handles[LibraryCount] = {};
        for (int i = 0; i < LibraryCount; ++i) {
            handles[i] = ffmpeg::openLibrary(names[i].first, names[i].second, &result.error);
            if (!handles[i])
                return result;
        }
        // Held locally until every name is found, so callers never get a partly filled table.
        std::unique_ptr<FfmpegLibrary> library(new FfmpegLibrary);
        QByteArrayList missing;
#define HARKWELL_FFMPEG_RESOLVE(which, name)                                                                     \
    if (!resolve(handles[which], #name, library->name))                                                          \
        missing.append(#name);
        HARKWELL_FFMPEG_FUNCTIONS(HARKWELL_FFMPEG_RESOLVE)
#undef HARKWELL_FFMPEG_RESOLVE
        if (!missing.isEmpty()) {
            result.error = QStringLiteral("FFmpeg's libraries lack %1").arg(QString::fromLatin1(missing.join(", ")));
            return result;
        }
        result.library = std::move(library);
        return result;
    }();
    if (!once.library && error)
        *error = once.error;
    return once.library.get();
}

const FfmpegLibrary &FfmpegLibrary::loaded()
{
    // The load error is dropped here, so callers must already know that load() succeeded.
    const FfmpegLibrary *library = load();
    Q_ASSERT(library);
    return *library;
}
