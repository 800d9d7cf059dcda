#pragma once

#include "catalogue/AudiobookInfo.h"
#include "store/Libs.h"

#include <QPointer>
#include <QString>

// One record of the library list: a whole book, shown from its catalogue entry, or a single file, shown from
// its library row.
struct LibraryItem
{
    AudiobookInfo book;
    QPointer<Libs> file;
    bool isFile = false;

    static LibraryItem forBook(const AudiobookInfo &book) { return {book, nullptr, false}; }
    static LibraryItem forFile(Libs *row) { return {{}, row, true}; }

    // The name a search matches: the book's title, or the file's track title.
    QString name() const
    {
        if (isFile)
            return file ? file->namefile() : QString();
        return book.value(QStringLiteral("name")).toString();
    }
    // The library key: the book's catalogue key, or the file's name.
    QString key() const
    {
        if (isFile)
            return file ? file->key() : QString();
        return book.value(QStringLiteral("key")).toString();
    }
};
