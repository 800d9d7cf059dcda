#pragma once

#include "platform/kit/InterfaceOrientation.h"

// The answer the screens with the rotation lock give when the interface may turn: read afresh at every
// question. Unlocked, every orientation; locked while upright, the two upright orientations; locked on its
// side (or with no recorded orientation), the two landscape ones.
namespace RotationRule {

bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation);

} // namespace RotationRule
