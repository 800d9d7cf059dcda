/*
 * Gives typed access to one stored library row. ModelDataCenter looks rows up by key and isFile
 * together, so a book and a single track may share a key.
 */
#pragma once

#include "platform/objectstore/ManagedObject.h"

#include <QString>

// A library item: a downloaded book (isFile "0") or a single downloaded track (isFile "1").
class Libs : public ManagedObject
{
    Q_OBJECT
public:
    // Used both to register the class and to name the entity in queries, so the two cannot drift
    // apart.
    static constexpr const char *EntityName = "Libs";

    QString isFile() const;
    void setIsFile(const QString &value);
    QString key() const;
    void setKey(const QString &value);
    QString namealbum() const;
    void setNamealbum(const QString &value);
    QString author() const;
    void setAuthor(const QString &value);
    QString namefile() const;
    void setNamefile(const QString &value);
    QString path() const;
    void setPath(const QString &value);
    QString tracks() const;
    void setTracks(const QString &value);
    QString size() const;
    void setSize(const QString &value);
};
