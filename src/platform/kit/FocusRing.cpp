/*
 * Follows keyboard focus through an event filter on the application and frames the focused control
 * with a child widget of the window. A FocusIn with a Tab, Backtab or shortcut reason reaches
 * follow(), which stores the control and its ancestors below the window. When one of those moves,
 * resizes, shows or hides, place() recomputes the frame. Other focus reasons, and the target
 * losing focus, lead to release().
 */
#include "FocusRing.h"

#include <QApplication>
#include <QFocusEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
constexpr int ringWidth = 3;
constexpr int ringGap = 1;
} // namespace

FocusRing::FocusRing(QWidget *window) : QWidget(window)
{
    setObjectName(QStringLiteral("focusRing"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    hide();
    qApp->installEventFilter(this);
}

FocusRing::~FocusRing()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

bool FocusRing::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::FocusIn: {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != window())
            break;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason)
            follow(widget);
        else
            release();
        break;
    }
    case QEvent::FocusOut:
        if (watched == m_target)
            release();
        break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        // place() moves and shows the ring itself, and those events pass through this filter too;
        // the ring is not in m_watched, so they do not call place() again.
        if (m_target && m_watched.contains(qobject_cast<QWidget *>(watched)))
            place();
        break;
    default:
        break;
    }
    return false;
}

void FocusRing::follow(QWidget *widget)
{
    release();
    m_target = widget;
    // The control and everything it lies in: a scrolled list moves the row, not the button.
    for (QWidget *w = widget; w && w != window(); w = w->parentWidget())
        m_watched.append(w);
    place();
}

void FocusRing::release()
{
    m_target = nullptr;
    m_watched.clear();
    hide();
}

void FocusRing::place()
{
    if (!m_target || !m_target->isVisible()) {
        hide();
        return;
    }
    // 3 + 1 = 4 pixels a side: a 100 x 30 control gets a 108 x 38 ring widget.
    const int margin = ringWidth + ringGap;
    const QRect rect(m_target->mapTo(window(), QPoint(0, 0)), m_target->size());
    setGeometry(rect.adjusted(-margin, -margin, margin, margin));
    raise();
    show();
    update();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(59, 153, 252), ringWidth));
    p.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so insetting by 1.5 keeps the whole stroke inside the widget.
    const qreal half = ringWidth / 2.0;
    p.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), 5, 5);
}
