#pragma once

#include "platform/objectstore/ManagedObject.h"

#include <QString>

// One entry of a playlist or of a library book's play-all list (keylibs names the list).
class Song : public ManagedObject
{
    Q_OBJECT
public:
    static constexpr const char *EntityName = "Song";

    QString author() const;
    void setAuthor(const QString &value);
    QString keylibs() const;
    void setKeylibs(const QString &value);
    QString name() const;
    void setName(const QString &value);
    QString time() const;
    void setTime(const QString &value);
    QString url() const;
    void setUrl(const QString &value);
    QString lyrics() const;
    void setLyrics(const QString &value);
};
