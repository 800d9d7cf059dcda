/*
 * Makes rows through a registry of factories keyed by entity name, and reads and changes their
 * values by attribute name or index. Names are turned into indexes by the entity description, and
 * changes by name end in setValueAt(), which records the old values and tells the context.
 */
#include "ManagedObject.h"

#include "ManagedObjectContext.h"

#include <QDebug>
#include <QHash>

namespace {

QHash<QString, ManagedObject::Factory> &factories()
{
    static QHash<QString, ManagedObject::Factory> registry;
    return registry;
}

} // namespace

void ManagedObject::registerEntityClass(const QString &entityName, Factory factory)
{
    factories().insert(entityName, factory);
}

ManagedObject::Factory ManagedObject::factoryFor(const QString &entityName)
{
    return factories().value(entityName);
}

ManagedObject *ManagedObject::create(const QString &entityName)
{
    const Factory factory = factories().value(entityName);
    // An entity without a registered factory gets a plain ManagedObject.
    return factory ? factory() : new ManagedObject;
}

ManagedObject::ManagedObject() = default;
ManagedObject::~ManagedObject() = default;

QString ManagedObject::entityName() const
{
    return m_entity ? m_entity->name : QString();
}

QString ManagedObject::value(const QString &attribute) const
{
    if (!m_entity)
        return {};
    const int index = m_entity->indexOf(attribute);
    if (index < 0) {
        qWarning() << "ManagedObject: entity" << m_entity->name << "has no attribute" << attribute;
        return {};
    }
    return m_values.value(index);
}

void ManagedObject::setValue(const QString &attribute, const QString &value)
{
    const int index = m_entity ? m_entity->indexOf(attribute) : -1;
    if (index < 0) {
        qWarning() << "ManagedObject: entity" << entityName() << "has no attribute" << attribute;
        return;
    }
    setValueAt(index, value);
}

void ManagedObject::setValueAt(int index, const QString &value)
{
    if (index < 0 || index >= m_values.size())
        return;
    if (m_deleted) {
        qWarning() << "ManagedObject: change to a deleted row ignored" << m_objectID.toString();
        return;
    }
    const QString &current = m_values.at(index);
    // A null QString equals an empty one, so isNull() is compared too: setting "" on an unset
    // attribute is a change.
    if (current == value && current.isNull() == value.isNull())
        return;
    // Must run before the assignment below. An inserted row has no stored values to keep, and an
    // updated one already has its copy.
    if (m_context && !m_inserted && !m_updated)
        m_storedValues = m_values;
    m_values[index] = value;
    if (m_context)
        m_context->objectDidChange(this);
}
