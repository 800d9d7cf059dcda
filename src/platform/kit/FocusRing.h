#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

// A ring drawn around the control that the keyboard moved to (Tab, Shift+Tab, a shortcut), over everything
// else in its window and letting the pointer through. Focus that a tap gave shows no ring, as on a tablet.
class FocusRing : public QWidget
{
    Q_OBJECT
public:
    explicit FocusRing(QWidget *window);
    ~FocusRing() override;

    // The control the ring is drawn around, or null while it is hidden.
    QWidget *target() const { return isVisible() ? m_target.data() : nullptr; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void follow(QWidget *widget);
    void release();
    void place();

    QPointer<QWidget> m_target;
    QList<QPointer<QWidget>> m_watched;
};
