#pragma once

#include <QPainter>
#include <QSizeF>

// Images that sit on light list rows and forms: white glyphs on a coloured round badge, and plain artwork.
namespace rows {

// The stand-in cover of a single downloaded file: a sound file page.
void drawMp3(QPainter &p, const QSizeF &size);
// The add-to-playlist button of library rows: a plus on a green badge.
void drawAddToPlaylist(QPainter &p, const QSizeF &size);
// The background of the one-line text fields in alerts: a white rounded field with an inset edge.
void drawTextFieldBackground(QPainter &p, const QSizeF &size);
void drawPlaySmall(QPainter &p, const QSizeF &size);
void drawDownload(QPainter &p, const QSizeF &size);
// The download button of a book that is already in the library.
void drawDownloaded(QPainter &p, const QSizeF &size);

} // namespace rows
