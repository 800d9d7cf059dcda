#pragma once

#include "catalogue/AudiobookInfo.h"

#include <QString>
#include <QStringList>
#include <functional>

// Makes a catalogue from a folder of audiobooks: each subfolder is a book, its audio files (and those of its
// disc folders, "CD1", "Disc 2", ...) are the tracks; a subfolder without audio is an author's folder of
// books. Writes ListAlbum.plist and the covers it names into the output folder.
class CatalogueBuilder
{
public:
    struct Options
    {
        QString folder;
        QString baseUrl; // as CatalogueTexts::baseUrl gives it
        QString output;
        bool binary = false;
    };

    // One line for every file or folder left out: "<path>: <reason>".
    using Report = std::function<void(const QString &line)>;

    struct Result
    {
        QVariantMap catalogue; // root entries "audiobook0", ...
        int books = 0;
        int tracks = 0;
        QString error; // set when nothing was written
    };

    static Result build(const Options &options, const Report &skipped);
    // The name of the catalogue file in the output folder.
    static QString catalogueFileName();
};
