#include "AudioRingBuffer.h"

void AudioRingBuffer::setCapacity(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_capacity = std::max<qint64>(bytes, 4096);
    m_spaceAvailable.notify_all();
}

qint64 AudioRingBuffer::capacity() const
{
    std::lock_guard lock(m_mutex);
    return m_capacity;
}

bool AudioRingBuffer::push(QByteArray pcm, double mediaTime, quint64 generation, double timeScale)
{
    std::unique_lock lock(m_mutex);
    // A chunk larger than the whole capacity is still taken once the buffer is empty.
    m_spaceAvailable.wait(lock, [&] {
        // With 170000 of 176400 bytes held, a chunk of 8000 waits until at least 1600 have been
        // taken.
        return m_closed || generation != m_generation.load() || m_bytes == 0 ||
               m_bytes + pcm.size() <= m_capacity;
    });
    if (m_closed || generation != m_generation.load()) {
        return false;
    }
    m_bytes += pcm.size();
    m_chunks.push_back(Chunk{std::move(pcm), 0, mediaTime, timeScale});
    return true;
}

std::optional<AudioRingBuffer::Piece> AudioRingBuffer::take(qint64 maxBytes, int bytesPerSecond)
{
    std::lock_guard lock(m_mutex);
    while (!m_chunks.empty() && m_chunks.front().consumed >= m_chunks.front().pcm.size()) {
        m_chunks.pop_front();
    }
    if (m_chunks.empty() || maxBytes <= 0) {
        return std::nullopt;
    }
    Chunk &chunk = m_chunks.front();
    const qint64 n = std::min<qint64>(maxBytes, chunk.pcm.size() - chunk.consumed);
    Piece piece;
    piece.data = chunk.pcm.mid(chunk.consumed, n);
    piece.mediaTime = chunk.mediaTime +
                      (bytesPerSecond > 0 ? double(chunk.consumed) / bytesPerSecond * chunk.timeScale : 0.0);
    piece.timeScale = chunk.timeScale;
    // Everything older was dropped by clear(): what is left belongs to the current generation.
    piece.generation = m_generation.load();
    chunk.consumed += n;
    m_bytes -= n;
    if (chunk.consumed >= chunk.pcm.size()) {
        m_chunks.pop_front();
    }
    // A full buffer's producer goes on once half of it is free, not at every piece taken: the output takes
    // many pieces a tick, and waking the decoder for each one cost a wake-up and a contended lock apiece.
    if (m_bytes <= m_capacity / 2) {
        m_spaceAvailable.notify_all();
    }
    return piece;
}

quint64 AudioRingBuffer::clear()
{
    std::lock_guard lock(m_mutex);
    m_chunks.clear();
    m_bytes = 0;
    m_ended = false;
    // Raised under the same lock as the emptying, so no old chunk can slip in between.
    const quint64 next = m_generation.load() + 1;
    m_generation.store(next);
    m_spaceAvailable.notify_all();
    return next;
}

void AudioRingBuffer::markEnd(quint64 generation)
{
    std::lock_guard lock(m_mutex);
    // A late end mark from before a seek is ignored; it would make the output finish early.
    if (generation == m_generation.load()) {
        m_ended = true;
    }
}

bool AudioRingBuffer::isEnded() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

qint64 AudioRingBuffer::bufferedBytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

void AudioRingBuffer::close()
{
    std::lock_guard lock(m_mutex);
    m_closed = true;
    m_spaceAvailable.notify_all();
}
