/*
 * Finds or makes a book's cover and encodes it. choose() tries image files in the folder, then the
 * embedded picture; when neither decodes it returns a null image marked Drawn, and the caller must
 * use drawn() in place of fitted(), as readBook() does. Both give a square image, which png() and
 * jpeg() encode in memory so that the bytes can be compared with an existing file before writing.
 */
#include "CoverArt.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QFont>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace CoverArt {

namespace {

// The order is the preference: a readable "cover" image beats any "folder" one.
const QStringList coverNames{QStringLiteral("cover"), QStringLiteral("folder"), QStringLiteral("front")};
// Compared with a lowered suffix, so entries must be lower case; their order has no effect.
const QStringList imageExtensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                  QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("gif")};

// Takes the reader by reference so that the caller can still ask it for the error when the image
// is null.
QImage decode(QImageReader &reader)
{
    reader.setAutoTransform(true);
    QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_RGB32);
}

// Fits the text into the rectangle at the largest size from `start` down that lets it wrap without clipping.
void drawFitted(QPainter &painter, const QRectF &box, const QString &text, int start, int weight)
{
    QFont font = painter.font();
    font.setWeight(QFont::Weight(weight));
    int pixels = start;
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    // Sizes of 8 and below are not measured: from 20 the loop tries 20, 18 and so on to 10, then
    // leaves 8.
    for (; pixels > 8; pixels -= 2) {
        font.setPixelSize(pixels);
        painter.setFont(font);
        const QRectF needed = painter.boundingRect(box, flags, text);
        if (needed.width() <= box.width() && needed.height() <= box.height())
            break;
    }
    // Needed when no tried size fitted, as the painter then still has the last one that was too
    // large.
    font.setPixelSize(pixels);
    painter.setFont(font);
    painter.drawText(box, flags, text);
}

} // namespace

Cover choose(const QDir &folder, const QByteArray &embedded, const Report &skipped)
{
    const QStringList entries = folder.entryList(QDir::Files, QDir::Name);
    for (const QString &name : coverNames) {
        for (const QString &entry : entries) {
            const QFileInfo info(entry);
            if (info.completeBaseName().compare(name, Qt::CaseInsensitive) != 0 ||
                !imageExtensions.contains(info.suffix().toLower()))
                continue;
            QImageReader reader(folder.filePath(entry));
            const QImage image = decode(reader);
            if (!image.isNull())
                return {image, Source::File};
            skipped(folder.filePath(entry), QStringLiteral("not an image it can read (%1)").arg(reader.errorString()));
        }
    }
    if (!embedded.isEmpty()) {
        // The buffer must outlive the reader, which reads from it during decode().
        QBuffer buffer;
        buffer.setData(embedded);
        QImageReader reader(&buffer);
        const QImage image = decode(reader);
        if (!image.isNull())
            return {image, Source::Embedded};
    }
    return {QImage(), Source::Drawn};
}

QImage fitted(const QImage &image, int side)
{
    QImage square(side, side, QImage::Format_RGB32);
    square.fill(QColor(24, 24, 28));
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&square);
    // Centres the picture: 600 by 300 at side 200 scales to 200 by 100 and is drawn at (0, 50),
    // with the background above and below.
    painter.drawImage((side - scaled.width()) / 2, (side - scaled.height()) / 2, scaled);
    return square;
}

QImage drawn(const QString &bookName, const QString &author, int side)
{
    // A colour of its own for each name, the same on every run.
    const QByteArray digest = QCryptographicHash::hash(bookName.toUtf8(), QCryptographicHash::Sha1);
    // The first two digest bytes make a number up to 65535, reduced to a hue: 2 and 0 give 512, so
    // 152. Without the casts a signed char could make it negative.
    const int hue = (quint8(digest.at(0)) << 8 | quint8(digest.at(1))) % 360;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(QColor::fromHsv(hue, 110, 120));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // At side 200 the margin is 20, the title has the height from 20 to 120 and the author from
    // 130 to 180, so the two texts have separate boxes.
    const qreal margin = side * 0.1;
    painter.setPen(QColor(255, 255, 255, 90));
    painter.drawRect(QRectF(margin / 2, margin / 2, side - margin, side - margin));
    painter.setPen(Qt::white);
    drawFitted(painter, QRectF(margin, margin, side - 2 * margin, side * 0.6 - margin), bookName, side / 8,
               QFont::Bold);
    if (!author.isEmpty())
        drawFitted(painter, QRectF(margin, side * 0.65, side - 2 * margin, side * 0.25), author, side / 14,
                   QFont::Normal);
    painter.end();
    return image;
}

namespace {

QByteArray encoded(const QImage &image, const char *format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

} // namespace

QByteArray png(const QImage &image)
{
    // Qt maps quality 80 to zlib level 1: most of the time of the default level for a few per cent in size.
    return encoded(image, "PNG", 80);
}

// Quality here trades detail for size, whereas PNG keeps every pixel at any setting.
QByteArray jpeg(const QImage &image)
{
    return encoded(image, "JPEG", 90);
}

} // namespace CoverArt
