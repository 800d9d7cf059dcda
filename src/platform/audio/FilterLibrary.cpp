#include "FilterLibrary.h"

#include <QByteArray>

#include <atomic>
#include <memory>
#include <dlfcn.h>

namespace {

std::atomic_bool loaded{false};

// The library of the version the headers describe, as the linker would have named it.
QByteArray libraryName()
{
    return "libavfilter.so." + QByteArray::number(LIBAVFILTER_VERSION_MAJOR);
}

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
        const QByteArray name = libraryName();
        void *handle = dlopen(name.constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            result.error = QStringLiteral("cannot load %1: %2").arg(QString::fromLatin1(name),
                                                                     QString::fromLocal8Bit(dlerror()));
            return result;
        }
        std::unique_ptr<FilterLibrary> library(new FilterLibrary);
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
            result.error = QStringLiteral("%1 lacks a function the filters use").arg(QString::fromLatin1(name));
            return result;
        }
        result.library = std::move(library);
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
