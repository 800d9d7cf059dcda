#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

// Images of the application's resources, looked up by name ("playbutton.png", or "online" for "online.png").
namespace Images {

QPixmap named(const QString &name);
QIcon iconNamed(const QString &name);
bool exists(const QString &name);

} // namespace Images
