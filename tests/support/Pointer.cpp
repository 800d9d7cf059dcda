#include "Pointer.h"

#include <QAbstractSlider>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWidget>

namespace Pointer {

namespace {
// Longer than any of the kit's slide and fade animations.
constexpr int settleMs = 1500;
} // namespace

QWidget *widgetAt(QWidget *window, QPoint pos)
{
    if (!window || !window->rect().contains(pos))
        return nullptr;
    // QWidget::childAt skips hidden children and those with WA_TransparentForMouseEvents, and honours masks,
    // the same walk QWidgetWindow makes for a press.
    QWidget *hit = window->childAt(pos);
    return hit ? hit : window;
}

QWidget *clickAt(QWidget *window, QPoint pos, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    QWidget *target = widgetAt(window, pos);
    if (!target)
        return nullptr;
    const QPoint local = target->mapFrom(window, pos);
    // Press and release go to the same widget, as the implicit grab of a real press makes them. A press the
    // target ignores travels to its parents through QApplication::notify.
    QPointer<QWidget> guard(target);
    QTest::mousePress(target, button, modifiers, local);
    // A press may close the screen the widget stood on; the release then has nowhere to go.
    if (guard)
        QTest::mouseRelease(target, button, modifiers, local);
    return target;
}

QWidget *click(QWidget *control, Qt::MouseButton button)
{
    return click(control, control->rect().center(), button);
}

QWidget *click(QWidget *control, QPoint local, Qt::MouseButton button)
{
    QPointer<QWidget> target(control);
    // A user waits for a sliding screen or a moving button to come to rest before pressing it; whatever is
    // on top once it has (or after the wait) takes the press.
    auto lands = [&] {
        if (!target)
            return true;
        QWidget *window = target->window();
        const QWidget *hit = widgetAt(window, target->mapTo(window, local));
        return hit && (hit == target || target->isAncestorOf(hit));
    };
    (void)QTest::qWaitFor(lands, settleMs);
    if (!target)
        return nullptr;
    QWidget *window = control->window();
    return clickAt(window, control->mapTo(window, local), button);
}

bool reaches(QWidget *control)
{
    QWidget *window = control->window();
    const QWidget *hit = widgetAt(window, control->mapTo(window, control->rect().center()));
    return hit && (hit == control || control->isAncestorOf(hit));
}

QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nothing");
    QString text = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty())
        text += QStringLiteral(" \"%1\"").arg(widget->objectName());
    for (const QWidget *up = widget->parentWidget(); up; up = up->parentWidget()) {
        const QString cls = QString::fromLatin1(up->metaObject()->className());
        if (!cls.startsWith(QLatin1Char('Q'))) {
            text += QStringLiteral(" in %1").arg(cls);
            break;
        }
    }
    return text;
}

QPoint sliderPoint(QAbstractSlider *slider, double fraction)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    QStyle *style = slider->style();
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const int span = groove.width() - handle.width();
    return QPoint(groove.x() + handle.width() / 2 + qRound(fraction * span), slider->height() / 2);
}

bool dragSlider(QAbstractSlider *slider, const QList<double> &fractions)
{
    QWidget *window = slider->window();
    // Moves carry the held button, as a real drag's do; every event goes to what lies at its point.
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons held) {
        const QPoint at = slider->mapTo(window, local);
        if (widgetAt(window, at) != slider)
            return false;
        QMouseEvent event(type, QPointF(local), QPointF(slider->mapToGlobal(local)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(slider, &event);
        return true;
    };
    const double start =
        double(slider->sliderPosition() - slider->minimum()) / qMax(1, slider->maximum() - slider->minimum());
    if (fractions.isEmpty() || !send(QEvent::MouseButtonPress, sliderPoint(slider, start), Qt::LeftButton))
        return false;
    for (double fraction : fractions)
        send(QEvent::MouseMove, sliderPoint(slider, fraction), Qt::LeftButton);
    return send(QEvent::MouseButtonRelease, sliderPoint(slider, fractions.last()), Qt::NoButton);
}

} // namespace Pointer
