/*
 * Opens libavfilter on first use and looks up the functions of the filter chain by name. load()
 * does this once in a static initializer and keeps the table or the error for every later call. An
 * atomic flag beside it records success, so isLoaded() can answer without setting off the load.
 */
#include "FilterLibrary.h"

#include "FfmpegLibrary.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <dlfcn.h>

namespace {

std::atomic_bool loaded{false};

// The cast is unchecked: the signatures written out in FilterLibrary must agree with the
// libavfilter major version that load() opens.
template <typename Function> bool resolve(void *handle, const char *name, Function &function)
{
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

struct Loaded
{
    std::unique_ptr<FilterLibrary> library;
    QString error;
};

} // namespace

const FilterLibrary *FilterLibrary::load(QString *error)
{
    // Loaded once for the process, the first caller waiting while it loads; it stays loaded.
    static const Loaded once = [] {
        Loaded result;
        void *handle = ffmpeg::openLibrary("libavfilter", LIBAVFILTER_VERSION_MAJOR, &result.error);
        if (!handle)
            return result;
        std::unique_ptr<FilterLibrary> library(new FilterLibrary);
        // The chain stops at the first symbol that is not found, leaving the later members null;
        // the table is then discarded as a whole.
        const bool all = resolve(handle, "avfilter_graph_alloc", library->graphAlloc) &&
                         resolve(handle, "avfilter_graph_free", library->graphFree) &&
                         resolve(handle, "avfilter_get_by_name", library->getByName) &&
                         resolve(handle, "avfilter_graph_create_filter", library->graphCreateFilter) &&
                         resolve(handle, "avfilter_graph_parse_ptr", library->graphParse) &&
                         resolve(handle, "avfilter_inout_alloc", library->inOutAlloc) &&
                         resolve(handle, "avfilter_inout_free", library->inOutFree) &&
                         resolve(handle, "avfilter_graph_config", library->graphConfig) &&
                         resolve(handle, "av_buffersrc_add_frame_flags", library->sourceAddFrame) &&
                         resolve(handle, "av_buffersink_get_frame", library->sinkGetFrame);
        if (!all) {
            result.error = QStringLiteral("FFmpeg's filter library lacks a function the filters use");
            return result;
        }
        result.library = std::move(library);
        // Set only after every lookup succeeded, so a failed load keeps isLoaded() false.
        loaded = true;
        return result;
    }();
    if (!once.library && error)
        *error = once.error;
    return once.library.get();
}

bool FilterLibrary::isLoaded()
{
    return loaded;
}
