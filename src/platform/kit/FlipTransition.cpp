/*
 * Covers a view with an overlay that turns a picture of its old look into one of its new look.
 * Construction takes the first picture, the caller then changes the view, and committing takes the
 * second and starts the animation. The overlay is a sibling of the view, placed over it with the
 * same geometry, and deletes itself at the end.
 */
#include "FlipTransition.h"

#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>

FlipTransition::FlipTransition(QWidget *view, int durationMs, Direction direction)
    : QWidget(view ? view->parentWidget() : nullptr), m_view(view), m_duration(durationMs),
      m_direction(direction)
{
    setObjectName(QStringLiteral("flipTransition"));
    // Clicks pass through the overlay to the widgets beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
    if (m_view)
        m_before = m_view->grab();
}

FlipTransition::~FlipTransition() = default;

void FlipTransition::commit()
{
    if (m_committed)
        return;
    m_committed = true;
    // A view without a parent or off screen has nothing to cover: the changes simply stand.
    if (!m_view || !parentWidget() || !m_view->isVisible() || m_duration <= 0) {
        // The overlay disposes of itself on this path too, so a caller should not keep its pointer
        // after committing.
        deleteLater();
        return;
    }
    m_after = m_view->grab();
    setGeometry(m_view->geometry());
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(m_duration);
    m_animation->setEasingCurve(QEasingCurve::InOutSine);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    connect(m_animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
    show();
    raise();
    m_animation->start();
}

bool FlipTransition::isRunning() const
{
    return m_animation && m_animation->state() == QAbstractAnimation::Running;
}

QList<FlipTransition *> FlipTransition::runningOn(const QWidget *view)
{
    QList<FlipTransition *> found;
    if (!view || !view->parentWidget())
        return found;
    // Overlays are direct children of the view's parent, so deeper levels need no search.
    for (FlipTransition *t :
         view->parentWidget()->findChildren<FlipTransition *>(Qt::FindDirectChildrenOnly)) {
        if (t->m_view == view && t->isRunning())
            found.append(t);
    }
    return found;
}

void FlipTransition::paintEvent(QPaintEvent *)
{
    if (!m_animation)
        return;
    const double t = m_animation->currentValue().toDouble();
    // The first half turns the old face away edge-on, the second brings the new face in from edge-on.
    const bool firstHalf = t < 0.5;
    const double sign = m_direction == Direction::FromLeft ? 1.0 : -1.0;
    // From the left, the angle runs from 0 to 90 degrees, jumps to -90 at the halfway point and
    // returns to 0. Both values are edge-on, so the change of picture does not show.
    const double angle = firstHalf ? sign * 180.0 * t : sign * (180.0 * t - 180.0);
    const QPixmap &face = firstHalf ? m_before : m_after;

    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Hides the real view, which already has its new look, behind the turning picture.
    if (QWidget *behind = parentWidget())
        p.fillRect(rect(), behind->palette().window());
    QTransform turn;
    turn.rotate(angle, Qt::YAxis);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // Moves the centre to the origin, turns, then moves it back; otherwise the picture would swing
    // about its left edge.
    QTransform placed = QTransform::fromTranslate(-centre.x(), -centre.y()) * turn *
                        QTransform::fromTranslate(centre.x(), centre.y());
    p.setTransform(placed);
    p.drawPixmap(rect(), face);
}
