#include "Pointer.h"

#include <QPointer>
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

} // namespace Pointer
