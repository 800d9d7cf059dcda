#pragma once

#include <QPainter>
#include <QSizeF>

// The player screens' controls: a white glyph with a soft shadow inside a white ring on a translucent dark
// disc.
namespace player {

void drawPlay(QPainter &p, const QSizeF &size);
void drawPause(QPainter &p, const QSizeF &size);
void drawStop(QPainter &p, const QSizeF &size);
// Rotationally balanced, so it reads as one spinner while the player turns it.
void drawLoading(QPainter &p, const QSizeF &size);
// Shown while the lyrics face is up: a page of text with a note.
void drawReadLyrics(QPainter &p, const QSizeF &size);
// Shown while the cover or track list is up: a picture frame.
void drawWatch(QPainter &p, const QSizeF &size);

} // namespace player
