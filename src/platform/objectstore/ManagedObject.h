#pragma once

#include "EntityDescription.h"
#include "ManagedObjectID.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>

class ManagedObjectContext;

// One row of an entity, owned by its context: the context keeps one live object per stored row, so every
// list that holds the row holds the same object. Values are text; an attribute never set reads as a null
// QString. A deleted row stays a valid object (isDeleted() true, values readable) until its context goes.
class ManagedObject : public QObject
{
    Q_OBJECT
public:
    using Factory = ManagedObject *(*)();

    // Rows of the entity are made as objects of the class the factory makes (ManagedObject otherwise).
    static void registerEntityClass(const QString &entityName, Factory factory);
    template <class T> static void registerEntityClass(const QString &entityName)
    {
        registerEntityClass(entityName, []() -> ManagedObject * { return new T; });
    }
    static ManagedObject *create(const QString &entityName);
    // The registered factory of the entity; null for plain ManagedObject rows.
    static Factory factoryFor(const QString &entityName);

    ManagedObject();
    ~ManagedObject() override;

    QString entityName() const;
    ManagedObjectID objectID() const { return m_objectID; }
    ManagedObjectContext *managedObjectContext() const { return m_context; }

    QString value(const QString &attribute) const;
    QString valueAt(int index) const { return m_values.value(index); }
    // Changes the row in its context only; a save writes it.
    void setValue(const QString &attribute, const QString &value);
    void setValueAt(int index, const QString &value);

    bool isInserted() const { return m_inserted; }
    bool isUpdated() const { return m_updated; }
    bool isDeleted() const { return m_deleted; }

private:
    friend class ManagedObjectContext;

    std::shared_ptr<const EntityDescription> m_entity;
    ManagedObjectContext *m_context = nullptr;
    ManagedObjectID m_objectID;
    QList<QString> m_values;
    // The values as stored, kept from the first change after a save so that a failed save can restore them.
    QList<QString> m_storedValues;
    qint64 m_insertSequence = 0;
    bool m_inserted = false;
    bool m_updated = false;
    bool m_deleted = false;
};
