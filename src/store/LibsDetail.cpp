/*
 * Reads and writes the attributes of a downloaded track by name, all as text, through the value
 * store of ManagedObject. Setters only change the object, and ModelDataCenter saves the context
 * once all are set. ModelDataCenter queries "keyLibs" and "namefile" by the same literal names, so
 * these must stay the same in both places.
 */
#include "LibsDetail.h"

// The link to the book is plain text, not an object reference: a track is found only if this
// equals the book title exactly.
QString LibsDetail::keyLibs() const
{
    return value(QStringLiteral("keyLibs"));
}

void LibsDetail::setKeyLibs(const QString &value)
{
    setValue(QStringLiteral("keyLibs"), value);
}

QString LibsDetail::namefile() const
{
    return value(QStringLiteral("namefile"));
}

void LibsDetail::setNamefile(const QString &value)
{
    setValue(QStringLiteral("namefile"), value);
}

QString LibsDetail::pathfile() const
{
    return value(QStringLiteral("pathfile"));
}

void LibsDetail::setPathfile(const QString &value)
{
    setValue(QStringLiteral("pathfile"), value);
}

QString LibsDetail::size() const
{
    return value(QStringLiteral("size"));
}

void LibsDetail::setSize(const QString &value)
{
    setValue(QStringLiteral("size"), value);
}

QString LibsDetail::time() const
{
    return value(QStringLiteral("time"));
}

void LibsDetail::setTime(const QString &value)
{
    setValue(QStringLiteral("time"), value);
}

QString LibsDetail::title() const
{
    return value(QStringLiteral("title"));
}

void LibsDetail::setTitle(const QString &value)
{
    setValue(QStringLiteral("title"), value);
}

QString LibsDetail::url() const
{
    return value(QStringLiteral("url"));
}

void LibsDetail::setUrl(const QString &value)
{
    setValue(QStringLiteral("url"), value);
}
