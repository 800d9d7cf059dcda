/*
 * Paints a two-state button as a sliding knob on a rounded track and reports flips that come
 * through a click. The checked state lives in QAbstractButton; painting only reads it.
 */
#include "Switch.h"

#include <QPainter>
#include <QPainterPath>

Switch::Switch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    resize(sizeHint());
}

// QAbstractButton calls this for a click but not for setChecked(), so setOn() stays silent. The
// base call flips the state first, so the signal carries the new value.
void Switch::nextCheckState()
{
    QAbstractButton::nextCheckState();
    emit valueChanged(isChecked());
}

void Switch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the one-pixel outline inside the widget. At 94 by 27 the track is
    // 93 by 26, so the knob is 26 across and starts at 67.5 when on.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(track, radius, radius);
    QLinearGradient fill(track.topLeft(), track.bottomLeft());
    if (isChecked()) {
        fill.setColorAt(0, QColor(0, 95, 210));
        fill.setColorAt(1, QColor(60, 150, 250));
    } else {
        fill.setColorAt(0, QColor(215, 215, 215));
        fill.setColorAt(1, QColor(250, 250, 250));
    }
    p.fillPath(shape, fill);
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawPath(shape);

    const qreal knob = track.height();
    const QRectF knobRect(isChecked() ? track.right() - knob : track.left(), track.top(), knob, knob);
    QPainterPath knobShape;
    knobShape.addEllipse(knobRect);
    QLinearGradient knobFill(knobRect.topLeft(), knobRect.bottomLeft());
    knobFill.setColorAt(0, QColor(200, 200, 200));
    knobFill.setColorAt(1, QColor(250, 250, 250));
    p.fillPath(knobShape, knobFill);
    p.drawPath(knobShape);

    QFont f = font();
    f.setBold(true);
    f.setPixelSize(15);
    p.setFont(f);
    // The label is centred in the part of the track the knob leaves free.
    const QRectF label = isChecked()
                             ? QRectF(track.left(), track.top(), track.width() - knob, track.height())
                             : QRectF(track.left() + knob, track.top(), track.width() - knob, track.height());
    p.setPen(isChecked() ? Qt::white : QColor(110, 110, 110));
    p.drawText(label, Qt::AlignCenter, isChecked() ? tr("ON") : tr("OFF"));
}
