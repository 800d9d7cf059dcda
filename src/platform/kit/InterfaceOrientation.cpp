/*
 * Maps an orientation to a surface size, a readable name and its neighbours in the clockwise cycle
 * Portrait, LandscapeLeft, PortraitUpsideDown, LandscapeRight. The cycle is written out once, in
 * rotatedClockwise().
 */
#include "InterfaceOrientation.h"

QSize screenSizeFor(InterfaceOrientation o)
{
    return isPortrait(o) ? QSize(768, 1004) : QSize(1024, 748);
}

InterfaceOrientation rotatedClockwise(InterfaceOrientation o)
{
    switch (o) {
    case InterfaceOrientation::Portrait:
        return InterfaceOrientation::LandscapeLeft;
    case InterfaceOrientation::LandscapeLeft:
        return InterfaceOrientation::PortraitUpsideDown;
    case InterfaceOrientation::PortraitUpsideDown:
        return InterfaceOrientation::LandscapeRight;
    case InterfaceOrientation::LandscapeRight:
        return InterfaceOrientation::Portrait;
    }
    // Reached only for a value outside the enumeration.
    return InterfaceOrientation::Portrait;
}

InterfaceOrientation rotatedAnticlockwise(InterfaceOrientation o)
{
    // Three quarter turns clockwise equal one anticlockwise: Portrait passes LandscapeLeft and
    // PortraitUpsideDown and ends at LandscapeRight.
    return rotatedClockwise(rotatedClockwise(rotatedClockwise(o)));
}

QString orientationName(InterfaceOrientation o)
{
    switch (o) {
    case InterfaceOrientation::Portrait:
        return QStringLiteral("portrait");
    case InterfaceOrientation::PortraitUpsideDown:
        return QStringLiteral("portrait upside down");
    case InterfaceOrientation::LandscapeLeft:
        return QStringLiteral("landscape left");
    case InterfaceOrientation::LandscapeRight:
        return QStringLiteral("landscape right");
    }
    return {};
}
