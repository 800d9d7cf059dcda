#pragma once

#include "platform/objectstore/ManagedObject.h"

#include <QString>

// One downloaded track file of a library book, tied to the book by its title (keyLibs).
class LibsDetail : public ManagedObject
{
    Q_OBJECT
public:
    static constexpr const char *EntityName = "LibsDetail";

    QString keyLibs() const;
    void setKeyLibs(const QString &value);
    QString namefile() const;
    void setNamefile(const QString &value);
    QString pathfile() const;
    void setPathfile(const QString &value);
    QString size() const;
    void setSize(const QString &value);
    QString time() const;
    void setTime(const QString &value);
    QString title() const;
    void setTitle(const QString &value);
    QString url() const;
    void setUrl(const QString &value);
};
