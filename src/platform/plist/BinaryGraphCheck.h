#pragma once

#include <QByteArray>
#include <QString>

// The checks that stand between a binary property list and any reader of it: the trailer and offset table lie
// inside the file, every reference names an object, no key holds a NUL character, and the object graph has no
// cycle, nests no deeper than PropertyList::maxNestingDepth and unfolds to no more than
// PropertyList::maxExpandedObjects nodes. False, with the reason PropertyList gives, otherwise.
namespace BinaryGraphCheck {
bool withinLimits(const QByteArray &data, QString *error);
}
