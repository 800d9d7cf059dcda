#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <optional>

// Reads XML and binary property lists into Qt values: dict -> QVariantMap, array -> QVariantList,
// string -> QString, integer -> qint64, real -> double, bool -> bool, date -> QDateTime (UTC),
// data -> QByteArray; and writes the same kinds of values back (QStringList as an array, any integer type as
// an integer). Documents nested deeper than maxNestingDepth containers, or whose binary object graph
// would expand past maxExpandedObjects nodes, are refused before they reach the parser, which has no such
// limits of its own.
class PropertyList
{
public:
    static constexpr int maxNestingDepth = 64;
    static constexpr qint64 maxExpandedObjects = 16 * 1024 * 1024;

    // Reads a file, a Qt resource path (":/name.plist") included.
    static std::optional<QVariant> readFile(const QString &path, QString *error = nullptr);
    static std::optional<QVariant> readData(const QByteArray &data, QString *error = nullptr);

    enum class Format
    {
        Xml,
        Binary
    };
    // The document for a value, or nothing (with the reason) when the value holds a kind that a property list
    // cannot carry. Dictionaries are written in key order, so the same value always gives the same bytes.
    static std::optional<QByteArray> toData(const QVariant &value, Format format, QString *error = nullptr);
    // Writes the document atomically: a reader sees the old file or the whole new one.
    static bool writeFile(const QString &path, const QVariant &value, Format format, QString *error = nullptr);
};
