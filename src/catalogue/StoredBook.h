#pragma once

#include "AudiobookInfo.h"

#include <QString>

class ManagedObjectContext;

// What the library holds under a catalogue book's key, for the catalogue screens' download questions.
namespace StoredBook {

// The title stored under the book's key when it is another book's (a key is a place in a catalogue, and a
// renamed book or another catalogue's book can hold it), or an empty text.
QString otherTitleStored(const AudiobookInfo &book, ManagedObjectContext *context);
// The question before the book takes the place of the one stored under its key, naming both.
QString replacesMessage(const QString &stored, const QString &book);

} // namespace StoredBook
