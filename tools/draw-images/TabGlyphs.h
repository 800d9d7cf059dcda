#pragma once

#include <QPainter>
#include <QSizeF>

// Tab bar glyphs: one flat colour, the shape carried by the alpha channel.
namespace tabs {

void drawOnline(QPainter &p, const QSizeF &size);   // a globe
void drawLibrary(QPainter &p, const QSizeF &size);  // books on a shelf
void drawDownload(QPainter &p, const QSizeF &size); // an arrow into a tray
void drawPlaylist(QPainter &p, const QSizeF &size); // a list with a note
void drawSetting(QPainter &p, const QSizeF &size);  // a gear

} // namespace tabs
