#include "ManagedObjectContext.h"

#include "ManagedObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "StoreTransaction.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

namespace {

QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// A null text is stored as NULL, an empty one as ''.
QVariant bindable(const QString &value)
{
    return value.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(value);
}

QString readText(const QVariant &value)
{
    if (value.isNull())
        return QString();
    QString text = value.toString();
    return text.isNull() ? QString(QLatin1String("")) : text;
}

void setSqlError(StoreError *error, const QString &description, const QSqlQuery &query)
{
    if (!error)
        return;
    error->description = description;
    error->userInfo = {{QStringLiteral("reason"), query.lastError().text()},
                       {QStringLiteral("code"), query.lastError().nativeErrorCode()}};
}

// Store order: unset first, then by code point, as SQLite's binary collation compares UTF-8 bytes.
int compareTexts(const QString &a, const QString &b)
{
    if (a.isNull() || b.isNull())
        return int(b.isNull()) - int(a.isNull());
    const QByteArray ua = a.toUtf8();
    const QByteArray ub = b.toUtf8();
    return ua < ub ? -1 : (ub < ua ? 1 : 0);
}

// Stored rows in key order, then rows inserted since the last save in the order they were made.
qint64 insertionOrder(const ManagedObject *object)
{
    return object->objectID().isTemporary() ? (qint64(1) << 62) + object->objectID().key()
                                            : object->objectID().key();
}

} // namespace

ManagedObjectContext::ManagedObjectContext(QObject *parent) : QObject(parent) {}

ManagedObjectContext::~ManagedObjectContext() = default;

PersistentStoreCoordinator *ManagedObjectContext::persistentStoreCoordinator() const
{
    return m_coordinator;
}

void ManagedObjectContext::setPersistentStoreCoordinator(PersistentStoreCoordinator *coordinator)
{
    m_coordinator = coordinator;
    m_entities.clear();
}

std::shared_ptr<const EntityDescription> ManagedObjectContext::entityNamed(const QString &name,
                                                                           StoreError *error)
{
    if (auto found = m_entities.constFind(name); found != m_entities.constEnd())
        return *found;
    const ManagedObjectModel *model = m_coordinator ? m_coordinator->managedObjectModel() : nullptr;
    const EntityDescription *entity = model ? model->entity(name) : nullptr;
    if (!entity) {
        if (error) {
            error->description = model ? QStringLiteral("The model has no entity %1").arg(name)
                                       : QStringLiteral("The context has no store coordinator");
            error->userInfo.clear();
        }
        return nullptr;
    }
    auto shared = std::make_shared<const EntityDescription>(*entity);
    m_entities.insert(name, shared);
    return shared;
}

ManagedObject *ManagedObjectContext::insertNewObject(const QString &entityName)
{
    StoreError error;
    const auto entity = entityNamed(entityName, &error);
    if (!entity) {
        qWarning() << "ManagedObjectContext: cannot insert:" << error.description;
        return nullptr;
    }
    ManagedObject *object = ManagedObject::create(entityName);
    object->setParent(this);
    object->m_entity = entity;
    object->m_context = this;
    object->m_values.resize(entity->attributes.size());
    object->m_inserted = true;
    object->m_insertSequence = ++m_nextTemporaryKey;
    object->m_objectID = ManagedObjectID(entityName, object->m_insertSequence, true);
    m_temporary.insert(object->m_insertSequence, object);
    m_inserted.append(object);
    return object;
}

void ManagedObjectContext::deleteObject(ManagedObject *object)
{
    if (!object || object->m_context != this || object->m_deleted)
        return;
    if (object->m_inserted) {
        m_inserted.removeOne(object);
        object->m_inserted = false;
    } else {
        if (object->m_updated) {
            m_updated.removeOne(object);
            object->m_updated = false;
        }
        m_deleted.append(object);
    }
    object->m_deleted = true;
}

void ManagedObjectContext::objectDidChange(ManagedObject *object)
{
    if (object->m_inserted || object->m_deleted || object->m_updated)
        return;
    object->m_updated = true;
    m_updated.append(object);
}

bool ManagedObjectContext::matches(const ManagedObject *object, const FetchRequest &request) const
{
    for (const FetchRequest::Equality &equality : request.predicate()) {
        const QString value = object->value(equality.attribute);
        if (value.isNull() != equality.value.isNull() || value != equality.value)
            return false;
    }
    return true;
}

void ManagedObjectContext::sortInMemory(QList<ManagedObject *> &rows, const FetchRequest &request) const
{
    std::stable_sort(rows.begin(), rows.end(), [&](const ManagedObject *a, const ManagedObject *b) {
        for (const FetchRequest::SortDescriptor &sort : request.sortDescriptors()) {
            const int order = compareTexts(a->value(sort.attribute), b->value(sort.attribute));
            if (order != 0)
                return sort.ascending ? order < 0 : order > 0;
        }
        return insertionOrder(a) < insertionOrder(b);
    });
}

std::optional<QList<ManagedObject *>> ManagedObjectContext::executeFetchRequest(const FetchRequest &request,
                                                                                StoreError *error)
{
    const auto entity = entityNamed(request.entityName(), error);
    if (!entity)
        return std::nullopt;

    QStringList conditions;
    QList<QVariant> bindings;
    for (const FetchRequest::Equality &equality : request.predicate()) {
        if (entity->indexOf(equality.attribute) < 0) {
            if (error) {
                error->description =
                    QStringLiteral("Entity %1 has no attribute %2").arg(entity->name, equality.attribute);
                error->userInfo.clear();
            }
            return std::nullopt;
        }
        if (equality.value.isNull()) {
            conditions.append(quoted(equality.attribute) + QStringLiteral(" IS NULL"));
        } else {
            conditions.append(quoted(equality.attribute) + QStringLiteral(" = ?"));
            bindings.append(equality.value);
        }
    }
    QStringList order;
    for (const FetchRequest::SortDescriptor &sort : request.sortDescriptors()) {
        if (entity->indexOf(sort.attribute) < 0) {
            if (error) {
                error->description =
                    QStringLiteral("Entity %1 has no attribute %2").arg(entity->name, sort.attribute);
                error->userInfo.clear();
            }
            return std::nullopt;
        }
        order.append(quoted(sort.attribute) +
                     (sort.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
    }
    order.append(QStringLiteral("_pk"));

    QStringList columns = {QStringLiteral("_pk")};
    for (const QString &attribute : entity->attributes)
        columns.append(quoted(attribute));
    QString sql =
        QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), quoted(entity->name));
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));

    if (!m_coordinator) {
        if (error)
            *error = {QStringLiteral("The context has no store coordinator"), {}};
        return std::nullopt;
    }
    QSqlQuery *query = m_coordinator->preparedStatement(sql, error);
    if (!query)
        return std::nullopt;
    for (int i = 0; i < bindings.size(); ++i)
        query->bindValue(i, bindings.at(i));
    if (!query->exec()) {
        setSqlError(error, QStringLiteral("The store cannot fetch %1").arg(entity->name), *query);
        query->finish();
        return std::nullopt;
    }

    const int attributeCount = int(entity->attributes.size());
    QList<ManagedObject *> rows;
    while (query->next()) {
        const ManagedObjectID id(entity->name, query->value(0).toLongLong(), false);
        ManagedObject *object = m_registered.value(id);
        if (object && (object->m_deleted || object->m_updated))
            continue; // pending changes are matched in memory below
        if (!object) {
            object = ManagedObject::create(entity->name);
            object->setParent(this);
            object->m_entity = entity;
            object->m_context = this;
            object->m_objectID = id;
            m_registered.insert(id, object);
        }
        object->m_values.resize(attributeCount);
        for (int i = 0; i < attributeCount; ++i)
            object->m_values[i] = readText(query->value(i + 1));
        rows.append(object);
    }
    query->finish();

    QList<ManagedObject *> pending;
    for (ManagedObject *object : std::as_const(m_updated)) {
        if (object->m_entity->name == entity->name && matches(object, request))
            pending.append(object);
    }
    for (ManagedObject *object : std::as_const(m_inserted)) {
        if (object->m_entity->name == entity->name && matches(object, request))
            pending.append(object);
    }
    if (!pending.isEmpty()) {
        rows += pending;
        sortInMemory(rows, request);
    }
    return rows;
}

ManagedObject *ManagedObjectContext::existingObjectWithID(const ManagedObjectID &id, StoreError *error)
{
    if (!id.isValid())
        return nullptr;
    ManagedObject *object = id.isTemporary() ? m_temporary.value(id.key()) : m_registered.value(id);
    if (object && object->m_entity && object->m_entity->name == id.entityName())
        return object->m_deleted ? nullptr : object;
    if (id.isTemporary())
        return nullptr;

    // Not fetched yet: look the key up in the store.
    const auto entity = entityNamed(id.entityName(), error);
    if (!entity || !m_coordinator)
        return nullptr;
    QStringList columns = {QStringLiteral("_pk")};
    for (const QString &attribute : entity->attributes)
        columns.append(quoted(attribute));
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE _pk = ?")
                            .arg(columns.join(QStringLiteral(", ")), quoted(entity->name));
    QSqlQuery *query = m_coordinator->preparedStatement(sql, error);
    if (!query)
        return nullptr;
    query->bindValue(0, id.key());
    if (!query->exec()) {
        setSqlError(error, QStringLiteral("The store cannot fetch %1").arg(entity->name), *query);
        query->finish();
        return nullptr;
    }
    if (query->next()) {
        object = ManagedObject::create(entity->name);
        object->setParent(this);
        object->m_entity = entity;
        object->m_context = this;
        object->m_objectID = id;
        object->m_values.resize(entity->attributes.size());
        for (int i = 0; i < entity->attributes.size(); ++i)
            object->m_values[i] = readText(query->value(i + 1));
        m_registered.insert(id, object);
    }
    query->finish();
    return object;
}

bool ManagedObjectContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

bool ManagedObjectContext::writePending(StoreError *error, QList<qint64> *newKeys)
{
    for (ManagedObject *object : std::as_const(m_inserted)) {
        const EntityDescription &entity = *object->m_entity;
        QStringList columns;
        QStringList marks;
        for (const QString &attribute : entity.attributes) {
            columns.append(quoted(attribute));
            marks.append(QStringLiteral("?"));
        }
        QSqlQuery *query =
            m_coordinator->preparedStatement(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                                 .arg(quoted(entity.name), columns.join(QStringLiteral(", ")),
                                                      marks.join(QStringLiteral(", "))),
                                             error);
        if (!query)
            return false;
        for (int i = 0; i < object->m_values.size(); ++i)
            query->bindValue(i, bindable(object->m_values.at(i)));
        const bool ok = query->exec();
        if (!ok)
            setSqlError(error, QStringLiteral("The store cannot insert into %1").arg(entity.name), *query);
        else
            newKeys->append(query->lastInsertId().toLongLong());
        query->finish();
        if (!ok)
            return false;
    }
    for (ManagedObject *object : std::as_const(m_updated)) {
        const EntityDescription &entity = *object->m_entity;
        QStringList assignments;
        for (const QString &attribute : entity.attributes)
            assignments.append(quoted(attribute) + QStringLiteral(" = ?"));
        QSqlQuery *query = m_coordinator->preparedStatement(
            QStringLiteral("UPDATE %1 SET %2 WHERE _pk = ?")
                .arg(quoted(entity.name), assignments.join(QStringLiteral(", "))),
            error);
        if (!query)
            return false;
        for (int i = 0; i < object->m_values.size(); ++i)
            query->bindValue(i, bindable(object->m_values.at(i)));
        query->bindValue(int(object->m_values.size()), object->m_objectID.key());
        const bool ok = query->exec();
        if (!ok)
            setSqlError(error, QStringLiteral("The store cannot update %1").arg(entity.name), *query);
        query->finish();
        if (!ok)
            return false;
    }
    for (ManagedObject *object : std::as_const(m_deleted)) {
        QSqlQuery *query = m_coordinator->preparedStatement(
            QStringLiteral("DELETE FROM %1 WHERE _pk = ?").arg(quoted(object->m_entity->name)), error);
        if (!query)
            return false;
        query->bindValue(0, object->m_objectID.key());
        const bool ok = query->exec();
        if (!ok)
            setSqlError(error, QStringLiteral("The store cannot delete from %1").arg(object->m_entity->name),
                        *query);
        query->finish();
        if (!ok)
            return false;
    }
    return true;
}

bool ManagedObjectContext::releaseSaves(StoreError *error)
{
    m_savesHeld = false;
    return save(error);
}

bool ManagedObjectContext::save(StoreError *error)
{
    if (m_savesHeld || !hasChanges())
        return true;
    if (!m_coordinator || !m_coordinator->hasStore()) {
        if (error)
            *error = {QStringLiteral("The context has no store to save to"), {}};
        rollback();
        return false;
    }
    QList<qint64> newKeys;
    {
        StoreTransaction transaction(m_coordinator->connectionName());
        if (!transaction.begin(error) || !writePending(error, &newKeys) || !transaction.commit(error)) {
            rollback();
            return false;
        }
    }

    // Written: only now do the rows take their store identities and leave the pending lists.
    for (int i = 0; i < m_inserted.size(); ++i) {
        ManagedObject *object = m_inserted.at(i);
        object->m_objectID = ManagedObjectID(object->m_entity->name, newKeys.at(i), false);
        object->m_inserted = false;
        m_registered.insert(object->m_objectID, object);
    }
    for (ManagedObject *object : std::as_const(m_updated)) {
        object->m_updated = false;
        object->m_storedValues.clear();
    }
    for (ManagedObject *object : std::as_const(m_deleted)) {
        m_registered.remove(object->m_objectID);
        object->m_storedValues.clear();
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
    return true;
}

void ManagedObjectContext::rollback()
{
    for (ManagedObject *object : std::as_const(m_inserted)) {
        object->m_inserted = false;
        object->m_deleted = true;
        m_temporary.remove(object->m_insertSequence);
    }
    for (ManagedObject *object : std::as_const(m_updated)) {
        object->m_values = object->m_storedValues;
        object->m_storedValues.clear();
        object->m_updated = false;
    }
    for (ManagedObject *object : std::as_const(m_deleted)) {
        // A row changed before it was deleted.
        if (!object->m_storedValues.isEmpty())
            object->m_values = object->m_storedValues;
        object->m_storedValues.clear();
        object->m_deleted = false;
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}
