/*
 * Keeps a playlist's fields as values under string keys in the managed object, so a getter and its
 * setter must name the same key; number is text too.
 */
#include "Playlist.h"

QString Playlist::des() const
{
    return value(QStringLiteral("des"));
}

void Playlist::setDes(const QString &value)
{
    setValue(QStringLiteral("des"), value);
}

QString Playlist::name() const
{
    return value(QStringLiteral("name"));
}

void Playlist::setName(const QString &value)
{
    setValue(QStringLiteral("name"), value);
}

QString Playlist::number() const
{
    return value(QStringLiteral("number"));
}

void Playlist::setNumber(const QString &value)
{
    setValue(QStringLiteral("number"), value);
}
