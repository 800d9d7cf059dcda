#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QString>

// The identity of a row: its entity and its key in the store. A row inserted and not yet saved has a
// temporary identity, which the context still resolves after the save.
class ManagedObjectID
{
public:
    ManagedObjectID() = default;
    ManagedObjectID(const QString &entityName, qint64 key, bool temporary)
        : m_entityName(entityName), m_key(key), m_temporary(temporary)
    {
    }

    bool isValid() const { return !m_entityName.isEmpty(); }
    bool isTemporary() const { return m_temporary; }
    QString entityName() const { return m_entityName; }
    qint64 key() const { return m_key; }
    // "Entity/p12" for a stored row, "Entity/t3" for a temporary one.
    QString toString() const;

    friend bool operator==(const ManagedObjectID &a, const ManagedObjectID &b)
    {
        return a.m_entityName == b.m_entityName && a.m_key == b.m_key && a.m_temporary == b.m_temporary;
    }
    friend bool operator!=(const ManagedObjectID &a, const ManagedObjectID &b) { return !(a == b); }
    friend size_t qHash(const ManagedObjectID &id, size_t seed = 0)
    {
        return qHashMulti(seed, id.m_entityName, id.m_key, id.m_temporary);
    }

private:
    QString m_entityName;
    qint64 m_key = 0;
    bool m_temporary = false;
};

Q_DECLARE_METATYPE(ManagedObjectID)
