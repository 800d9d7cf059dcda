/*
 * Feeds a demuxer from a network address through a custom AVIOContext whose callbacks lead to
 * read() and seek(). Behind it sits a second context, the real connection, which can be dropped
 * and replaced while the demuxer keeps the outer one. open() must succeed before the demuxer
 * reads; after that read() resumes broken connections at m_position, the next byte the demuxer
 * expects. Stream metadata is queued as a side effect of reading, and the shared abort flag ends
 * waits and reads early.
 */
#include "NetworkReadStream.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QUrl>

extern "C" {
#include <libavutil/error.h>
#include <libavutil/mem.h>
#include <libavutil/opt.h>
}

namespace {
constexpr int ioBufferSize = 16 * 1024;
// At 16 KiB a read, this is sixteen full reads without a break.
constexpr qint64 healthyConnectionBytes = 256 * 1024;
} // namespace

// The abort flag is held by reference, so it must outlive the stream.
NetworkReadStream::NetworkReadStream(const QString &url, const Options &options,
                                     const std::atomic<bool> &abort)
    : m_url(url), m_options(options), m_abort(abort)
{
}

NetworkReadStream::~NetworkReadStream() = default;

// FFmpeg polls this while it blocks on the network; a nonzero answer makes it give up the
// operation.
int NetworkReadStream::interrupted(void *opaque)
{
    return static_cast<NetworkReadStream *>(opaque)->m_abort.load() ? 1 : 0;
}

// Replaces the connection with one starting at the given byte. On failure it returns a negative
// code, sets m_lastError and leaves no connection; m_position is left to the caller.
int NetworkReadStream::connect(qint64 offset)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    m_inner.reset();
    AVDictionary *raw = nullptr;
    ff.av_dict_set(&raw, "protocol_whitelist", ffmpeg::networkProtocolWhitelist, 0);
    // Milliseconds to microseconds, 5000 becoming 5000000. The widening comes first because a
    // 32-bit product would overflow above about 2147 seconds.
    ff.av_dict_set_int(&raw, "rw_timeout", qint64(m_options.readTimeoutMs) * 1000, 0);
    ff.av_dict_set_int(&raw, "timeout", qint64(m_options.readTimeoutMs) * 1000, 0);
    ff.av_dict_set(&raw, "icy", "1", 0);
    // Retries are counted in read(), so FFmpeg must not reconnect on its own.
    ff.av_dict_set(&raw, "reconnect", "0", 0);
    if (offset > 0) {
        ff.av_dict_set_int(&raw, "offset", offset, 0);
    }
    // The callback keeps this pointer for the life of the connection, so the object must stay at
    // its address.
    const AVIOInterruptCB callback{&NetworkReadStream::interrupted, this};
    AVIOContext *io = nullptr;
    QByteArray url = m_url.toUtf8();
    if (!m_options.user.isEmpty()) {
        QUrl signedIn(m_url);
        signedIn.setUserName(m_options.user);
        signedIn.setPassword(m_options.password);
        url = signedIn.toString(QUrl::FullyEncoded).toUtf8();
    }
    const int ret = ff.avio_open2(&io, url.constData(), AVIO_FLAG_READ, &callback, &raw);
    // avio_open2 leaves the options it did not use in the dictionary, so it is freed on success
    // and failure alike.
    ff.av_dict_free(&raw);
    if (ret < 0) {
        if (ret == AVERROR_HTTP_UNAUTHORIZED && m_options.refused)
            m_options.refused->store(true);
        m_lastError = QStringLiteral("Cannot open %1: %2").arg(m_url, ffmpeg::errorText(ret));
        return ret;
    }
    m_inner.reset(io);
    if (offset > 0) {
        // A server that ignores the range answers from the start; the bytes would not fit the demuxer's
        // position.
        int64_t granted = 0;
        // If the option cannot be read, the connection is kept as it is.
        if (ff.av_opt_get_int(io, "offset", AV_OPT_SEARCH_CHILDREN, &granted) >= 0 && granted != offset) {
            m_lastError = QStringLiteral("The server did not resume %1 at byte %2").arg(m_url).arg(offset);
            m_inner.reset();
            return AVERROR(EIO);
        }
    }
    return 0;
}

std::optional<QString> NetworkReadStream::open()
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    if (connect(0) < 0) {
        return m_lastError;
    }
    uint8_t *mime = nullptr;
    if (ff.av_opt_get(m_inner.get(), "mime_type", AV_OPT_SEARCH_CHILDREN, &mime) >= 0 && mime) {
        const QByteArray type = QByteArray(reinterpret_cast<const char *>(mime)).trimmed().toLower();
        ff.av_free(mime);
        // An error page or a directory listing served in place of the audio.
        if (type.startsWith("text/") || type.contains("html") || type.contains("xml")) {
            return QStringLiteral("%1 is not audio (content type %2)").arg(m_url, QString::fromLatin1(type));
        }
    }
    const int64_t size = ff.avio_size(m_inner.get());
    // An unknown length, reported as a negative code, and a length of zero both become -1, which
    // read() and seek() take as no known end.
    m_size = size > 0 ? size : -1;
    m_seekable = (m_inner->seekable & AVIO_SEEKABLE_NORMAL) && m_size > 0;

    auto *buffer = static_cast<unsigned char *>(ff.av_malloc(ioBufferSize));
    if (!buffer) {
        return QStringLiteral("Out of memory");
    }
    m_io.reset(ff.avio_alloc_context(buffer, ioBufferSize, 0, this, &NetworkReadStream::readPacket, nullptr,
                                  &NetworkReadStream::seekStream));
    // Until the context exists, the buffer has no other owner and must be freed by hand.
    if (!m_io) {
        ff.av_free(buffer);
        return QStringLiteral("Out of memory");
    }
    // Applies a choice made before m_io existed.
    allowSeeking(m_seekAllowed);
    return std::nullopt;
}

void NetworkReadStream::allowSeeking(bool allow)
{
    m_seekAllowed = allow;
    if (m_io) {
        m_io->seekable = (allow && m_seekable) ? AVIO_SEEKABLE_NORMAL : 0;
    }
}

int NetworkReadStream::readPacket(void *opaque, uint8_t *buffer, int size)
{
    return static_cast<NetworkReadStream *>(opaque)->read(buffer, size);
}

int64_t NetworkReadStream::seekStream(void *opaque, int64_t offset, int whence)
{
    return static_cast<NetworkReadStream *>(opaque)->seek(offset, whence);
}

// The delay grows with the attempt: 500 ms gives 500, 1000, then 1500. Sleeping in short slices
// lets an abort end the wait within about 10 ms.
bool NetworkReadStream::waitBeforeRetry(int attempt) const
{
    QDeadlineTimer deadline(m_options.retryDelayMs * attempt);
    while (!deadline.hasExpired()) {
        if (m_abort.load()) {
            return false;
        }
        QThread::msleep(10);
    }
    return !m_abort.load();
}

int NetworkReadStream::read(uint8_t *buffer, int size)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    for (;;) {
        if (m_abort.load()) {
            return AVERROR_EXIT;
        }
        // Without a connection, as after a failed reconnect, this value leads into the retry path
        // below, so the failed reconnect uses up an attempt too.
        int ret = AVERROR(EIO);
        if (m_inner) {
            ret = ff.avio_read_partial(m_inner.get(), buffer, size);
            collectMetadata();
            if (ret > 0) {
                m_position += ret;
                m_bytesRead += ret;
                // Only a connection that carried a fair amount since the last break counts as healthy again,
                // so a server that always drops soon after the resume fails after the few retries.
                m_bytesSinceReconnect += ret;
                if (m_bytesSinceReconnect >= healthyConnectionBytes) {
                    m_failedAttempts = 0;
                }
                return ret;
            }
        }
        // An abort also makes the blocked read fail, and that must not be counted as a broken
        // connection.
        if (m_abort.load()) {
            return AVERROR_EXIT;
        }
        // With a size of 1000, an end at byte 1000 is the real end, while one at 600 is a break to
        // resume from. Without a known size, any end is accepted.
        const bool ended = ret == 0 || ret == AVERROR_EOF;
        if (ended && (m_size < 0 || m_position >= m_size)) {
            return AVERROR_EOF;
        }
        // A timeout is returned at once, without a reconnect.
        if (ret == AVERROR(ETIMEDOUT)) {
            m_lastError =
                QStringLiteral("No data from %1 within %2 ms").arg(m_url).arg(m_options.readTimeoutMs);
            return ret;
        }
        // The connection broke before the end: resume from the same byte a few times before giving up.
        if (m_failedAttempts >= m_options.maxRetries) {
            m_lastError = QStringLiteral("The connection to %1 broke at byte %2 (%3)")
                              .arg(m_url)
                              .arg(m_position)
                              .arg(ended ? QStringLiteral("premature end") : ffmpeg::errorText(ret));
            return ended ? AVERROR(EIO) : ret;
        }
        ++m_failedAttempts;
        ++m_reconnects;
        m_bytesSinceReconnect = 0;
        m_inner.reset();
        if (!waitBeforeRetry(m_failedAttempts)) {
            return AVERROR_EXIT;
        }
        // A stream without a length cannot be resumed at a byte; it is joined again where it is now.
        connect(m_seekable ? m_position : 0);
    }
}

int64_t NetworkReadStream::seek(int64_t offset, int whence)
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    // A question about the length; nothing moves.
    if (whence & AVSEEK_SIZE) {
        return m_size > 0 ? m_size : AVERROR(ENOSYS);
    }
    whence &= ~AVSEEK_FORCE;
    int64_t target = offset;
    if (whence == SEEK_CUR) {
        target = m_position + offset;
    } else if (whence == SEEK_END) {
        if (m_size < 0) {
            return AVERROR(ENOSYS);
        }
        target = m_size + offset;
    } else if (whence != SEEK_SET) {
        return AVERROR(EINVAL);
    }
    // Staying in place succeeds even where seeking is not possible or not allowed.
    if (target == m_position) {
        return target;
    }
    if (!m_seekable || !m_seekAllowed || target < 0 || target > m_size) {
        return AVERROR(ESPIPE);
    }
    // The open connection is tried first, then a new one at the target. If both fail, m_position
    // keeps its old value, so a later read() resumes from there.
    if (!m_inner || ff.avio_seek(m_inner.get(), target, SEEK_SET) < 0) {
        if (connect(target) < 0) {
            return AVERROR(EIO);
        }
    }
    m_position = target;
    return target;
}

// Hands out blocks oldest first, one per call, and nothing once the queue is empty.
std::optional<QByteArray> NetworkReadStream::takeMetadataBlock()
{
    if (m_metadata.empty()) {
        return std::nullopt;
    }
    QByteArray block = std::move(m_metadata.front());
    m_metadata.pop_front();
    return block;
}

void NetworkReadStream::collectMetadata()
{
    const FfmpegLibrary &ff = FfmpegLibrary::loaded();
    // One read of the http protocol never crosses a metadata block, so looking after each read sees every
    // block.
    uint8_t *text = nullptr;
    if (ff.av_opt_get(m_inner.get(), "icy_metadata_packet", AV_OPT_SEARCH_CHILDREN, &text) < 0 || !text) {
        return;
    }
    QByteArray block(reinterpret_cast<const char *>(text));
    ff.av_free(text);
    // Empty is what the clearing below leaves behind, so no new block has come since the last
    // read.
    if (block.isEmpty()) {
        return;
    }
    // Cleared so that the next block is seen as new even when it repeats the same text.
    ff.av_opt_set(m_inner.get(), "icy_metadata_packet", "", AV_OPT_SEARCH_CHILDREN);
    while (block.endsWith('\0')) {
        block.chop(1);
    }
    m_metadata.push_back(std::move(block));
}
