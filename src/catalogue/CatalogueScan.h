#pragma once

#include "CatalogueReader.h"
#include "platform/plist/PropertyListScanner.h"

#include <QVariant>
#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// Where the books of a scanned catalogue lie in its file, by list index (an empty range for a gap), so that a
// book's tracks are read when the book is wanted. In an XML catalogue a place is a range of bytes; in a binary
// one it is the book's object number (begin) and one past it (end).
struct CatalogueSource
{
    QString path;
    bool binary = false;
    // The file as it was when scanned: a file replaced since holds other books at those places.
    QDateTime modified;
    qint64 size = -1;
    std::vector<std::pair<qint64, qint64>> ranges;
};

// The rules a catalogue's records follow, shared by its readers (the scans of an XML or a binary catalogue,
// and the whole read of any other).
namespace CatalogueRecords {

// While a large catalogue is read, its first books go to the screen once this many have been read, so that
// the list shows before the end of the file has been reached.
constexpr qsizetype earlyOutlineBooks = 2000;

// Where a root key stands in the list: "audiobook12" is the thirteenth book; -1 for a key of no such form.
qsizetype bookIndex(const QString &key);
// The books' names case-folded, in list order, for a case-blind search.
void foldNames(CatalogueBooks &books);
// A record as the outline holds it: the book's own fields, its containers as empty values of their kind.
QVariantMap outlineOf(const QVariantMap &whole);
// The whole value at one place of a scanned catalogue, as the tree-building reader gives it.
std::optional<QVariant> valueAt(const CatalogueSource &source, qint64 begin, qint64 end);

} // namespace CatalogueRecords

// What a scan of a catalogue gave.
struct ScannedCatalogue
{
    CatalogueBooks inOrder;
    QString error;       // why the whole catalogue gave nothing
    QStringList dropped; // records left out, with the reason
};

// Reads an XML or a binary catalogue by scanning it: the books' own fields and where each book lies in the
// file, never the tracks. `early` gets the first books once CatalogueRecords::earlyOutlineBooks of them, in
// list order, have been read (on the scanning thread); `cancelled` is asked between books. NotScannable for a
// catalogue of another form (XML in another encoding), which is read whole. modified, size: the file as the
// interface thread found it (a time read on another thread would race with the interface thread's reads of
// the time zone).
PropertyListScanner::Outcome scanCatalogue(const QString &path, const QDateTime &modified, qint64 size,
                                           ScannedCatalogue &read, const std::function<bool()> &cancelled,
                                           std::function<void(const CatalogueBooks &)> early);
