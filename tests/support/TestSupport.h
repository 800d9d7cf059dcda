#pragma once

#include <QSize>
#include <QString>

namespace TestSupport {

// Path of a file under tests/fixtures.
QString fixturePath(const QString &relative);

// Before the application object is made: the offscreen platform with one screen of the given size in pixels
// (at device pixel ratio 1). Returns the configuration file it wrote, for the caller to remove once the
// application exists; empty when it could not be written.
QString useOneOffscreenScreen(QSize pixels);

} // namespace TestSupport
