/*
 * Reads and writes the attributes of a library item by name through the value store of
 * ManagedObject, with no fields of its own. Every attribute is text, including the size and the
 * track count. The name in a getter must match the one in its setter, and ModelDataCenter uses
 * "key" and "isFile" in its queries as well, so a rename has to reach all of them. Setters do not
 * save; ModelDataCenter saves the context afterwards.
 */
#include "Libs.h"

QString Libs::isFile() const
{
    return value(QStringLiteral("isFile"));
}

void Libs::setIsFile(const QString &value)
{
    setValue(QStringLiteral("isFile"), value);
}

QString Libs::key() const
{
    return value(QStringLiteral("key"));
}

void Libs::setKey(const QString &value)
{
    setValue(QStringLiteral("key"), value);
}

QString Libs::namealbum() const
{
    return value(QStringLiteral("namealbum"));
}

void Libs::setNamealbum(const QString &value)
{
    setValue(QStringLiteral("namealbum"), value);
}

QString Libs::author() const
{
    return value(QStringLiteral("author"));
}

void Libs::setAuthor(const QString &value)
{
    setValue(QStringLiteral("author"), value);
}

QString Libs::namefile() const
{
    return value(QStringLiteral("namefile"));
}

void Libs::setNamefile(const QString &value)
{
    setValue(QStringLiteral("namefile"), value);
}

QString Libs::path() const
{
    return value(QStringLiteral("path"));
}

void Libs::setPath(const QString &value)
{
    setValue(QStringLiteral("path"), value);
}

QString Libs::tracks() const
{
    return value(QStringLiteral("tracks"));
}

void Libs::setTracks(const QString &value)
{
    setValue(QStringLiteral("tracks"), value);
}

QString Libs::size() const
{
    return value(QStringLiteral("size"));
}

void Libs::setSize(const QString &value)
{
    setValue(QStringLiteral("size"), value);
}
