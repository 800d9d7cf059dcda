#pragma once

#include <QByteArray>
#include <QDir>
#include <QImage>
#include <QString>
#include <functional>

// A book's cover, from an image file in its folder, else the first track's embedded picture, else drawn.
namespace CoverArt {

// Twice the sides the screens show the small (90 points) and large (180 points) covers at, for dense screens.
inline constexpr int smallSide = 180;
inline constexpr int largeSide = 360;

enum class Source
{
    File,
    Embedded,
    Drawn
};

struct Cover
{
    QImage image; // as found, any size; null for a cover to be drawn
    Source source = Source::Drawn;
};

// cover.*, folder.* or front.* in the folder (in that order, any case, an image extension), decoded, else the
// embedded picture, else a cover to draw. Files that do not decode are reported and passed over.
using Report = std::function<void(const QString &path, const QString &reason)>;
Cover choose(const QDir &folder, const QByteArray &embedded, const Report &skipped);

// The image scaled to fit a square of `side` pixels, centred on a dark ground.
QImage fitted(const QImage &image, int side);

// A plain cover with the book's name and author, in a colour that follows from the name.
QImage drawn(const QString &bookName, const QString &author, int side);

// PNG bytes of an image at zlib's fast level (for the small covers, which stay sharp and small that way); the
// same image gives the same bytes.
QByteArray png(const QImage &image);
// JPEG bytes of an image (for the large covers: several times quicker to make than a PNG of that size, and
// smaller); the same image gives the same bytes.
QByteArray jpeg(const QImage &image);

} // namespace CoverArt
