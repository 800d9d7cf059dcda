#include "ReadingOrder.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QLineEdit>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace ReadingOrder {

bool isKeyboardControl(const QWidget *widget)
{
    if (qobject_cast<const QScrollBar *>(widget))
        return false;
    if (qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QLineEdit *>(widget) ||
        qobject_cast<const QAbstractSlider *>(widget))
        return true;
    // Lists scroll under the pointer; their rows' own controls are what the keyboard reaches.
    if (qobject_cast<const QAbstractScrollArea *>(widget))
        return false;
    return widget->focusPolicy() & Qt::TabFocus;
}

QList<QWidget *> controls(QWidget *scope)
{
    struct Placed
    {
        QWidget *widget;
        QRect rect;
    };
    QList<Placed> found;
    for (QWidget *w : scope->findChildren<QWidget *>()) {
        if (!w->isEnabled() || !w->isVisibleTo(scope) || !isKeyboardControl(w))
            continue;
        if (w->focusProxy())
            continue;
        // Rows scrolled out of a list's view are not on the screen.
        if (w->isVisible() && w->visibleRegion().isEmpty())
            continue;
        found.append({w, QRect(w->mapTo(scope, QPoint(0, 0)), w->size())});
    }
    std::sort(found.begin(), found.end(),
              [](const Placed &a, const Placed &b) { return a.rect.center().y() < b.rect.center().y(); });
    // Group into rows: a control whose middle lies within the first control of the row joins it.
    QList<QWidget *> ordered;
    for (qsizetype i = 0; i < found.size();) {
        const QRect first = found.at(i).rect;
        qsizetype end = i + 1;
        while (end < found.size() && found.at(end).rect.center().y() <= first.bottom())
            ++end;
        std::sort(found.begin() + i, found.begin() + end,
                  [](const Placed &a, const Placed &b) { return a.rect.x() < b.rect.x(); });
        for (qsizetype k = i; k < end; ++k)
            ordered.append(found.at(k).widget);
        i = end;
    }
    return ordered;
}

} // namespace ReadingOrder
