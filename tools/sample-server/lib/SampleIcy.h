#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// ICY metadata blocks: a length byte counting 16-byte units, then the text padded with NUL bytes. The title
// changes every segmentBytes of audio ("Title", then "Title (part 2)", ...); in between a block is the single
// byte 0, meaning "unchanged". A fault replaces the well-formed text by one a client must survive.
class SampleIcy
{
public:
    enum class Fault
    {
        None,
        LargestLength, // every block has length byte 255 (4080 bytes of text and padding)
        Equals,        // the title holds "="
        Semicolon,     // the title holds ";"
        Quotes,        // artist and title hold single and double quotes
        NotUtf8,       // the title holds bytes that are not UTF-8
    };

    static constexpr int maxTextBytes = 255 * 16;

    static std::optional<Fault> faultFromName(const QString &name);

    SampleIcy(const QString &artist, const QString &title, const QString &album, const QString &streamUrl,
              Fault fault, qint64 segmentBytes);

    // The block that follows the audio byte before filePosition. previousPosition is where the block before
    // it in the same reply stood, or -1 for the first block of the reply (which always carries the text).
    QByteArray block(qint64 filePosition, qint64 previousPosition) const;

    // The metadata text for the given 0-based part of the file.
    QByteArray text(qint64 part) const;

private:
    QString m_artist;
    QString m_title;
    QString m_album;
    QString m_streamUrl;
    Fault m_fault;
    qint64 m_segmentBytes;
};
