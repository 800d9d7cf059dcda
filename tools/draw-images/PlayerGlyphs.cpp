#include "PlayerGlyphs.h"

#include "Paint.h"

#include <QConicalGradient>
#include <QRadialGradient>

namespace player {

namespace {

const QColor glyphColor(255, 255, 255, 245);

struct Frame
{
    QPointF centre;
    qreal radius; // of the ring's centre line
    qreal ringWidth;
    qreal unit; // 1/100 of the button's width, for glyph geometry
};

Frame frameFor(const QSizeF &size)
{
    const qreal side = std::min(size.width(), size.height());
    const qreal ringWidth = side * 0.05;
    // Leave room at the rim for the shadow below the ring.
    return {QPointF(size.width() / 2, size.height() / 2), side / 2 - ringWidth / 2 - side * 0.045, ringWidth,
            side / 100};
}

void drawDisc(QPainter &p, const Frame &f, bool withRing)
{
    QRadialGradient fill(f.centre - QPointF(0, f.radius * 0.5), f.radius * 1.6);
    fill.setColorAt(0, QColor(64, 64, 68, 190));
    fill.setColorAt(1, QColor(8, 8, 10, 215));
    p.fillPath(paint::circle(f.centre, f.radius), fill);
    if (withRing)
        paint::fillWithShadow(p, paint::ring(f.centre, f.radius, f.ringWidth), glyphColor, f.unit * 2.2,
                              {0, f.unit * 1.2});
}

void drawButton(QPainter &p, const QSizeF &size, const QPainterPath &glyph)
{
    const Frame f = frameFor(size);
    drawDisc(p, f, true);
    paint::fillWithShadow(p, glyph, glyphColor, f.unit * 2.2, {0, f.unit * 1.2});
}

QPainterPath roundedRect(const QRectF &r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    return path;
}

} // namespace

void drawPlay(QPainter &p, const QSizeF &size)
{
    const Frame f = frameFor(size);
    const qreal u = f.unit;
    // The triangle's centroid sits right of its box centre; shift it so it looks centred in the ring.
    const QPointF c = f.centre + QPointF(u * 3.5, 0);
    const QPolygonF triangle{c + QPointF(-u * 14, -u * 18), c + QPointF(u * 17, 0),
                             c + QPointF(-u * 14, u * 18)};
    drawButton(p, size, paint::roundedPolygon(triangle, u * 3));
}

void drawPause(QPainter &p, const QSizeF &size)
{
    const Frame f = frameFor(size);
    const qreal u = f.unit;
    QPainterPath bars =
        roundedRect(QRectF(f.centre + QPointF(-u * 14, -u * 17), QSizeF(u * 10, u * 34)), u * 2.5);
    bars =
        bars.united(roundedRect(QRectF(f.centre + QPointF(u * 4, -u * 17), QSizeF(u * 10, u * 34)), u * 2.5));
    drawButton(p, size, bars);
}

void drawStop(QPainter &p, const QSizeF &size)
{
    const Frame f = frameFor(size);
    const qreal u = f.unit;
    drawButton(p, size,
               roundedRect(QRectF(f.centre - QPointF(u * 15, u * 15), QSizeF(u * 30, u * 30)), u * 4));
}

void drawLoading(QPainter &p, const QSizeF &size)
{
    const Frame f = frameFor(size);
    const qreal u = f.unit;
    drawDisc(p, f, false);
    p.fillPath(paint::ring(f.centre, f.radius, f.ringWidth), QColor(255, 255, 255, 55));

    // A comet-like arc: bright head at the top, fading over 300 degrees behind it. The player turns the image
    // clockwise, so the tail trails counter-clockwise from the head.
    const qreal headAngle = 90;
    const qreal sweep = 300;
    const QRectF arcBox(f.centre - QPointF(f.radius, f.radius), QSizeF(2 * f.radius, 2 * f.radius));
    QPainterPath arc;
    arc.arcMoveTo(arcBox, headAngle);
    arc.arcTo(arcBox, headAngle, sweep);
    const QPainterPath band = paint::stroked(arc, f.ringWidth * 1.5, Qt::RoundCap);
    // Start the gradient a little clockwise of the head so its round cap is opaque too.
    const qreal lead = 10;
    QConicalGradient fade(f.centre, headAngle - lead);
    fade.setColorAt(0, glyphColor);
    fade.setColorAt(lead / 360, glyphColor);
    fade.setColorAt((lead + sweep * 0.35) / 360, QColor(255, 255, 255, 190));
    fade.setColorAt((lead + sweep) / 360, QColor(255, 255, 255, 0));
    fade.setColorAt(1, QColor(255, 255, 255, 0));
    paint::shadow(p, band, u * 2.2, {0, u * 1.2}, QColor(0, 0, 0, 90));
    p.fillPath(band, fade);

    // Three dots in the middle, evenly spaced round the centre so they stay balanced while turning.
    QPainterPath dots;
    for (int i = 0; i < 3; ++i) {
        QTransform turn;
        turn.translate(f.centre.x(), f.centre.y());
        turn.rotate(i * 120 - 90);
        dots = dots.united(paint::circle(turn.map(QPointF(u * 11, 0)), u * 4.2));
    }
    paint::fillWithShadow(p, dots, QColor(255, 255, 255, 200), u * 2.2, {0, u * 1.2});
}

void drawReadLyrics(QPainter &p, const QSizeF &size)
{
    const Frame f = frameFor(size);
    const qreal u = f.unit;
    const QPointF c = f.centre;
    // Lines of text, the lower two shorter to leave room for a note.
    QPainterPath glyph;
    const qreal widths[] = {40, 40, 22, 22};
    for (int i = 0; i < 4; ++i) {
        QPainterPath line;
        const qreal y = c.y() - u * 15 + i * u * 10;
        line.moveTo(c.x() - u * 20, y);
        line.lineTo(c.x() - u * 20 + u * widths[i], y);
        glyph = glyph.united(paint::stroked(line, u * 4.5));
    }
    QPainterPath head;
    head.addEllipse(c + QPointF(u * 11, u * 15.5), u * 5.5, u * 4.6);
    glyph = glyph.united(head);
    QPainterPath stem;
    stem.moveTo(c + QPointF(u * 15.2, u * 15));
    stem.lineTo(c + QPointF(u * 15.2, u * 1));
    stem.cubicTo(c + QPointF(u * 17, u * 5), c + QPointF(u * 23, u * 5), c + QPointF(u * 21.5, u * 11));
    glyph = glyph.united(paint::stroked(stem, u * 3.4));
    drawButton(p, size, glyph.simplified());
}

void drawWatch(QPainter &p, const QSizeF &size)
{
    const Frame f = frameFor(size);
    const qreal u = f.unit;
    const QPointF c = f.centre;
    const QRectF frameRect(c - QPointF(u * 21, u * 16), QSizeF(u * 42, u * 32));
    QPainterPath outline;
    outline.addRoundedRect(frameRect, u * 4, u * 4);
    QPainterPath glyph = paint::stroked(outline, u * 4.5);
    // Hills and a sun inside the frame: the cover picture.
    const QPolygonF hills{QPointF(frameRect.left() + u * 5, frameRect.bottom() - u * 5),
                          QPointF(c.x() - u * 7, c.y() - u * 3), QPointF(c.x() + u * 2, c.y() + u * 6),
                          QPointF(c.x() + u * 8, c.y() + u * 1),
                          QPointF(frameRect.right() - u * 5, frameRect.bottom() - u * 5)};
    glyph = glyph.united(paint::roundedPolygon(hills, u * 1.2));
    glyph = glyph.united(paint::circle(c + QPointF(u * 9, -u * 7), u * 4));
    drawButton(p, size, glyph.simplified());
}

} // namespace player
