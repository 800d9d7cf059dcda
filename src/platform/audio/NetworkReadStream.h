#pragma once

#include "FfmpegTypes.h"

#include <QString>
#include <atomic>
#include <deque>
#include <memory>
#include <optional>

// A byte source over HTTP for the demuxer: FFmpeg's own http protocol (limited to network protocols) behind a
// custom I/O context, so that a dropped connection can be resumed with a range request from where it broke
// and a read that gets no data for the read time-out fails instead of hanging. Used on the decode thread
// only.
class NetworkReadStream
{
public:
    struct Options
    {
        int readTimeoutMs = 10000;
        int maxRetries = 3;
        int retryDelayMs = 250;
        // Credentials for a server that asks for them (Basic or Digest): given to FFmpeg in the URL it opens,
        // never in the URL that messages show.
        QString user;
        QString password;
        // Set when the server refused the request for want of (the right) credentials, so that the owner can
        // ask the user and try again; shared since the options are copied on to the decode thread.
        std::shared_ptr<std::atomic<bool>> refused;
    };

    NetworkReadStream(const QString &url, const Options &options, const std::atomic<bool> &abort);
    ~NetworkReadStream();
    NetworkReadStream(const NetworkReadStream &) = delete;
    NetworkReadStream &operator=(const NetworkReadStream &) = delete;

    // Connects; an error text when the server cannot be reached, answers with an HTTP error, or sends text.
    std::optional<QString> open();

    // The context to hand to the demuxer (owned here).
    AVIOContext *ioContext() const { return m_io.get(); }

    // Total length in bytes, or -1 for a stream without a length (such as a radio stream).
    qint64 size() const { return m_size; }
    bool isSeekable() const { return m_seekable; }
    qint64 bytesRead() const { return m_bytesRead; }
    int reconnects() const { return m_reconnects; }
    QString lastError() const { return m_lastError; }

    // Lets the demuxer seek or not; off while the header is read, so that probing does not jump to the end of
    // the stream for trailing tags and cost a second request before the first audio.
    void allowSeeking(bool allow);

    // The oldest ICY metadata block not taken yet, if any (raw bytes, trailing padding removed).
    std::optional<QByteArray> takeMetadataBlock();

private:
    static int readPacket(void *opaque, uint8_t *buffer, int size);
    static int64_t seekStream(void *opaque, int64_t offset, int whence);
    static int interrupted(void *opaque);

    int read(uint8_t *buffer, int size);
    int64_t seek(int64_t offset, int whence);
    int connect(qint64 offset);
    bool waitBeforeRetry(int attempt) const;
    void collectMetadata();

    QString m_url;
    Options m_options;
    const std::atomic<bool> &m_abort;
    ffmpeg::IoContext m_inner;
    ffmpeg::CustomIoContext m_io;
    qint64 m_position = 0;
    qint64 m_size = -1;
    qint64 m_bytesRead = 0;
    bool m_seekable = false;
    bool m_seekAllowed = true;
    qint64 m_bytesSinceReconnect = 0;
    int m_failedAttempts = 0;
    int m_reconnects = 0;
    QString m_lastError;
    std::deque<QByteArray> m_metadata;
};
