#pragma once

#include <QByteArray>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

// PCM between the decode thread (producer, blocks while full) and the output (consumer, never blocks). Each
// chunk carries the media time of its first byte, so the output can tell which moment of the source it is
// playing. clear() starts a new generation: chunks decoded before it are refused, which makes a seek drop
// stale audio.
class AudioRingBuffer
{
public:
    struct Piece
    {
        QByteArray data;
        double mediaTime = 0; // of the first byte of data
        double timeScale = 1; // seconds of the source per second heard (the playback rate)
        quint64 generation = 0; // the one it was decoded for
    };

    void setCapacity(qint64 bytes);
    qint64 capacity() const;

    // Blocks while full. False when the generation changed or the buffer was closed (the chunk is dropped).
    bool push(QByteArray pcm, double mediaTime, quint64 generation, double timeScale = 1.0);
    // Up to maxBytes from the front chunk; nothing when empty.
    std::optional<Piece> take(qint64 maxBytes, int bytesPerSecond);

    // Drops everything and returns the new generation.
    quint64 clear();
    quint64 generation() const { return m_generation.load(); }

    // The producer has nothing more for this generation (end of the source).
    void markEnd(quint64 generation);
    bool isEnded() const;

    qint64 bufferedBytes() const;
    // Wakes a blocked producer for good (shutting down).
    void close();

private:
    struct Chunk
    {
        QByteArray pcm;
        qint64 consumed = 0;
        double mediaTime = 0;
        double timeScale = 1;
    };

    mutable std::mutex m_mutex;
    std::condition_variable m_spaceAvailable;
    std::deque<Chunk> m_chunks;
    qint64 m_bytes = 0;
    qint64 m_capacity = 176400;
    std::atomic<quint64> m_generation{1};
    bool m_ended = false;
    bool m_closed = false;
};
