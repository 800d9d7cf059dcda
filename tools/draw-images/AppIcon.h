#pragma once

#include <QPainter>
#include <QSizeF>

// The application icon: headphones over an open book on a deep teal tile.
void drawAppIcon(QPainter &p, const QSizeF &size);
