#pragma once

#include "EntityDescription.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

// The description of the stored entities, read from a small JSON file of our own:
//   {"entities": [{"name": "Item", "attributes": ["title", ...], "indexes": [["title"], ...]}, ...]}
// Every attribute holds text. The version hash identifies the entities and attributes, so that a store file
// can tell whether this model made it.
class ManagedObjectModel : public QObject
{
    Q_OBJECT
public:
    explicit ManagedObjectModel(QObject *parent = nullptr);
    // The same description, for another thread (a model is read by the thread that owns it).
    struct Description
    {
        QList<EntityDescription> entities;
        QByteArray versionHash;
    };
    Description description() const { return {m_entities, m_versionHash}; }
    explicit ManagedObjectModel(const Description &description, QObject *parent = nullptr)
        : QObject(parent), m_entities(description.entities), m_versionHash(description.versionHash)
    {
    }

    // The path of a compiled-in model resource, e.g. ("Library", "momd") -> ":/Library.momd".
    static QString resourcePath(const QString &name, const QString &type);

    bool loadFromFile(const QString &path, QString *error = nullptr);
    bool loadFromJson(const QByteArray &json, QString *error = nullptr);

    bool isValid() const { return !m_entities.isEmpty(); }
    const QList<EntityDescription> &entities() const { return m_entities; }
    const EntityDescription *entity(const QString &name) const;
    QByteArray versionHash() const { return m_versionHash; }

private:
    QList<EntityDescription> m_entities;
    QByteArray m_versionHash;
};
