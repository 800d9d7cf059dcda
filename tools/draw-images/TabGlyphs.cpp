#include "TabGlyphs.h"

#include "Paint.h"

#include <QTransform>

#include <cmath>
#include <numbers>

namespace tabs {

namespace {

// A mid grey reads on both a dark and a light bar when shown as it is.
const QColor tabColor(140, 140, 140);

// Glyphs are designed on a 30-unit square; `u` scales them to the image.
qreal unitOf(const QSizeF &size)
{
    return std::min(size.width(), size.height()) / 30;
}

QPainterPath line(QPointF a, QPointF b)
{
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(b);
    return path;
}

} // namespace

void drawOnline(QPainter &p, const QSizeF &size)
{
    const qreal u = unitOf(size);
    const QPointF c(15 * u, 15 * u);
    const qreal r = 12 * u;
    const qreal w = 2 * u;
    QPainterPath globe = paint::ring(c, r, w);
    QPainterPath meridians;
    meridians.addEllipse(c, r * 0.45, r);
    meridians.moveTo(c - QPointF(0, r));
    meridians.lineTo(c + QPointF(0, r));
    QPainterPath grid = paint::stroked(meridians, 1.6 * u, Qt::FlatCap);
    grid = grid.united(paint::stroked(line(c - QPointF(r, 0), c + QPointF(r, 0)), 1.6 * u, Qt::FlatCap));
    // Parallels follow the sphere's width at their height.
    for (qreal dy : {-r * 0.52, r * 0.52}) {
        const qreal half = std::sqrt(r * r - dy * dy);
        grid = grid.united(
            paint::stroked(line(c + QPointF(-half, dy), c + QPointF(half, dy)), 1.6 * u, Qt::FlatCap));
    }
    QPainterPath inside;
    inside.addEllipse(c, r - w / 2, r - w / 2);
    p.fillPath(globe.united(grid.intersected(inside)), tabColor);
}

void drawLibrary(QPainter &p, const QSizeF &size)
{
    const qreal u = unitOf(size);
    QPainterPath shape;
    // Three upright spines of different heights and a fourth leaning on them.
    const struct
    {
        qreal x, width, top;
    } books[] = {{3, 5, 5}, {9, 4, 8}, {14, 5.5, 6}};
    for (const auto &b : books) {
        QPainterPath spine;
        spine.addRoundedRect(QRectF(b.x * u, b.top * u, b.width * u, (25 - b.top) * u), 1 * u, 1 * u);
        // Two bands across each spine, cut out so the books read as books.
        QPainterPath bands;
        bands.addRect(QRectF(b.x * u, (b.top + 3) * u, b.width * u, 1.2 * u));
        bands.addRect(QRectF(b.x * u, 20 * u, b.width * u, 1.2 * u));
        shape = shape.united(spine.subtracted(bands));
    }
    QPainterPath leaning;
    leaning.addRoundedRect(QRectF(-2.5 * u, -19 * u, 5 * u, 19 * u), 1 * u, 1 * u);
    QTransform tilt;
    tilt.translate(23.2 * u, 25 * u);
    tilt.rotate(16);
    shape = shape.united(tilt.map(leaning));
    // The shelf.
    shape.addRoundedRect(QRectF(1.5 * u, 25.5 * u, 27 * u, 2.5 * u), 1 * u, 1 * u);
    p.fillPath(shape.simplified(), tabColor);
}

void drawDownload(QPainter &p, const QSizeF &size)
{
    const qreal u = unitOf(size);
    const QPolygonF arrow{{15 * u, 20 * u}, {7.5 * u, 12 * u}, {12 * u, 12 * u},  {12 * u, 3 * u},
                          {18 * u, 3 * u},  {18 * u, 12 * u},  {22.5 * u, 12 * u}};
    QPainterPath shape = paint::roundedPolygon(arrow, 0.8 * u);
    QPainterPath trayPath;
    trayPath.moveTo(4 * u, 18 * u);
    trayPath.lineTo(4 * u, 26 * u);
    trayPath.lineTo(26 * u, 26 * u);
    trayPath.lineTo(26 * u, 18 * u);
    shape = shape.united(paint::stroked(trayPath, 2.6 * u, Qt::RoundCap, Qt::RoundJoin));
    p.fillPath(shape.simplified(), tabColor);
}

void drawPlaylist(QPainter &p, const QSizeF &size)
{
    const qreal u = unitOf(size);
    QPainterPath shape;
    const qreal lengths[] = {22, 22, 12, 12};
    for (int i = 0; i < 4; ++i) {
        const qreal y = (5 + i * 6) * u;
        shape =
            shape.united(paint::stroked(line({3 * u, y}, {(3 + lengths[i]) * u, y}), 2.4 * u, Qt::RoundCap));
    }
    // A note beside the two short lines.
    QPainterPath head;
    head.addEllipse(QPointF(20.5 * u, 24.5 * u), 3.2 * u, 2.6 * u);
    shape = shape.united(head);
    QPainterPath stem;
    stem.moveTo(23.2 * u, 24 * u);
    stem.lineTo(23.2 * u, 13 * u);
    stem.cubicTo(24 * u, 16 * u, 28.5 * u, 16 * u, 27.5 * u, 20.5 * u);
    shape = shape.united(paint::stroked(stem, 1.8 * u, Qt::RoundCap));
    p.fillPath(shape.simplified(), tabColor);
}

void drawSetting(QPainter &p, const QSizeF &size)
{
    const qreal u = unitOf(size);
    const QPointF c(15 * u, 15 * u);
    const int teeth = 8;
    const qreal outer = 13 * u;
    const qreal root = 10 * u;
    // Each tooth spans a share of its pitch at the rim and a wider share at the root, so it tapers.
    const qreal pitch = 2 * std::numbers::pi / teeth;
    QPolygonF gear;
    for (int i = 0; i < teeth; ++i) {
        const qreal a = i * pitch;
        auto at = [&](qreal angle, qreal radius) {
            return c + QPointF(std::cos(angle) * radius, std::sin(angle) * radius);
        };
        gear << at(a - pitch * 0.30, root) << at(a - pitch * 0.18, outer) << at(a + pitch * 0.18, outer)
             << at(a + pitch * 0.30, root);
    }
    QPainterPath shape = paint::roundedPolygon(gear, 0.7 * u);
    shape = shape.subtracted(paint::circle(c, 4.5 * u));
    p.fillPath(shape, tabColor);
}

} // namespace tabs
