/*
 * Spins a button's icon by filtering the button's paint events and drawing the icon at the
 * animation's current angle. Each spin is a child of its button, which is how it is found by key,
 * and every way of stopping passes through end(), which reports once.
 */
#include "SpinAnimation.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPainter>
#include <QtMath>

SpinAnimation::SpinAnimation(QAbstractButton *button, const QString &key)
    : QVariantAnimation(button), m_button(button), m_key(key)
{
    setObjectName(key);
}

SpinAnimation *SpinAnimation::add(QAbstractButton *button, const QString &key, double fromRadians,
                                  double toRadians, int durationMs)
{
    if (!button)
        return nullptr;
    // The old spin reports animationDidStop(false) before the new one exists.
    if (SpinAnimation *old = animationForKey(button, key))
        old->end(false);
    auto *spin = new SpinAnimation(button, key);
    spin->setStartValue(fromRadians);
    spin->setEndValue(toRadians);
    spin->setDuration(durationMs);
    spin->setEasingCurve(QEasingCurve::Linear);
    connect(spin, &QVariantAnimation::valueChanged, button, [button] { button->update(); });
    connect(spin, &QAbstractAnimation::finished, spin, [spin] { spin->end(true); });
    button->installEventFilter(spin);
    spin->start();
    return spin;
}

SpinAnimation *SpinAnimation::animationForKey(const QAbstractButton *button, const QString &key)
{
    if (!button)
        return nullptr;
    for (SpinAnimation *spin : button->findChildren<SpinAnimation *>(Qt::FindDirectChildrenOnly)) {
        // An ended spin stays a child until its deferred deletion, so it has to be skipped.
        if (!spin->m_ended && spin->m_key == key)
            return spin;
    }
    return nullptr;
}

void SpinAnimation::removeAllAnimations(QAbstractButton *button)
{
    if (!button)
        return;
    for (SpinAnimation *spin : button->findChildren<SpinAnimation *>(Qt::FindDirectChildrenOnly))
        spin->end(false);
}

double SpinAnimation::angle() const
{
    return currentValue().toDouble();
}

void SpinAnimation::end(bool finished)
{
    if (m_ended)
        return;
    // Set before stop(), so a nested call returns at once and the end is not reported twice.
    m_ended = true;
    if (state() != QAbstractAnimation::Stopped)
        stop();
    if (m_button) {
        // With the filter gone, the repaint shows the button's own unturned drawing.
        m_button->removeEventFilter(this);
        m_button->update();
    }
    deleteLater();
    // Last: a receiver may add the next turn from here.
    emit animationDidStop(finished);
}

bool SpinAnimation::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || watched != m_button || m_ended)
        return false;
    const QSize size = m_button->iconSize();
    const QPixmap image = m_button->icon().pixmap(size, m_button->devicePixelRatioF());
    QPainter p(m_button);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.translate(m_button->width() / 2.0, m_button->height() / 2.0);
    p.rotate(qRadiansToDegrees(angle()));
    // The target is in logical units about the moved origin, the source in the pixmap's own
    // pixels.
    p.drawPixmap(QRectF(-size.width() / 2.0, -size.height() / 2.0, size.width(), size.height()), image,
                 image.rect());
    // Swallows the event, so the button's normal painting does not cover the turned icon.
    return true;
}
