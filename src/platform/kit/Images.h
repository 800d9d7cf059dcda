#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// Images of the application's resources, looked up by name ("playbutton.png", or "online" for "online.png").
namespace Images {

QPixmap named(const QString &name);
QIcon iconNamed(const QString &name);
bool exists(const QString &name);

// The image file `name` in `folder`, or a null pixmap when there is none or the name is not a plain file name
// of that folder (a path, "..", a hidden file).
QPixmap namedInFolder(const QString &folder, const QString &name);

// Start reading the image that named() or namedInFolder() will be asked for, on a worker thread, so that it
// is decoded by the time it is drawn. Calls from the main thread only, as for the others.
void prefetch(const QString &name);
void prefetchInFolder(const QString &folder, const QString &name);

} // namespace Images
