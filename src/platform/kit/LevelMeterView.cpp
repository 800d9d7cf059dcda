/*
 * Turns two levels into counts of lit segments and paints both bars from those counts. update()
 * stores the clamped levels and schedules a repaint only when a count changes; paintEvent() reads
 * the counts, not the levels.
 */
#include "LevelMeterView.h"

#include <QPainter>

#include <cmath>

namespace {
constexpr int segments = 20;
}

LevelMeterView::LevelMeterView(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted: nothing behind the meter needs redrawing with it.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

int LevelMeterView::litSegments(float level)
{
    // Rounds to the nearest segment: 0.52 gives 10.4 and lights 10, while 0.02 gives 0.4 and
    // lights none.
    return int(std::lround(level * segments));
}

void LevelMeterView::update(float left, float right)
{
    const float l = std::clamp(left, 0.0f, 1.0f);
    const float r = std::clamp(right, 0.0f, 1.0f);
    // Stored before the early return, so the getters report the newest level even when nothing is
    // redrawn.
    m_levels[0] = l;
    m_levels[1] = r;
    if (litSegments(l) == m_lit[0] && litSegments(r) == m_lit[1]) {
        return;
    }
    m_lit[0] = litSegments(l);
    m_lit[1] = litSegments(r);
    QWidget::update();
}

void LevelMeterView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(20, 20, 20));
    const int gap = 2;
    const int barHeight = (height() - 3 * gap) / 2;
    const double segmentWidth = double(width() - gap) / segments;
    for (int channel = 0; channel < 2; ++channel) {
        const int y = gap + channel * (barHeight + gap);
        const int lit = m_lit[channel];
        for (int i = 0; i < segments; ++i) {
            // Of 20 segments, 0 to 13 are green, 14 to 17 amber, 18 and 19 red.
            QColor colour = i < segments * 0.7   ? QColor(60, 200, 80)
                            : i < segments * 0.9 ? QColor(230, 180, 40)
                                                 : QColor(220, 50, 40);
            if (i >= lit) {
                colour = colour.darker(400);
            }
            const QRectF segment(gap + i * segmentWidth, y, segmentWidth - gap, barHeight);
            painter.fillRect(segment, colour);
        }
    }
}
