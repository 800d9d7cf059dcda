/*
 * Lays a transparent widget over a slider and draws a pair of short ticks for each stored
 * fraction. setMarks stores the fractions and shows or hides the widget, paintEvent asks markX for
 * each position, and the event filter keeps the overlay as large as the slider. Positions come
 * from the slider's current style and size at each paint, so none are cached.
 */
#include "ChapterMarks.h"

#include <QEvent>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

ChapterMarks::ChapterMarks(QSlider *slider) : QWidget(slider), m_slider(slider)
{
    setObjectName(QStringLiteral("chapterMarks"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    slider->installEventFilter(this);
    setGeometry(slider->rect());
    hide();
}

void ChapterMarks::setMarks(const QList<double> &fractions)
{
    if (fractions == m_fractions)
        return;
    m_fractions = fractions;
    setVisible(!fractions.isEmpty());
    update();
}

int ChapterMarks::markX(int index) const
{
    if (!m_slider || index < 0 || index >= m_fractions.size())
        return -1;
    QStyleOptionSlider option;
    option.initFrom(m_slider);
    option.orientation = m_slider->orientation();
    option.minimum = m_slider->minimum();
    option.maximum = m_slider->maximum();
    const QRect groove =
        m_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, m_slider);
    const QRect handle =
        m_slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, m_slider);
    // The handle's centre travels the groove less the handle's width: a mark stands where the handle would.
    const int span = std::max(1, groove.width() - handle.width());
    // With a groove from 0, 200 wide, and a handle of 20, fraction 0.5 gives 10 + 90 = 100; adding
    // 0.5 rounds to the nearest pixel.
    return groove.left() + handle.width() / 2 + int(m_fractions.at(index) * span + 0.5);
}

bool ChapterMarks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_slider && event->type() == QEvent::Resize)
        setGeometry(m_slider->rect());
    return QWidget::eventFilter(watched, event);
}

void ChapterMarks::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(QColor(60, 60, 60), 2));
    // At height 30 the ticks run from 8 to 12 and from 18 to 22, leaving the middle free.
    const int top = height() / 2 - 7;
    for (int i = 0; i < m_fractions.size(); ++i) {
        const int x = markX(i);
        painter.drawLine(x, top, x, top + 4);
        painter.drawLine(x, height() - top - 4, x, height() - top);
    }
}
