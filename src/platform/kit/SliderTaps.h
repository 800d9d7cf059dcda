#pragma once

class QAbstractSlider;

namespace SliderTaps {

// A press on the slider's groove puts the handle under the pointer, and a drag can go on from there, as a
// position bar does; without it a press beside the handle steps it by a page.
void jumpToPressedPoint(QAbstractSlider *slider);

} // namespace SliderTaps
