/*
 * Draws a label's text cut to the width at hand while the stored text stays whole. Painting takes
 * over from QLabel only for a non-empty text with no pixmap. The cut is worked out from the
 * current font and contents area at each paint, so nothing has to be kept in step with a new text
 * or size.
 */
#include "ElidedLabel.h"

#include <QPainter>
#include <QStyle>

ElidedLabel::ElidedLabel(QWidget *parent) : QLabel(parent)
{
    // shownText() measures and cuts the raw string, so rich text would be cut, and drawn, as
    // markup.
    setTextFormat(Qt::PlainText);
}

QString ElidedLabel::shownText() const
{
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    return fontMetrics().elidedText(text(), Qt::ElideRight, area.width());
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Any width will do: what does not fit is elided.
    return QSize(fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height());
}

void ElidedLabel::paintEvent(QPaintEvent *event)
{
    if (text().isEmpty() || !pixmap().isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    // A text that is cut starts at the start, whatever the alignment.
    const QString shown = shownText();
    Qt::Alignment align = alignment();
    if (shown != text())
        align = (align & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    style()->drawItemText(&painter, area, int(QStyle::visualAlignment(layoutDirection(), align)), palette(),
                          isEnabled(), shown, foregroundRole());
}
