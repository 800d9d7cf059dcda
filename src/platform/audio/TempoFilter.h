#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <deque>
#include <optional>

struct AVFilterGraph;
struct AVFilterContext;
class FilterLibrary;

// The filters 16-bit interleaved PCM goes through on its way to the output, all FFmpeg's: shortening
// silences (silenceremove), a voice boost for quiet recordings (dynaudnorm, which keeps peaks below full
// scale) and the speed with the pitch kept (atempo). Every piece given out carries the source time of its
// first frame, so that times stay in the source's own time however much was cut or sped up. The filter
// library is loaded on the first configure. Used on the decode thread only.
class TempoFilter
{
public:
    struct Effects
    {
        double tempo = 1.0; // 0.5 to 100
        bool skipSilence = false;
        bool voiceBoost = false;
        // Nothing to do: the PCM goes to the output as it is.
        bool isPlain() const { return tempo == 1.0 && !skipSilence && !voiceBoost; }
        friend bool operator==(const Effects &, const Effects &) = default;
    };
    struct Piece
    {
        QByteArray pcm;
        double time = 0;      // source time of the first frame
        double timeScale = 1; // seconds of the source per second heard
    };

    // The filter descriptions, as FFmpeg's -af takes them: the silence stage, and the rest of the chain.
    static QString silenceDescription();
    static QString chainDescription(const Effects &effects);

    TempoFilter();
    ~TempoFilter();
    TempoFilter(const TempoFilter &) = delete;
    TempoFilter &operator=(const TempoFilter &) = delete;

    // Builds the graphs for this format and these effects; drops whatever the old graphs held.
    std::optional<QString> configure(int sampleRate, int channels, const Effects &effects);
    bool isConfigured() const { return m_configured; }
    Effects effects() const { return m_effects; }
    double tempo() const { return m_effects.tempo; }
    // Feeds PCM whose first frame is at the given source time; gives what the filters have ready.
    QList<Piece> process(const QByteArray &pcm, double time);
    // The end of the input: gives what the filters still hold and leaves them unconfigured.
    QList<Piece> flush();
    void reset();
    // Seconds of the source cut out as silence since the last call.
    double takeRemovedSeconds();

private:
    struct Graph
    {
        AVFilterGraph *graph = nullptr;
        AVFilterContext *source = nullptr;
        AVFilterContext *sink = nullptr;
        long long pts = 0;
    };
    struct Pending
    {
        QByteArray pcm;
        double time = 0;
        qsizetype offset = 0;
    };
    struct Segment
    {
        qint64 start = 0; // frame index of the chain's input
        double time = 0;
    };

    std::optional<QString> build(Graph &graph, const QString &description);
    void release(Graph &graph);
    bool feed(Graph &graph, const QByteArray *pcm);
    QByteArray drain(Graph &graph);
    // The silence stage gives a subsequence of its input frames, unchanged: each frame out is found in the
    // input that waits for it, which tells its time and where frames were cut.
    QList<Piece> matchSilenceOutput(const QByteArray &out);
    QList<Piece> runChain(const QList<Piece> &input, bool end);
    QList<Piece> mapChainOutput(const QByteArray &out);

    const FilterLibrary *m_library = nullptr;
    bool m_configured = false;
    Graph m_silence;
    Graph m_chain;
    Effects m_effects;
    int m_sampleRate = 0;
    int m_channels = 0;
    std::deque<Pending> m_unmatched;
    double m_nextMatchedTime = -1;
    qint64 m_removedFrames = 0;
    std::deque<Segment> m_segments;
    QByteArray m_chainPending;
    qint64 m_chainIn = 0;
    qint64 m_chainOut = 0;
};
