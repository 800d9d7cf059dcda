#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>
#include <functional>

// A plain view that lets its owner place the children whenever its size changes.
class ContainerView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setLayoutHandler(std::function<void()> handler) { m_handler = std::move(handler); }
    // Painted behind the children. A fill of its own, not a style sheet or a palette: either would reach
    // every widget inside (a style sheet on a container makes every descendant go through the style-sheet
    // style, which is slow to polish and to paint).
    void setFill(const QColor &colour)
    {
        m_fill = colour;
        setAttribute(Qt::WA_OpaquePaintEvent, colour.isValid() && colour.alpha() == 255);
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (m_fill.isValid()) {
            QPainter painter(this);
            painter.fillRect(rect(), m_fill);
        }
        QWidget::paintEvent(event);
    }
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_handler)
            m_handler();
    }

private:
    std::function<void()> m_handler;
    QColor m_fill;
};
