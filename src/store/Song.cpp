/*
 * Reads and writes a song's fields as values under string keys in the managed object. A getter and
 * its setter must use the same key, because the keys are plain strings and a mismatch would still
 * compile. Time is held as text, and the setters make no save call themselves.
 */
#include "Song.h"

QString Song::author() const
{
    return value(QStringLiteral("author"));
}

void Song::setAuthor(const QString &value)
{
    setValue(QStringLiteral("author"), value);
}

QString Song::keylibs() const
{
    return value(QStringLiteral("keylibs"));
}

void Song::setKeylibs(const QString &value)
{
    setValue(QStringLiteral("keylibs"), value);
}

QString Song::name() const
{
    return value(QStringLiteral("name"));
}

void Song::setName(const QString &value)
{
    setValue(QStringLiteral("name"), value);
}

QString Song::time() const
{
    return value(QStringLiteral("time"));
}

void Song::setTime(const QString &value)
{
    setValue(QStringLiteral("time"), value);
}

QString Song::url() const
{
    return value(QStringLiteral("url"));
}

void Song::setUrl(const QString &value)
{
    setValue(QStringLiteral("url"), value);
}

QString Song::lyrics() const
{
    return value(QStringLiteral("lyrics"));
}

void Song::setLyrics(const QString &value)
{
    setValue(QStringLiteral("lyrics"), value);
}
