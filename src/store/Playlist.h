#pragma once

#include "platform/objectstore/ManagedObject.h"

#include <QString>

// A user playlist; its songs are the Song rows whose keylibs is its name.
class Playlist : public ManagedObject
{
    Q_OBJECT
public:
    static constexpr const char *EntityName = "Playlist";

    QString des() const;
    void setDes(const QString &value);
    QString name() const;
    void setName(const QString &value);
    QString number() const;
    void setNumber(const QString &value);
};
