#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

struct AVFilterGraph;
struct AVFilterContext;
class FilterLibrary;

// Changes the speed of 16-bit interleaved PCM with the pitch kept: FFmpeg's atempo filter
// (abuffer -> atempo -> abuffersink), from the filter library loaded on the first configure. Used on the
// decode thread only.
class TempoFilter
{
public:
    TempoFilter();
    ~TempoFilter();
    TempoFilter(const TempoFilter &) = delete;
    TempoFilter &operator=(const TempoFilter &) = delete;

    // Builds the graph for this format and speed (0.5 to 100); drops whatever the old graph held.
    std::optional<QString> configure(int sampleRate, int channels, double tempo);
    bool isConfigured() const { return m_graph != nullptr; }
    double tempo() const { return m_tempo; }
    // Feeds PCM and gives the PCM the filter has ready (possibly none yet).
    QByteArray process(const QByteArray &pcm);
    // The end of the input: gives what the filter still holds and leaves it unconfigured.
    QByteArray flush();
    void reset();

private:
    QByteArray drain();

    const FilterLibrary *m_library = nullptr;
    AVFilterGraph *m_graph = nullptr;
    AVFilterContext *m_source = nullptr;
    AVFilterContext *m_sink = nullptr;
    int m_sampleRate = 0;
    int m_channels = 0;
    double m_tempo = 1.0;
    long long m_pts = 0;
};
