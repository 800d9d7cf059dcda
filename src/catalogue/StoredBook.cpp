/*
 * Looks up the library row stored under a catalogue book's key and words the question about
 * replacing it.
 */
#include "StoredBook.h"

#include "store/Libs.h"
#include "store/ModelDataCenter.h"

QString StoredBook::otherTitleStored(const AudiobookInfo &book, ManagedObjectContext *context)
{
    if (!context)
        return {};
    const Libs *row =
        ModelDataCenter().fetchedObjectWithKeyString(book.value(QStringLiteral("key")).toString(), context);
    const QString name = book.value(QStringLiteral("name")).toString();
    // A missing row and an equal title both give an empty text.
    return row && row->namealbum() != name ? row->namealbum() : QString();
}

QString StoredBook::replacesMessage(const QString &stored, const QString &book)
{
    // The two-argument arg() fills the places in one pass, so a "%2" inside a title stays.
    return QStringLiteral(
               "\u201C%1\u201D is in your library under this book's place in the catalogue. Do you want "
               "to download \u201C%2\u201D? It takes the place of \u201C%1\u201D in your library; the "
               "files of \u201C%1\u201D stay on disk.")
        .arg(stored, book);
}
