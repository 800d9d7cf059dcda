/*
 * Animates a block sliding to and fro by working out its position from a running clock instead of
 * counting frames. The timer runs between the show and hide events and asks for a repaint when the
 * position has changed; painting records the position it drew for that comparison.
 */
#include "BusyBar.h"

#include <QPainter>

#include <algorithm>

namespace {
constexpr int frameMs = 33;
// Left to right and back.
constexpr qint64 cycleMs = 2000;
} // namespace

BusyBar::BusyBar(QWidget *parent) : QWidget(parent)
{
    // Promises that painting covers the whole widget, which the full background fill keeps.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Loading"));
    m_frames.setInterval(frameMs);
    connect(&m_frames, &QTimer::timeout, this, &BusyBar::nextFrame);
    m_clock.start();
}

int BusyBar::blockWidth() const
{
    return std::max(1, width() / 4);
}

int BusyBar::blockLeft() const
{
    const int travel = std::max(0, width() - blockWidth());
    const qint64 t = m_clock.elapsed() % cycleMs;
    const qint64 half = cycleMs / 2;
    // At width 120 the block is 30 wide and travels 90: at 500 ms it is at 45 going right, at 1500
    // ms at 45 again coming back.
    const qint64 along = t < half ? t : cycleMs - t;
    return int(travel * along / half);
}

void BusyBar::nextFrame()
{
    // Only a frame that moves the block by a pixel is drawn.
    if (blockLeft() != m_drawnLeft)
        update();
}

void BusyBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPalette &colours = palette();
    painter.fillRect(rect(), colours.color(QPalette::Midlight));
    m_drawnLeft = blockLeft();
    painter.fillRect(QRect(m_drawnLeft, 0, blockWidth(), height()), colours.color(QPalette::Highlight));
}

void BusyBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_frames.start();
}

void BusyBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_frames.stop();
}
