#pragma once

#include <QList>
#include <QPainter>
#include <QSize>
#include <QString>

// One image resource: its file name (without ".png"), its size at scale 1 in pixels, the scales written
// (1 gives "<name>.png", 2 gives "<name>@2x.png") and the function that draws it in logical units.
struct ImageEntry
{
    QString name;
    QSize size;
    QList<int> scales;
    void (*draw)(QPainter &painter, const QSizeF &size);
};

// Every image the player uses apart from the book covers, in one place.
const QList<ImageEntry> &imageTable();

// The file name written for `entry` at `scale`.
QString imageFileName(const ImageEntry &entry, int scale);
