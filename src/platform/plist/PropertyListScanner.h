#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

// Reads a large XML property list whose root is a dictionary one root entry at a time, without building the
// document: each entry comes with where its value lies in the file and a two-level summary of it (its own
// entries, with the text of those that are strings, and the kinds of the values one level further down).
// The whole value of an entry is read later from its place in the file, by the tree-building reader, so it is
// exactly what PropertyList::readFile would have given for it. The document is checked as it goes: malformed
// markup, a dictionary entry without its value, an unknown element or nesting deeper than
// PropertyList::maxNestingDepth makes the whole scan fail, with the reason.
class PropertyListScanner
{
public:
    enum class Kind : quint8
    {
        Dictionary,
        Array,
        String,
        Other
    };

    // One entry of a container summarised: for a string its text, for a container the kinds of its values
    // (and, for a dictionary, their keys).
    struct Field
    {
        QString key;
        Kind kind = Kind::Other;
        QString text;
        QStringList childKeys;
        QList<Kind> childKinds;
    };

    struct Entry
    {
        QString key;
        Kind kind = Kind::Other;
        // Where the value lies in the file, whitespace before it included: bytes [begin, end).
        qint64 begin = 0;
        qint64 end = 0;
        // For a dictionary value, its entries in the order written; for a string value, `text`.
        QList<Field> fields;
        QString text;
        // False when a value in `fields` is of a kind other than a string or a container: its Qt value is then
        // only to be had from readValue.
        bool stringsOnly = true;
    };

    enum class Outcome
    {
        Read,
        // Not a document this reader takes: a binary property list (BinaryPropertyListScanner's), or XML in an
        // encoding other than UTF-8 (the tree-building reader's).
        NotScannable,
        Failed
    };

    using Visitor = std::function<void(Entry &&entry)>;

    // Scans a file (a Qt resource path included). With a root other than a dictionary, rootIsDictionary is
    // false and no entry comes. The visitor runs on the calling thread; it may cancel the scan by returning
    // through `cancelled` (checked between entries).
    static Outcome scanFile(const QString &path, const Visitor &visitor, bool *rootIsDictionary,
                            QString *error, const std::function<bool()> &cancelled = nullptr);
    // The same for bytes in memory.
    static Outcome scanData(const QByteArray &data, const Visitor &visitor, bool *rootIsDictionary,
                            QString *error);

    // The Qt value of one entry's bytes, as PropertyList::readFile gives values.
    static std::optional<QVariant> readValue(const QString &path, qint64 begin, qint64 end,
                                             QString *error = nullptr);
    static std::optional<QVariant> readValueFromData(const QByteArray &data, qint64 begin, qint64 end,
                                                     QString *error = nullptr);
};
