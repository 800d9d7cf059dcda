#pragma once

#include <QList>

class QWidget;

namespace ReadingOrder {

// True for a widget the keyboard can work: a button, a field, a slider, or anything that takes focus by Tab.
// Buttons that do not take focus on a tap (so that a tap keeps the keyboard in a search field) still count.
bool isKeyboardControl(const QWidget *widget);

// The keyboard controls inside `scope` that are shown and enabled, in reading order: rows from the top, and
// left to right within a row (controls whose middles lie level count as one row).
QList<QWidget *> controls(QWidget *scope);

} // namespace ReadingOrder
