/*
 * Builds the metadata blocks that are interleaved with audio. The block method works out from file
 * positions whether the title part has changed, and wraps what text returns in a length byte and
 * padding. Objects hold no progress of their own, so the caller passes in the previous position.
 */
#include "SampleIcy.h"

std::optional<SampleIcy::Fault> SampleIcy::faultFromName(const QString &name)
{
    // No name means no fault, while an unknown name gives nullopt.
    if (name.isEmpty())
        return Fault::None;
    if (name == QLatin1String("maxlen"))
        return Fault::LargestLength;
    if (name == QLatin1String("equals"))
        return Fault::Equals;
    if (name == QLatin1String("semicolon"))
        return Fault::Semicolon;
    if (name == QLatin1String("quotes"))
        return Fault::Quotes;
    if (name == QLatin1String("binary"))
        return Fault::NotUtf8;
    return std::nullopt;
}

// The minimum of 1 keeps block from dividing by zero.
SampleIcy::SampleIcy(const QString &artist, const QString &title, const QString &album,
                     const QString &streamUrl, Fault fault, qint64 segmentBytes)
    : m_artist(artist), m_title(title), m_album(album), m_streamUrl(streamUrl), m_fault(fault),
      m_segmentBytes(qMax<qint64>(1, segmentBytes))
{
}

QByteArray SampleIcy::text(qint64 part) const
{
    QByteArray artist = m_artist.toUtf8();
    QByteArray title = m_title.toUtf8();
    if (part > 0)
        title += " (part " + QByteArray::number(part + 1) + ")";
    switch (m_fault) {
    case Fault::Equals:
        title += " a=b";
        break;
    case Fault::Semicolon:
        title += "; and more";
        break;
    case Fault::Quotes:
        artist = "O'Neill \"Ned\"";
        title += " \"quoted\" 'single'";
        break;
    case Fault::NotUtf8:
        // FF and FE never occur in UTF-8, and C3 lacks its continuation byte.
        title += " \xFF\xFE \xC3 end";
        break;
    case Fault::None:
    case Fault::LargestLength:
        break;
    }
    return "StreamTitle='" + artist + " - " + title + " - " + m_album.toUtf8() + "';StreamUrl='" +
           m_streamUrl.toUtf8() + "';";
}

QByteArray SampleIcy::block(qint64 filePosition, qint64 previousPosition) const
{
    // With segments of 1000 bytes, position 1000 is still part 0 and 1001 is part 1.
    const qint64 part = qMax<qint64>(0, filePosition - 1) / m_segmentBytes;
    const bool changed =
        previousPosition < 0 || qMax<qint64>(0, previousPosition - 1) / m_segmentBytes != part;
    if (!changed && m_fault != Fault::LargestLength)
        return QByteArray(1, '\0');

    QByteArray body = text(part).left(maxTextBytes);
    // Rounds up: 50 bytes give 4 units, so 14 NULs are added.
    const int units = m_fault == Fault::LargestLength ? 255 : int((body.size() + 15) / 16);
    body.append(QByteArray(units * 16 - body.size(), '\0'));
    return char(units) + body;
}
