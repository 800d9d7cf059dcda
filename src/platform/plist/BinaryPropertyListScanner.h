#pragma once

#include "PropertyListScanner.h"

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

// The binary counterpart of PropertyListScanner: reads a binary property list ("bplist00") whose root is a
// dictionary one root entry at a time, straight from the file's bytes, without building the document. The
// format is random access (a trailer, a table of object offsets, objects that refer to each other by number),
// so an entry's place is its object number: `begin` is that number and `end` is one past it. The whole value
// of an entry is read later from that object, and is what PropertyList::readFile would have given for it.
// The document is held to every rule the tree-building reader holds it to, with the same reasons: the graph
// checks of BinaryGraphCheck first, then every object the root reaches is checked as the parser checks it
// (as the scan goes, entry by entry), so that a document the parser refuses makes the whole scan fail.
class BinaryPropertyListScanner
{
public:
    using Entry = PropertyListScanner::Entry;
    using Outcome = PropertyListScanner::Outcome;
    using Visitor = PropertyListScanner::Visitor;

    // NotScannable for a document that is not a binary property list. The visitor runs on the calling
    // thread; `cancelled` is asked between entries.
    static Outcome scanFile(const QString &path, const Visitor &visitor, bool *rootIsDictionary, QString *error,
                            const std::function<bool()> &cancelled = nullptr);
    static Outcome scanData(const QByteArray &data, const Visitor &visitor, bool *rootIsDictionary,
                            QString *error);

    // The Qt value of one object of a scanned document, as PropertyList::readFile gives values.
    static std::optional<QVariant> readValue(const QString &path, qint64 object, QString *error = nullptr);
    static std::optional<QVariant> readValueFromData(const QByteArray &data, qint64 object,
                                                     QString *error = nullptr);

    // Whether the bytes are a binary property list, as the tree-building reader tells them apart.
    static bool isBinary(const QByteArray &head);
};
