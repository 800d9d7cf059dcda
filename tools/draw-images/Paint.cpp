/*
 * Builds shapes and paints soft shadows for the drawing code. A shadow is made by drawing the path
 * in black on a transparent image as large as the device, blurring only its alpha, recolouring it
 * and placing it back pixel for pixel. The shape helpers return fillable paths and paint nothing,
 * so callers can unite them before filling.
 */
#include "Paint.h"

#include <QImage>
#include <QPainterPathStroker>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace paint {

namespace {

// One horizontal or vertical pass of a box blur over a single channel.
void boxBlurPass(std::vector<float> &values, int width, int height, int radius, bool horizontal)
{
    const int length = horizontal ? width : height;
    const int lines = horizontal ? height : width;
    // The pass writes its results back into `values`, but the running sum still has to subtract
    // original samples, so each line is copied first.
    std::vector<float> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float & {
            return horizontal ? values[size_t(l) * width + i] : values[size_t(i) * width + l];
        };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        float sum = 0;
        // Start with the window centred on sample 0. Samples outside the line count as zero while
        // the divisor stays the same. With radius 1, {0, 255, 0} becomes {85, 85, 85}.
        for (int i = -radius; i <= radius; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0.f;
        const float scale = 1.f / float(2 * radius + 1);
        for (int i = 0; i < length; ++i) {
            at(i) = sum * scale;
            const int leaving = i - radius;
            const int entering = i + radius + 1;
            if (leaving >= 0)
                sum -= line[leaving];
            if (entering < length)
                sum += line[entering];
        }
    }
}

// Three box passes each way come close to a Gaussian of the same spread.
void blurAlpha(QImage &image, qreal radius, const QColor &color)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<float> alpha(size_t(w) * h);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * w + x] = float(qAlpha(row[x]));
    }
    // Each pass gets a share of the requested radius: 4 / 1.732 = 2.31 rounds to 2, a window of 5
    // pixels. The minimum of 1 means that even a zero radius softens the edge slightly.
    const int box = std::max(1, int(std::lround(radius / std::sqrt(3.0))));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(alpha, w, h, box, true);
        boxBlurPass(alpha, w, h, box, false);
    }
    for (int y = 0; y < h; ++y) {
        QRgb *row = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int a = std::clamp(int(std::lround(alpha[size_t(y) * w + x] * color.alphaF())), 0, 255);
            // The image format stores premultiplied colour, so the channels must be scaled by the
            // new alpha. The black used to draw the mask is discarded here.
            row[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), a));
        }
    }
}

} // namespace

void shadow(QPainter &p, const QPainterPath &path, qreal blur, QPointF offset, const QColor &color)
{
    QPaintDevice *device = p.device();
    QImage layer(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before blurAlpha touches the image's pixels.
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        // The offset is applied before the painter's own transform, so it is in logical units: at
        // scale 2, an offset of 3 moves the shadow 6 pixels.
        lp.setTransform(QTransform::fromTranslate(offset.x(), offset.y()) * p.transform());
        lp.fillPath(path, Qt::black);
    }
    // The determinant is the area factor, so its root is the length factor: scale 2 gives 4, then
    // 2.
    const qreal scale = std::sqrt(std::abs(p.transform().determinant()));
    blurAlpha(layer, blur * scale, color);
    p.save();
    // The layer is already in device pixels; keeping the transform would scale it a second time.
    p.resetTransform();
    p.drawImage(0, 0, layer);
    p.restore();
}

void fillWithShadow(QPainter &p, const QPainterPath &path, const QBrush &brush, qreal blur, QPointF offset,
                    const QColor &shadowColor)
{
    shadow(p, path, blur, offset, shadowColor);
    p.fillPath(path, brush);
}

QPainterPath stroked(const QPainterPath &path, qreal width, Qt::PenCapStyle cap, Qt::PenJoinStyle join)
{
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(join);
    return stroker.createStroke(path).simplified();
}

QPainterPath roundedPolygon(const QPolygonF &polygon, qreal radius)
{
    // Shrink the outline by the radius (each corner moves along its inward bisector), then grow it back with
    // a round pen: convex corners come back round, concave ones stay sharp.
    const int n = polygon.size();
    // Twice the polygon's area, with a sign that depends on the winding. Only the sign is used, so
    // points may be listed in either direction.
    qreal signedArea = 0;
    for (int i = 0; i < n; ++i) {
        const QPointF a = polygon[i];
        const QPointF b = polygon[(i + 1) % n];
        signedArea += a.x() * b.y() - b.x() * a.y();
    }
    QPolygonF inner;
    for (int i = 0; i < n; ++i) {
        const QPointF prev = polygon[(i + n - 1) % n];
        const QPointF cur = polygon[i];
        const QPointF next = polygon[(i + 1) % n];
        // Divides by the length, so neighbouring points must differ and no corner may be perfectly
        // straight, where a + b would be zero.
        auto unit = [](QPointF v) { return v / std::hypot(v.x(), v.y()); };
        const QPointF a = unit(prev - cur);
        const QPointF b = unit(next - cur);
        const qreal cosAngle = a.x() * b.x() + a.y() * b.y();
        // Rounding can push the cosine just past 1 or -1, where acos gives NaN, hence the clamp.
        const qreal halfAngle = std::acos(std::clamp(cosAngle, -1.0, 1.0)) / 2;
        // Turning the same way as the whole outline means a convex corner, whose inside lies along a + b.
        const qreal turn =
            (cur.x() - prev.x()) * (next.y() - cur.y()) - (cur.y() - prev.y()) * (next.x() - cur.x());
        const qreal inward = (turn * signedArea >= 0) ? 1.0 : -1.0;
        // Dividing by the sine puts the new corner exactly `radius` from both edges: a right angle
        // with radius 3 moves 3 / 0.707 = 4.24 along the bisector.
        inner << cur + unit(a + b) * (inward * radius / std::sin(halfAngle));
    }
    QPainterPath core;
    core.addPolygon(inner);
    core.closeSubpath();
    // A pen of twice the radius reaches `radius` beyond the core, back to the original edges.
    return core.united(stroked(core, 2 * radius, Qt::RoundCap, Qt::RoundJoin)).simplified();
}

QPainterPath circle(QPointF centre, qreal radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath ring(QPointF centre, qreal radius, qreal width)
{
    QPainterPath path;
    path.addEllipse(centre, radius + width / 2, radius + width / 2);
    path.addEllipse(centre, radius - width / 2, radius - width / 2);
    // Odd-even filling leaves the inner ellipse as a hole. `radius` is the middle of the ring:
    // radius 10 and width 2 fill from 9 to 11.
    path.setFillRule(Qt::OddEvenFill);
    return path;
}

} // namespace paint
