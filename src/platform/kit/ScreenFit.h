#pragma once

#include <QSize>

// Fitting the tablet's surface to the desktop's screen. Qt fixes its scale factor when the application object
// is made, so the scale is chosen before that, from a short look at the screen.
namespace ScreenFit {

// Room the window takes around the surface: its menu bar and the title bar the window manager adds.
inline constexpr QSize windowParts{0, 72};

// The factor by which the surface must shrink so that `needed` fits in `available` (both in the same units);
// 1 when it fits already. Never enlarges.
double shrinkFactor(QSize available, QSize needed);

// Looks at the primary screen the application will open on (with its own platform options, e.g. -platform)
// and, when the surface in either orientation, with the window parts, does not fit the screen's available
// area, multiplies Qt's scale factor (QT_SCALE_FACTOR) so that it does, but never below 1 (Qt draws widgets
// wrongly below 1; the window scrolls what does not fit then). Call before the QApplication is made.
// Returns the factor applied (1 when nothing changed).
double chooseScaleBeforeStart(int argc, char **argv);

// Whether chooseScaleBeforeStart() found the screen too small for the surface even at scale factor 1: the
// window then fits the screen's free area and scrolls the surface.
bool surfaceScrolls();

} // namespace ScreenFit
