#pragma once

#include <QWidget>
#include <functional>

// A plain view that lets its owner place the children whenever its size changes.
class ContainerView : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
    void setLayoutHandler(std::function<void()> handler) { m_handler = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (m_handler)
            m_handler();
    }

private:
    std::function<void()> m_handler;
};
