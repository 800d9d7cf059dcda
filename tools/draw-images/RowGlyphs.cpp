/*
 * Draws the images for list rows and the text field. The round buttons share one route: each
 * builds a white glyph path in proportion to the shorter side and hands it to drawBadge, which
 * paints disc, rim and glyph in that order. The file icon and the field background paint their own
 * layers directly. Nothing is kept between calls.
 */
#include "RowGlyphs.h"

#include "Paint.h"

#include <QLinearGradient>

namespace rows {

namespace {

// Blue serves the play and download badges and the file icon; green serves the add and downloaded
// badges.
const QColor blue(38, 120, 222);
const QColor green(46, 160, 88);

// A round badge in `base`, lit from above, with a hairline darker rim and a small drop shadow.
void drawBadge(QPainter &p, const QSizeF &size, const QColor &base, const QPainterPath &glyph)
{
    const qreal side = std::min(size.width(), size.height());
    const QPointF c(size.width() / 2, size.height() / 2);
    // The 0.06 margin equals the shadow's blur plus its offset (0.035 + 0.025). At side 40 the
    // radius is 17.6, which leaves 2.4 units at the rim for the shadow.
    const qreal r = side / 2 - side * 0.06;
    const QPainterPath disc = paint::circle(c, r);
    QLinearGradient fill(c - QPointF(0, r), c + QPointF(0, r));
    fill.setColorAt(0, base.lighter(125));
    fill.setColorAt(1, base.darker(115));
    paint::fillWithShadow(p, disc, fill, side * 0.035, {0, side * 0.025}, QColor(0, 0, 0, 90));
    // The ring's centre line is pulled in by about half its width, so the rim's outer edge lies
    // almost flush with the disc's.
    p.fillPath(paint::ring(c, r - side * 0.012, side * 0.025), base.darker(135));
    paint::fillWithShadow(p, glyph, QColor(255, 255, 255), side * 0.025, {0, side * 0.02},
                          QColor(0, 0, 0, 70));
}

// The tray under a download arrow, in units of the badge's side.
QPainterPath tray(QPointF c, qreal s)
{
    // An open-topped U, 0.4 of the side wide. Both download glyphs use it, so moving it shifts the
    // gap below the arrow and below the check mark.
    QPainterPath line;
    line.moveTo(c + QPointF(-s * 0.2, s * 0.08));
    line.lineTo(c + QPointF(-s * 0.2, s * 0.2));
    line.lineTo(c + QPointF(s * 0.2, s * 0.2));
    line.lineTo(c + QPointF(s * 0.2, s * 0.08));
    return paint::stroked(line, s * 0.075);
}

// A stroked letter drawn from a polyline in a unit box (0..1 wide, 0..1 high), placed at `box`.
QPainterPath letter(std::initializer_list<QPointF> points, const QRectF &box)
{
    // Returns only the centre line; the caller must stroke it to give it width. y runs downwards,
    // so (0, 0) is the top left of `box`.
    QPainterPath path;
    bool first = true;
    for (QPointF pt : points) {
        const QPointF at(box.left() + pt.x() * box.width(), box.top() + pt.y() * box.height());
        if (first)
            path.moveTo(at);
        else
            path.lineTo(at);
        first = false;
    }
    return path;
}

} // namespace

void drawMp3(QPainter &p, const QSizeF &size)
{
    const qreal u = std::min(size.width(), size.height()) / 100;
    // A page with a folded top-right corner.
    const QRectF page(QPointF(18 * u, 8 * u), QPointF(82 * u, 92 * u));
    const qreal fold = 16 * u;
    QPainterPath sheet;
    sheet.moveTo(page.topLeft());
    // The outline cuts the corner from (66, 8) to (82, 24), in hundredths of the side. The flap
    // drawn later uses the same two points, so its long edge lies on the cut.
    sheet.lineTo(page.right() - fold, page.top());
    sheet.lineTo(page.right(), page.top() + fold);
    sheet.lineTo(page.bottomRight());
    sheet.lineTo(page.bottomLeft());
    sheet.closeSubpath();
    QLinearGradient paper(page.topLeft(), page.bottomLeft());
    paper.setColorAt(0, QColor(255, 255, 255));
    paper.setColorAt(1, QColor(236, 239, 244));
    paint::fillWithShadow(p, sheet, paper, 2.5 * u, {0, 1.5 * u}, QColor(0, 0, 0, 90));
    p.fillPath(paint::stroked(sheet, 1.2 * u, Qt::FlatCap, Qt::MiterJoin), QColor(160, 168, 180));
    QPainterPath corner;
    corner.moveTo(page.right() - fold, page.top());
    corner.lineTo(page.right() - fold, page.top() + fold);
    corner.lineTo(page.right(), page.top() + fold);
    corner.closeSubpath();
    p.fillPath(corner, QColor(205, 212, 224));
    p.fillPath(paint::stroked(corner, 1.2 * u, Qt::FlatCap, Qt::MiterJoin), QColor(160, 168, 180));

    // Two beamed notes on the page.
    QPainterPath notes = paint::circle(QPointF(38 * u, 52 * u), 7 * u);
    notes = notes.united(paint::circle(QPointF(61 * u, 46 * u), 7 * u));
    QPainterPath stems;
    // The stems stand at the right side of the note heads. Their tops at y 24 and 18 fall inside
    // the beam, which hides the flat ends.
    stems.moveTo(44 * u, 52 * u);
    stems.lineTo(44 * u, 24 * u);
    stems.moveTo(67 * u, 46 * u);
    stems.lineTo(67 * u, 18 * u);
    notes = notes.united(paint::stroked(stems, 3.6 * u, Qt::FlatCap));
    // The beam ends match the stems' outer edges: 44 - 1.8 = 42.2 and 67 + 1.8 = 68.8. Changing
    // the stem width of 3.6 means changing these too.
    const QPolygonF beam{{42.2 * u, 22 * u}, {68.8 * u, 15 * u}, {68.8 * u, 23 * u}, {42.2 * u, 30 * u}};
    QPainterPath beamPath;
    beamPath.addPolygon(beam);
    notes = notes.united(beamPath);
    p.fillPath(notes.simplified(), blue.darker(110));

    // The file type on a band across the foot of the page.
    const QRectF band(page.left(), 66 * u, page.width(), 20 * u);
    p.fillRect(band, blue);
    // Letters are 11 units high and centred in the 20-unit band, so they run from y 70.5 to 81.5.
    const qreal h = 11 * u;
    const qreal top = band.center().y() - h / 2;
    QPainterPath text;
    // The three characters are gathered as centre lines in `text` and stroked once at the end,
    // which gives them the same pen width.
    text.addPath(letter({{0, 1}, {0, 0}, {0.5, 0.55}, {1, 0}, {1, 1}}, QRectF(30 * u, top, 12 * u, h)));
    QPainterPath pee;
    const QRectF pBox(46 * u, top, 8 * u, h);
    pee.moveTo(pBox.left(), pBox.bottom());
    pee.lineTo(pBox.left(), pBox.top());
    pee.lineTo(pBox.left() + pBox.width() * 0.45, pBox.top());
    // The control points lie past the box's right edge because a cubic stops short of them: with
    // controls at x 55.6 the bowl reaches about 54.1, next to the box edge at 54.
    pee.cubicTo(pBox.right() + pBox.width() * 0.2, pBox.top(), pBox.right() + pBox.width() * 0.2,
                pBox.top() + h * 0.55, pBox.left() + pBox.width() * 0.45, pBox.top() + h * 0.55);
    pee.lineTo(pBox.left(), pBox.top() + h * 0.55);
    text.addPath(pee);
    QPainterPath three;
    const QRectF tBox(59 * u, top, 8.5 * u, h);
    three.moveTo(tBox.left(), tBox.top());
    three.lineTo(tBox.right(), tBox.top());
    // The diagonal ends left of the middle at 42% of the height, and the lower bowl starts from
    // that point.
    three.lineTo(tBox.left() + tBox.width() * 0.4, tBox.top() + h * 0.42);
    three.cubicTo(tBox.right() + tBox.width() * 0.35, tBox.top() + h * 0.35,
                  tBox.right() + tBox.width() * 0.3, tBox.bottom() + h * 0.05, tBox.left(),
                  tBox.bottom() - h * 0.12);
    text.addPath(three);
    p.fillPath(paint::stroked(text, 2.6 * u, Qt::RoundCap, Qt::RoundJoin), Qt::white);
}

void drawAddToPlaylist(QPainter &p, const QSizeF &size)
{
    const qreal s = std::min(size.width(), size.height());
    const QPointF c(size.width() / 2, size.height() / 2);
    QPainterPath plus;
    // Two separate strokes, each reaching 0.22 of the side from the centre. Round caps add 0.065,
    // for 0.285 in all, well inside the disc's 0.44.
    plus.moveTo(c - QPointF(s * 0.22, 0));
    plus.lineTo(c + QPointF(s * 0.22, 0));
    plus.moveTo(c - QPointF(0, s * 0.22));
    plus.lineTo(c + QPointF(0, s * 0.22));
    drawBadge(p, size, green, paint::stroked(plus, s * 0.13, Qt::RoundCap));
}

void drawTextFieldBackground(QPainter &p, const QSizeF &size)
{
    // Insets and radii here are fixed logical units, not fractions of the size. A 263 x 37 image
    // gets a field of 261 x 35.
    const QRectF field = QRectF(QPointF(0, 0), size).adjusted(1, 1, -1, -1);
    const qreal radius = 6;
    QPainterPath shape;
    shape.addRoundedRect(field, radius, radius);
    p.fillPath(shape, Qt::white);
    // An inset look: a soft shade along the top edge inside the field.
    p.save();
    // Without the clip, the rectangular fill would shade the corners outside the rounded field.
    p.setClipPath(shape);
    // The shade fades out over 6 units; below that the gradient keeps its last colour, which is
    // fully transparent.
    QLinearGradient inset(field.topLeft(), field.topLeft() + QPointF(0, 6));
    inset.setColorAt(0, QColor(0, 0, 0, 38));
    inset.setColorAt(1, QColor(0, 0, 0, 0));
    p.fillRect(field, inset);
    p.restore();
    QPainterPath edge;
    // Half a unit inwards, so that the 1-unit stroke ends exactly on the field's edge. The radius
    // shrinks by the same half unit to keep the corners concentric.
    edge.addRoundedRect(field.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
    p.fillPath(paint::stroked(edge, 1, Qt::FlatCap, Qt::MiterJoin), QColor(150, 155, 165));
}

void drawPlaySmall(QPainter &p, const QSizeF &size)
{
    const qreal s = std::min(size.width(), size.height());
    // The triangle's centroid lies about 0.027 of the side left of `c`, since (-0.13 - 0.13 +
    // 0.18) / 3 = -0.027. Shifting `c` right by 0.035 brings it close to the disc's centre.
    const QPointF c(size.width() / 2 + s * 0.035, size.height() / 2);
    const QPolygonF triangle{c + QPointF(-s * 0.13, -s * 0.18), c + QPointF(s * 0.18, 0),
                             c + QPointF(-s * 0.13, s * 0.18)};
    drawBadge(p, size, blue, paint::roundedPolygon(triangle, s * 0.035));
}

void drawDownload(QPainter &p, const QSizeF &size)
{
    const qreal s = std::min(size.width(), size.height());
    const QPointF c(size.width() / 2, size.height() / 2);
    QPainterPath arrow;
    // The shaft and the head are separate subpaths that meet at the tip, 0.07 below the centre.
    // With the stroke's half width the tip reaches 0.1075, clear of the tray's upper edge at
    // 0.1625.
    arrow.moveTo(c + QPointF(0, -s * 0.24));
    arrow.lineTo(c + QPointF(0, s * 0.07));
    arrow.moveTo(c + QPointF(-s * 0.12, -s * 0.05));
    arrow.lineTo(c + QPointF(0, s * 0.07));
    arrow.lineTo(c + QPointF(s * 0.12, -s * 0.05));
    QPainterPath glyph = paint::stroked(arrow, s * 0.075);
    // Uniting arrow and tray lets drawBadge cast one shadow for the whole glyph, so neither part
    // shades the other.
    drawBadge(p, size, blue, glyph.united(tray(c, s)));
}

void drawDownloaded(QPainter &p, const QSizeF &size)
{
    const qreal s = std::min(size.width(), size.height());
    const QPointF c(size.width() / 2, size.height() / 2);
    QPainterPath check;
    // The check's lowest point is at 0.03, higher than the arrow's tip, because its stroke is
    // thicker and it must also stay clear of the tray.
    check.moveTo(c + QPointF(-s * 0.13, -s * 0.08));
    check.lineTo(c + QPointF(-s * 0.03, s * 0.03));
    check.lineTo(c + QPointF(s * 0.15, -s * 0.2));
    QPainterPath glyph = paint::stroked(check, s * 0.085);
    drawBadge(p, size, green, glyph.united(tray(c, s)));
}

} // namespace rows
