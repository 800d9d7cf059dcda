#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <Qt>

class QAbstractSlider;
class QWidget;

// Clicks that land where a pointer would: at a point of a window, on whatever widget is on top there. A label
// lying over a button takes the click, exactly as it does for a user.
namespace Pointer {

// The widget a mouse press at `pos` (window coordinates) reaches: the deepest visible child under the point,
// passing over widgets that are transparent for mouse events, as Qt routes a press. Null outside the window.
QWidget *widgetAt(QWidget *window, QPoint pos);

// Press and release at `pos` of `window`, delivered to widgetAt(window, pos). Returns the widget hit (null
// when the point is outside the window and nothing was sent).
QWidget *clickAt(QWidget *window, QPoint pos, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers modifiers = {});

// A click at the centre of `control` (or at `local` in its own coordinates), sent through the point in its
// window: what is on top there gets it. Like a user, it first waits (briefly) for a screen or button that is
// still sliding into place to come to rest under the point. Returns the widget hit.
QWidget *click(QWidget *control, Qt::MouseButton button = Qt::LeftButton);
QWidget *click(QWidget *control, QPoint local, Qt::MouseButton button = Qt::LeftButton);

// True when a press at the centre of `control` reaches the control itself or one of its children.
bool reaches(QWidget *control);

// The point of a slider's groove (in the slider's own coordinates) where the middle of its handle stands at
// `fraction` of the range.
QPoint sliderPoint(QAbstractSlider *slider, double fraction);
// A drag of a slider's handle through the point in its window: pressed on the handle, moved through each
// fraction of the range in turn, let go at the last. False when something else lies over the slider.
bool dragSlider(QAbstractSlider *slider, const QList<double> &fractions);

// "QPushButton \"playButton\" in LibraryTableViewCell" style text naming a widget, for failure messages.
QString describe(const QWidget *widget);

} // namespace Pointer
