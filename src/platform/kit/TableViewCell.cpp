/*
 * Draws and lays out one table row. The standard labels are made on first use inside a content
 * view, while background, accessory mark, red edit control and Delete button are painted by the
 * cell itself. The setters store state and then lay out, repaint or both; layoutParts keeps the
 * content view clear of the painted parts, so its widths must agree with those in paintEvent. The
 * two delete rectangles serve both for painting and for the table's test of where a tap fell.
 */
#include "TableViewCell.h"

#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int accessoryWidth = 30;
constexpr int editControlWidth = 38;
constexpr int deleteButtonWidth = 72;
} // namespace

TableViewCell::TableViewCell(const QString &reuseIdentifier, QWidget *parent)
    : TableViewCell(Style::Default, reuseIdentifier, parent)
{
}

TableViewCell::TableViewCell(Style style, const QString &reuseIdentifier, QWidget *parent)
    : QWidget(parent), m_reuseIdentifier(reuseIdentifier), m_style(style), m_contentView(new QWidget(this))
{
    m_contentView->setObjectName(QStringLiteral("contentView"));
    // Lets the background painted by the cell, with its selection colour and rounded corners, show
    // through.
    m_contentView->setAttribute(Qt::WA_TranslucentBackground);
    resize(320, 44);
}

QLabel *TableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = new QLabel(m_contentView);
        m_textLabel->setObjectName(QStringLiteral("textLabel"));
        // Row text is data, so anything in it that looks like markup is shown as typed.
        m_textLabel->setTextFormat(Qt::PlainText);
        QFont f = m_textLabel->font();
        f.setBold(true);
        f.setPixelSize(18);
        m_textLabel->setFont(f);
        m_textLabel->show();
        // Made on first use, often after a cell has laid out its own buttons: at the bottom of the stack
        // the standard parts never cover them.
        m_textLabel->lower();
        layoutParts();
    }
    return m_textLabel;
}

QLabel *TableViewCell::detailTextLabel()
{
    if (!m_detailTextLabel) {
        m_detailTextLabel = new QLabel(m_contentView);
        m_detailTextLabel->setObjectName(QStringLiteral("detailTextLabel"));
        m_detailTextLabel->setTextFormat(Qt::PlainText);
        m_detailTextLabel->setStyleSheet(QStringLiteral("color: rgb(110,110,110);"));
        m_detailTextLabel->show();
        m_detailTextLabel->lower();
        layoutParts();
    }
    return m_detailTextLabel;
}

QLabel *TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = new QLabel(m_contentView);
        m_imageView->setObjectName(QStringLiteral("imageView"));
        m_imageView->setScaledContents(true);
        m_imageView->show();
        m_imageView->lower();
        layoutParts();
    }
    return m_imageView;
}

void TableViewCell::setAccessoryType(AccessoryType type)
{
    m_accessoryType = type;
    layoutParts();
    update();
}

// The cell becomes the parent of the view and disposes of the one it replaces. Passing the same
// view again keeps it, and null removes it. Deletion waits for the event loop, so a view can be
// replaced from within its own signal.
void TableViewCell::setAccessoryView(QWidget *view)
{
    if (m_accessoryView && m_accessoryView != view)
        m_accessoryView->deleteLater();
    m_accessoryView = view;
    if (view) {
        view->setParent(this);
        view->show();
    }
    layoutParts();
}

void TableViewCell::setHighlighted(bool highlighted)
{
    m_highlighted = highlighted;
    update();
}

void TableViewCell::setSelected(bool selected)
{
    m_selected = selected;
    update();
}

void TableViewCell::setGroupedPosition(bool grouped, bool first, bool last)
{
    m_grouped = grouped;
    m_first = first;
    m_last = last;
    update();
}

// The table passes true for editing only if this very row can be deleted, so other rows keep their
// normal layout in edit mode.
void TableViewCell::setEditingControls(bool editing, bool deleteConfirmation)
{
    m_editing = editing;
    m_deleteConfirmation = deleteConfirmation;
    layoutParts();
    update();
}

QRect TableViewCell::deleteControlRect() const
{
    // Without the control this is an empty rectangle, which contains no point, so a tap can't hit
    // it.
    return m_editing ? QRect(0, 0, editControlWidth, height()) : QRect();
}

QRect TableViewCell::deleteButtonRect() const
{
    if (!m_deleteConfirmation)
        return {};
    // In a cell of 320 by 44 the button lies at x 240, y 7 and is 72 by 30, which leaves 8 pixels
    // to the right edge.
    return QRect(width() - deleteButtonWidth - 8, (height() - 30) / 2, deleteButtonWidth, 30);
}

void TableViewCell::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

// Shares out the width: edit control on the left, then content, then at most one of Delete button,
// accessory view or painted accessory, in that order of precedence. A cell 320 wide with both
// delete parts showing has content from 38 to 320 - 88 = 232, so 194 pixels. The labels may not
// exist yet, hence the null checks; their getters call this again once they do.
void TableViewCell::layoutParts()
{
    const int left = m_editing ? editControlWidth : 0;
    int right = width();
    if (m_deleteConfirmation)
        right -= deleteButtonWidth + 16;
    else if (m_accessoryView)
        right -= m_accessoryView->width() + 10;
    else if (m_accessoryType != AccessoryType::None)
        right -= accessoryWidth;
    m_contentView->setGeometry(left, 0, qMax(0, right - left), height());
    if (m_accessoryView) {
        m_accessoryView->move(width() - m_accessoryView->width() - 10,
                              (height() - m_accessoryView->height()) / 2);
        // The Delete button takes the accessory's place, and the accessory returns when the button
        // goes.
        m_accessoryView->setVisible(!m_deleteConfirmation);
    }
    int textLeft = 10;
    if (m_imageView) {
        const int side = height() - 4;
        m_imageView->setGeometry(2, 2, side, side);
        // In a row 44 high the image is 40 square and the text starts at 50 instead of 10.
        textLeft = side + 10;
    }
    const int textWidth = qMax(0, m_contentView->width() - textLeft - 10);
    // Two lines are used only once there is a detail label; until then the title has the full
    // height. At 44 high the title gets 22 pixels from y 2, the detail 20 from y 22.
    if (m_style == Style::Subtitle && m_detailTextLabel) {
        if (m_textLabel)
            m_textLabel->setGeometry(textLeft, 2, textWidth, height() / 2);
        m_detailTextLabel->setGeometry(textLeft, height() / 2, textWidth, height() / 2 - 2);
    } else {
        if (m_textLabel)
            m_textLabel->setGeometry(textLeft, 0, textWidth, height());
        // Here both labels share one rectangle, with the detail text aligned to the right.
        if (m_detailTextLabel)
            m_detailTextLabel->setGeometry(textLeft, 0, textWidth, height());
        if (m_detailTextLabel)
            m_detailTextLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
}

void TableViewCell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor background = Qt::white;
    // A press and a lasting selection look alike, and a cell of style None stays white in either
    // state.
    if ((m_highlighted || m_selected) && m_selectionStyle != SelectionStyle::None)
        background = m_selectionStyle == SelectionStyle::Gray ? QColor(200, 200, 200) : QColor(5, 140, 245);
    // Half a pixel in on each side, so that the one pixel outline falls on whole pixels and isn't
    // cut off at the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (m_grouped) {
        QPainterPath path;
        const qreal radius = 9;
        path.setFillRule(Qt::WindingFill);
        // Starts with all four corners round and squares off those that meet a neighbour: a row
        // that isn't first gets a plain rectangle over its upper half, one that isn't last over
        // its lower half. Winding fill joins the shapes, and simplified() drops the inner edges,
        // which would otherwise be drawn as lines across the row.
        path.addRoundedRect(r, (m_first || m_last) ? radius : 0, (m_first || m_last) ? radius : 0);
        if (!m_first)
            path.addRect(r.adjusted(0, 0, 0, -r.height() / 2));
        if (!m_last)
            path.addRect(r.adjusted(0, r.height() / 2, 0, 0));
        p.fillPath(path.simplified(), background);
        p.setPen(QColor(170, 170, 170));
        p.drawPath(path.simplified());
    } else {
        p.fillRect(rect(), background);
        p.setPen(QColor(224, 224, 224));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
    // The same precedence as in layoutParts, which has left these pixels free of content.
    if (m_accessoryType != AccessoryType::None && !m_accessoryView && !m_deleteConfirmation) {
        // For a width of 320 the centre is 301, inside the 30 pixels set aside from 290 on.
        const int cx = width() - accessoryWidth / 2 - 4;
        const int cy = height() / 2;
        QPen pen(QColor(128, 128, 128), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        if (m_accessoryType == AccessoryType::DisclosureIndicator) {
            p.drawPolyline(QPolygon({QPoint(cx - 3, cy - 6), QPoint(cx + 3, cy), QPoint(cx - 3, cy + 6)}));
        } else {
            pen.setColor(QColor(50, 80, 135));
            p.setPen(pen);
            p.drawPolyline(QPolygon({QPoint(cx - 6, cy), QPoint(cx - 2, cy + 5), QPoint(cx + 6, cy - 6)}));
        }
    }
    if (m_editing) {
        const QRect control = deleteControlRect();
        // The control is 38 wide, so its centre pixel is 18 and the circle of radius 10 sits
        // around x 20.
        const QPointF c(control.center().x() + 2, control.center().y());
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(215, 30, 30));
        p.drawEllipse(c, 10, 10);
        p.setPen(QPen(Qt::white, 3));
        // The white bar turns from lying to upright while the Delete button shows.
        if (m_deleteConfirmation)
            p.drawLine(QPointF(c.x(), c.y() - 5), QPointF(c.x(), c.y() + 5));
        else
            p.drawLine(QPointF(c.x() - 5, c.y()), QPointF(c.x() + 5, c.y()));
    }
    if (m_deleteConfirmation) {
        const QRect b = deleteButtonRect();
        QPainterPath path;
        path.addRoundedRect(QRectF(b), 6, 6);
        p.fillPath(path, QColor(205, 25, 25));
        p.setPen(Qt::white);
        QFont f = font();
        f.setBold(true);
        f.setPixelSize(15);
        p.setFont(f);
        p.drawText(b, Qt::AlignCenter, tr("Delete"));
    }
}
