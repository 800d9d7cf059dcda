#pragma once

#include <QBrush>
#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>

// Shared drawing helpers. Every drawing function works in logical units (the image's size at scale 1); the
// painter's transform carries the scale, so one function draws both the plain and the @2x file.
namespace paint {

// A soft shadow of `path`, blurred by `blur` logical units and moved by `offset`, drawn under what comes
// next.
void shadow(QPainter &p, const QPainterPath &path, qreal blur, QPointF offset, const QColor &color);

// Fills `path` with `brush` over its own soft shadow.
void fillWithShadow(QPainter &p, const QPainterPath &path, const QBrush &brush, qreal blur = 1.5,
                    QPointF offset = {0, 1}, const QColor &shadowColor = QColor(0, 0, 0, 120));

// The outline of `path` drawn with a pen of `width`, as a fillable shape.
QPainterPath stroked(const QPainterPath &path, qreal width, Qt::PenCapStyle cap = Qt::RoundCap,
                     Qt::PenJoinStyle join = Qt::RoundJoin);

// A polygon whose corners are rounded by `radius`: the polygon shrunk by the radius, then grown back round.
QPainterPath roundedPolygon(const QPolygonF &polygon, qreal radius);

QPainterPath circle(QPointF centre, qreal radius);
QPainterPath ring(QPointF centre, qreal radius, qreal width);

} // namespace paint
