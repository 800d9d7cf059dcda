#pragma once

#include "AudiobookInfo.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>

struct CatalogueSource;

// A catalogue's books in list order ("audiobook0", "audiobook1", ..., an empty record for a gap), with their
// names case-folded for a case-blind search. A large catalogue's records may hold the books' own fields
// only, with "elements" empty: wholeBook gives the record with its tracks, read when it is wanted.
struct CatalogueBooks
{
    QList<AudiobookInfo> books;
    QStringList foldedNames;
    std::shared_ptr<const CatalogueSource> source;

    // The record of the book at a list index whole, tracks included; an empty record for a gap.
    AudiobookInfo wholeBook(qsizetype index) const;
};

// Reads the catalogue in use (the bundled one, or a file the user chose) and keeps what it read for as long
// as the file stays the same; a large catalogue is read on a worker thread. Main thread only.
class CatalogueReader
{
public:
    // The whole catalogue root ("audiobook0", "audiobook1", ...), or an empty map when the catalogue is
    // missing or cannot be read. Records that are not dictionaries are left out.
    static QVariantMap readPlistGetAudioBook(const QString &name);
    // The same books in list order (see CatalogueBooks::wholeBook for their tracks).
    static CatalogueBooks readPlistGetAudioBookInOrder(const QString &name);
    // The same books in list order, for a screen that shows them as they come: `whole` gets them, and before
    // that `outline` may get them with their "elements" empty. A small or already read catalogue goes to
    // `whole` before this returns; a large one is read on a worker thread, and what it gives arrives on
    // context's thread (nothing once context has gone). A readPlistGetAudioBook meanwhile waits for that read
    // instead of reading again.
    static void readPlistGetAudioBookInBackground(const QString &name, QObject *context,
                                                  std::function<void(const CatalogueBooks &)> outline,
                                                  std::function<void(const CatalogueBooks &)> whole);
    // Starts reading the catalogue on a worker thread, so that it is under way (or done) while the screens
    // are built.
    static void prefetchCatalogue();
    // One book record of the catalogue, or nothing when there is no such entry.
    static std::optional<AudiobookInfo> readPlistGetAudioBookBykey(const QString &name, const QString &key);

    // Where the catalogue named "ListAlbum" is read from; an empty path restores the bundled resource.
    static void setCatalogueFile(const QString &path);
    static QString catalogueFile();
    // The catalogue that comes with the player, in use when no other is chosen.
    static QString bundledCatalogueFile();
    // The folder of the catalogue file chosen, or an empty text for the bundled catalogue.
    static QString chosenCatalogueFolder();
};
