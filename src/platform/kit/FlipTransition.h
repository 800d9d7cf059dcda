#pragma once

#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

// A flip transition of a view about its vertical axis. The view is pictured when the transition is made (the
// cached "before" face); the caller then changes the view as it likes and calls commit(), which pictures the
// "after" face and turns the one into the other over the duration. The changes themselves take effect at
// once: the turning picture lies over the view while it runs and goes away by itself at the end.
class FlipTransition : public QWidget
{
    Q_OBJECT
public:
    enum class Direction
    {
        FromLeft,
        FromRight
    };

    FlipTransition(QWidget *view, int durationMs, Direction direction = Direction::FromLeft);
    ~FlipTransition() override;

    void commit();

    QWidget *view() const { return m_view; }
    int duration() const { return m_duration; }
    Direction direction() const { return m_direction; }
    bool isRunning() const;
    // The transitions that are turning over a view now.
    static QList<FlipTransition *> runningOn(const QWidget *view);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QWidget> m_view;
    int m_duration;
    Direction m_direction;
    QPixmap m_before;
    QPixmap m_after;
    QVariantAnimation *m_animation = nullptr;
    bool m_committed = false;
};
