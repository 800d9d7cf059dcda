#pragma once

#include <QString>

extern "C" {
#include <libavfilter/avfilter.h>
}

struct AVFrame;

// FFmpeg's filter library, opened the first time a filter is wanted rather than at start: it and what it
// pulls in (speech synthesis, GPU and signal-processing libraries among them) are most of the libraries the
// player would otherwise load before its first screen, and most listening never needs a filter.
// The functions the filter chain uses are looked up once; any thread may call them.
class FilterLibrary
{
public:
    // The library, loaded on the first call; nullptr (with the reason) when it cannot be loaded.
    static const FilterLibrary *load(QString *error = nullptr);
    // Whether this process has loaded it yet.
    static bool isLoaded();

    AVFilterGraph *(*graphAlloc)() = nullptr;
    void (*graphFree)(AVFilterGraph **graph) = nullptr;
    const AVFilter *(*getByName)(const char *name) = nullptr;
    int (*graphCreateFilter)(AVFilterContext **context, const AVFilter *filter, const char *name,
                             const char *args, void *opaque, AVFilterGraph *graph) = nullptr;
    int (*graphParse)(AVFilterGraph *graph, const char *description, AVFilterInOut **inputs,
                      AVFilterInOut **outputs, void *logContext) = nullptr;
    AVFilterInOut *(*inOutAlloc)() = nullptr;
    void (*inOutFree)(AVFilterInOut **inOut) = nullptr;
    int (*graphConfig)(AVFilterGraph *graph, void *logContext) = nullptr;
    int (*sourceAddFrame)(AVFilterContext *source, AVFrame *frame, int flags) = nullptr;
    int (*sinkGetFrame)(AVFilterContext *sink, AVFrame *frame) = nullptr;

private:
    FilterLibrary() = default;
};
