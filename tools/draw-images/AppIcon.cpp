/*
 * Paints the application icon onto the caller's painter from back to front: tile, highlight, book,
 * text lines, headphones, pads. The order matters because later shapes cover earlier ones.
 * Coordinates sit on a 256-unit grid scaled by `u`, and the raised parts go through
 * paint::fillWithShadow, which lays their shadow over what is already painted.
 */
#include "AppIcon.h"

#include "Paint.h"

#include <QLinearGradient>
#include <QRadialGradient>

void drawAppIcon(QPainter &p, const QSizeF &size)
{
    // One grid unit, taken from the shorter side: 256 gives 1, 128 gives 0.5. The grid starts at
    // the origin, so a non-square size leaves its spare room at the right or bottom.
    const qreal u = std::min(size.width(), size.height()) / 256;
    const QRectF tileRect(8 * u, 8 * u, 240 * u, 240 * u);
    QPainterPath tile;
    tile.addRoundedRect(tileRect, 52 * u, 52 * u);
    QLinearGradient sea(tileRect.topLeft(), tileRect.bottomRight());
    sea.setColorAt(0, QColor(24, 132, 138));
    sea.setColorAt(1, QColor(12, 58, 86));
    paint::fillWithShadow(p, tile, sea, 4 * u, {0, 3 * u}, QColor(0, 0, 0, 110));
    // A soft highlight at the top of the tile.
    p.save();
    // fillRect has square corners, so the clip keeps the glow inside the rounded tile. The restore
    // below lifts the clip before the book is drawn.
    p.setClipPath(tile);
    QRadialGradient glow(QPointF(128 * u, 20 * u), 170 * u);
    glow.setColorAt(0, QColor(255, 255, 255, 60));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(tileRect, glow);
    p.restore();

    const QColor paper(250, 247, 238);
    const QColor warm(246, 180, 76);

    // The open book: two pages curving up from a centre fold.
    QPainterPath leftPage;
    leftPage.moveTo(128 * u, 150 * u);
    leftPage.cubicTo(108 * u, 136 * u, 80 * u, 134 * u, 52 * u, 142 * u);
    leftPage.lineTo(52 * u, 204 * u);
    leftPage.cubicTo(80 * u, 196 * u, 108 * u, 198 * u, 128 * u, 212 * u);
    leftPage.closeSubpath();
    QPainterPath rightPage;
    rightPage.moveTo(128 * u, 150 * u);
    rightPage.cubicTo(148 * u, 136 * u, 176 * u, 134 * u, 204 * u, 142 * u);
    rightPage.lineTo(204 * u, 204 * u);
    rightPage.cubicTo(176 * u, 196 * u, 148 * u, 198 * u, 128 * u, 212 * u);
    rightPage.closeSubpath();
    QPainterPath book = leftPage.united(rightPage);
    paint::fillWithShadow(p, book, paper, 4 * u, {0, 3 * u}, QColor(0, 0, 0, 100));
    p.fillPath(paint::stroked(
                   [&] {
                       QPainterPath fold;
                       fold.moveTo(128 * u, 152 * u);
                       fold.lineTo(128 * u, 210 * u);
                       return fold;
                   }(),
                   3 * u),
               QColor(12, 58, 86, 120));
    // Text lines on the pages, following their curve.
    QPainterPath lines;
    // Rows start at y 160, 174 and 188. The right stroke mirrors the left about the fold at x =
    // 128, so paired x values add up to 256, as 66 and 190 do.
    for (int i = 0; i < 3; ++i) {
        const qreal dy = i * 14 * u;
        QPainterPath l;
        l.moveTo(66 * u, 160 * u + dy);
        l.cubicTo(84 * u, 155 * u + dy, 102 * u, 156 * u + dy, 116 * u, 163 * u + dy);
        QPainterPath r;
        r.moveTo(190 * u, 160 * u + dy);
        r.cubicTo(172 * u, 155 * u + dy, 154 * u, 156 * u + dy, 140 * u, 163 * u + dy);
        lines = lines.united(paint::stroked(l, 4 * u, Qt::RoundCap));
        lines = lines.united(paint::stroked(r, 4 * u, Qt::RoundCap));
    }
    p.fillPath(lines, QColor(24, 132, 138, 110));

    // Headphones arching over the book.
    QPainterPath band;
    const QRectF bandBox(54 * u, 40 * u, 148 * u, 150 * u);
    band.arcMoveTo(bandBox, 180);
    // Positive angles run counter-clockwise, so sweeping -180 from the left end passes over the
    // top and ends at (202, 115). The right leg continues from there; the left leg needs its own
    // subpath.
    band.arcTo(bandBox, 180, -180);
    band.lineTo(202 * u, 124 * u);
    band.moveTo(54 * u, 124 * u);
    band.lineTo(54 * u, 115 * u);
    QPainterPath phones = paint::stroked(band, 14 * u, Qt::FlatCap);
    // Each cup spans y 96 to 154 and so hides the flat band ends at y 124.
    for (qreal x : {54 * u, 202 * u}) {
        QPainterPath cup;
        cup.addRoundedRect(QRectF(x - 17 * u, 96 * u, 34 * u, 58 * u), 15 * u, 15 * u);
        phones = phones.united(cup);
    }
    paint::fillWithShadow(p, phones.simplified(), warm, 4 * u, {0, 3 * u}, QColor(0, 0, 0, 110));
    // Inner pads, a shade darker.
    for (qreal x : {54 * u, 202 * u}) {
        QPainterPath pad;
        pad.addRoundedRect(QRectF(x - 8 * u, 106 * u, 16 * u, 38 * u), 7 * u, 7 * u);
        p.fillPath(pad, warm.darker(125));
    }
}
