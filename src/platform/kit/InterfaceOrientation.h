#pragma once

#include <QSize>
#include <QString>

// The four interface orientations of the tablet.
enum class InterfaceOrientation
{
    Portrait,
    PortraitUpsideDown,
    LandscapeLeft,
    LandscapeRight,
};

inline bool isPortrait(InterfaceOrientation o)
{
    return o == InterfaceOrientation::Portrait || o == InterfaceOrientation::PortraitUpsideDown;
}

inline bool isLandscape(InterfaceOrientation o)
{
    return !isPortrait(o);
}

// The size of the application's screen in an orientation: 768 x 1004 upright, 1024 x 748 on its side.
QSize screenSizeFor(InterfaceOrientation o);

// The next orientation when the device is turned a quarter clockwise (or anticlockwise).
InterfaceOrientation rotatedClockwise(InterfaceOrientation o);
InterfaceOrientation rotatedAnticlockwise(InterfaceOrientation o);

QString orientationName(InterfaceOrientation o);
