/*
 * Keeps live objects in step with the rows of an SQLite store and writes their pending inserts,
 * changes and deletes back. A new object waits in m_inserted under a temporary identity, while
 * changed and deleted stored rows wait in m_updated and m_deleted. Fetches run statements kept by
 * the coordinator, reuse the objects in m_registered and merge pending rows in memory. save() and
 * deleteObjectsMatching() send pending work through writePending(), then call didWritePending() on
 * success or rollback() on failure, so an object's flags and its place in the lists must change
 * together.
 */
#include "ManagedObjectContext.h"

#include "ManagedObjectModel.h"
#include "PersistentStoreCoordinator.h"
#include "StoreTransaction.h"

#include <QDebug>
#include <QStringList>
#include <QVarLengthArray>
#include <algorithm>
// The pre-update hook is declared only for builds of SQLite that have it; whether this one does is asked at
// run time.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

namespace {

// Double quotes make the name an SQL identifier, so an entity or attribute may be called after a
// keyword, such as Order.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// A null text is stored as NULL, an empty one as ''. The UTF-8 bytes must live until the statement is reset.
void bindText(sqlite3_stmt *statement, int index, const QString &value, QByteArray *bytes)
{
    // QString treats null and empty as equal in a comparison, so only isNull() can tell the two
    // stored forms apart.
    if (value.isNull()) {
        sqlite3_bind_null(statement, index);
        return;
    }
    *bytes = value.toUtf8();
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. The caller
    // therefore owns the bytes and must not change or drop them while the statement can still run.
    sqlite3_bind_text(statement, index, bytes->constData(), int(bytes->size()), SQLITE_STATIC);
}

// The reverse of bindText(): NULL comes back as a null string and '' as an empty one that is not
// null. Change detection and predicates depend on that difference surviving a round trip.
QString readText(sqlite3_stmt *statement, int column)
{
    if (sqlite3_column_type(statement, column) == SQLITE_NULL)
        return QString();
    const char *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    // The size is asked for after the text, since sqlite3_column_text() may convert the value to
    // UTF-8 and the byte count must be that of the converted form.
    const int size = sqlite3_column_bytes(statement, column);
    return size == 0 ? QString(QLatin1String("")) : QString::fromUtf8(text, size);
}

void setSqlError(StoreError *error, const QString &description, sqlite3 *handle, int result)
{
    if (!error)
        return;
    // Old details are cleared before the SQLite ones are added, so an error object that is used
    // again does not mix two failures.
    error->description = description;
    error->userInfo.clear();
    PersistentStoreCoordinator::setSqliteDetails(error, handle, result);
}

// Runs a statement that returns no rows, and readies it for the next use.
int runOnce(sqlite3_stmt *statement)
{
    // The result is kept before the reset, because callers decide on it. Clearing the bindings
    // then drops the pointers to the caller's text, which may be overwritten for the next row.
    const int result = sqlite3_step(statement);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return result;
}

// Store order: unset first, then by code point, as SQLite's binary collation compares UTF-8 bytes.
int compareTexts(const QString &a, const QString &b)
{
    // With only a unset this gives 0 - 1 = -1, so a comes first; with only b unset it gives 1, and
    // with both unset 0.
    if (a.isNull() || b.isNull())
        return int(b.isNull()) - int(a.isNull());
    // UTF-16 order differs from code point order for characters beyond the basic plane, whose
    // surrogates sort below U+E000 to U+FFFF. Comparing the UTF-8 bytes avoids that and agrees
    // with ORDER BY.
    const QByteArray ua = a.toUtf8();
    const QByteArray ub = b.toUtf8();
    return ua < ub ? -1 : (ub < ua ? 1 : 0);
}

// Stored rows in key order, then rows inserted since the last save in the order they were made.
qint64 insertionOrder(const ManagedObject *object)
{
    // Adding 2^62 lifts temporary keys above stored ones: a new row with temporary key 3 sorts
    // after a stored row with key 5000. This assumes that stored keys stay below 2^62.
    return object->objectID().isTemporary() ? (qint64(1) << 62) + object->objectID().key()
                                            : object->objectID().key();
}


// False, with the reason, when the entity has no such attribute.
bool hasAttribute(const EntityDescription &entity, const QString &attribute, StoreError *error)
{
    if (entity.indexOf(attribute) >= 0)
        return true;
    if (error) {
        error->description = QStringLiteral("Entity %1 has no attribute %2").arg(entity.name, attribute);
        error->userInfo.clear();
    }
    return false;
}

// The predicate's part of a statement's key: the compared attributes, and which of them are compared with
// unset; nothing when the entity lacks one of them.
std::optional<QString> predicateShape(const EntityDescription &entity, const FetchRequest &request,
                                      StoreError *error)
{
    // For title compared with a text and folder compared with unset, the shape is " title=
    // folder!". The value itself is left out, so requests that differ only in the text share a
    // statement, while IS NULL gets its own.
    QString shape;
    for (const FetchRequest::Equality &equality : request.predicate()) {
        if (!hasAttribute(entity, equality.attribute, error))
            return std::nullopt;
        shape += QLatin1Char(' ') + equality.attribute +
                 (equality.value.isNull() ? QLatin1Char('!') : QLatin1Char('='));
    }
    return shape;
}

// " WHERE ..." for the request's predicate, one parameter per compared value; empty for none.
QString whereClause(const FetchRequest &request)
{
    // An unset value needs IS NULL, since "= NULL" is true for no row in SQL. Such a condition
    // takes no parameter, so code that binds values must skip it when counting.
    QStringList conditions;
    for (const FetchRequest::Equality &equality : request.predicate())
        conditions.append(quoted(equality.attribute) +
                          (equality.value.isNull() ? QStringLiteral(" IS NULL") : QStringLiteral(" = ?")));
    return conditions.isEmpty() ? QString()
                                : QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
}

} // namespace

ManagedObjectContext::ManagedObjectContext(QObject *parent) : QObject(parent) {}

// Objects made here are children of the context, so QObject deletes them with it. Pointers to them
// must not outlive the context.
ManagedObjectContext::~ManagedObjectContext() = default;

PersistentStoreCoordinator *ManagedObjectContext::persistentStoreCoordinator() const
{
    return m_coordinator;
}

void ManagedObjectContext::setPersistentStoreCoordinator(PersistentStoreCoordinator *coordinator)
{
    m_coordinator = coordinator;
    // The cached descriptions were copied from the former coordinator's model. Objects that
    // already hold one keep it alive through their shared pointer.
    m_entities.clear();
}

std::shared_ptr<const EntityDescription> ManagedObjectContext::entityNamed(const QString &name,
                                                                           StoreError *error)
{
    // A cached description is returned even when the coordinator has since gone, so success here
    // does not prove that there is one. Callers test m_coordinator themselves before using it.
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
    // The copy is shared by the cache and by each object made from it, so an object's description
    // does not depend on the life of the model or of the cache entry.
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
    // One null string per attribute, in the entity's order. Attributes never set are therefore
    // written as NULL by the first save.
    object->m_values.resize(entity->attributes.size());
    object->m_inserted = true;
    // The sequence starts at 1 and is kept apart from the identity, which a save replaces;
    // rollback() uses it to find the entry in m_temporary.
    object->m_insertSequence = ++m_nextTemporaryKey;
    object->m_objectID = ManagedObjectID(entityName, object->m_insertSequence, true);
    m_temporary.insert(object->m_insertSequence, object);
    m_inserted.append(object);
    return object;
}

// Marks the row deleted at once, though the store only learns of it at the next save. Null,
// another context's object and a row already deleted are ignored.
void ManagedObjectContext::deleteObject(ManagedObject *object)
{
    if (!object || object->m_context != this || object->m_deleted)
        return;
    if (object->m_inserted) {
        // A row the store has never seen needs no DELETE, so it just leaves the insert list. Being
        // in no list afterwards, it stays deleted even after a rollback.
        m_inserted.removeOne(object);
        object->m_inserted = false;
    } else {
        // A deleted row must not also be written as an update. Its m_storedValues are left in
        // place, so that rollback() can undo the change as well as the delete.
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
    // A new row is written whole anyway, a deleted one needs no update, and one already listed
    // must not be listed twice. A stored row thus appears in at most one pending list.
    if (object->m_inserted || object->m_deleted || object->m_updated)
        return;
    object->m_updated = true;
    m_updated.append(object);
}

bool ManagedObjectContext::matches(const ManagedObject *object, const FetchRequest &request) const
{
    for (const FetchRequest::Equality &equality : request.predicate()) {
        const QString value = object->value(equality.attribute);
        // The null states are compared first because an unset value and an empty text are equal to
        // QString, while the SQL of whereClause() tells them apart.
        if (value.isNull() != equality.value.isNull() || value != equality.value)
            return false;
    }
    return true;
}

void ManagedObjectContext::sortInMemory(QList<ManagedObject *> &rows, const FetchRequest &request) const
{
    // Mirrors the ORDER BY of the fetch statement: the sort descriptors in turn, then the key,
    // ascending whatever their direction. A descending sort puts unset values last, as SQLite
    // does.
    std::stable_sort(rows.begin(), rows.end(), [&](const ManagedObject *a, const ManagedObject *b) {
        for (const FetchRequest::SortDescriptor &sort : request.sortDescriptors()) {
            const int order = compareTexts(a->value(sort.attribute), b->value(sort.attribute));
            if (order != 0)
                return sort.ascending ? order < 0 : order > 0;
        }
        return insertionOrder(a) < insertionOrder(b);
    });
}

// Runs the request in the store, turns the rows into live objects, then corrects the result for
// changes not yet saved. The store still holds the old state of those rows, so its answer alone
// would be out of date.
std::optional<QList<ManagedObject *>> ManagedObjectContext::executeFetchRequest(const FetchRequest &request,
                                                                                StoreError *error)
{
    const auto entity = entityNamed(request.entityName(), error);
    if (!entity)
        return std::nullopt;

    // Statements are kept by the shape of the request: entity, compared attributes (and which are unset),
    // sort order.
    const std::optional<QString> predicate = predicateShape(*entity, request, error);
    if (!predicate)
        return std::nullopt;
    // A request for Note by title, sorted by created descending, gets the key "fetch Note title=
    // by created-". Whatever alters the SQL must be part of this key, or a request could be given
    // another one's statement.
    QString key = QStringLiteral("fetch ") + entity->name + *predicate + QLatin1String(" by");
    for (const FetchRequest::SortDescriptor &sort : request.sortDescriptors()) {
        if (!hasAttribute(*entity, sort.attribute, error))
            return std::nullopt;
        key += QLatin1Char(' ') + sort.attribute + (sort.ascending ? QLatin1Char('+') : QLatin1Char('-'));
    }
    if (!m_coordinator) {
        if (error)
            *error = {QStringLiteral("The context has no store coordinator"), {}};
        return std::nullopt;
    }
    sqlite3_stmt *statement = m_coordinator->statement(key, error, [&] {
        QStringList order;
        for (const FetchRequest::SortDescriptor &sort : request.sortDescriptors())
            order.append(quoted(sort.attribute) +
                         (sort.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC")));
        // The key comes last to settle ties, so rows with equal sort values have a fixed order,
        // the same one sortInMemory() gives.
        order.append(QStringLiteral("_pk"));
        QStringList columns = {QStringLiteral("_pk")};
        for (const QString &attribute : entity->attributes)
            columns.append(quoted(attribute));
        return QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), quoted(entity->name)) +
               whereClause(request) + QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    });
    if (!statement)
        return std::nullopt;
    // Sized before binding and kept until after the reset below, since the statement reads these
    // bytes during each step.
    QVarLengthArray<QByteArray, 4> texts(request.predicate().size());
    // Counts bound values, not conditions. With a = "x", b unset and c = "y", x is bound at 1 and
    // y at 2, matching the two question marks in the SQL.
    int parameter = 0;
    for (const FetchRequest::Equality &equality : request.predicate()) {
        if (!equality.value.isNull()) {
            bindText(statement, parameter + 1, equality.value, &texts[parameter]);
            ++parameter;
        }
    }

    const int attributeCount = int(entity->attributes.size());
    const ManagedObject::Factory factory = ManagedObject::factoryFor(entity->name);
    QList<ManagedObject *> rows;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        const ManagedObjectID id(entity->name, sqlite3_column_int64(statement, 0), false);
        // A reference into the hash, holding null for a row not met before. Nothing may be
        // inserted into m_registered while it is in use, as growth of the hash would leave it
        // dangling.
        ManagedObject *&object = m_registered[id];
        // Refreshing such a row from the store would overwrite its unsaved values. A deleted one
        // must not show up at all.
        if (object && (object->m_deleted || object->m_updated))
            continue; // pending changes are matched in memory below
        if (!object) {
            object = factory ? factory() : new ManagedObject;
            object->setParent(this);
            object->m_entity = entity;
            object->m_context = this;
            object->m_objectID = id;
        }
        // Rows already live are refreshed too, so they follow what the store now holds. Column 0
        // is the key, which puts attribute i in column i + 1.
        object->m_values.resize(attributeCount);
        for (int i = 0; i < attributeCount; ++i)
            object->m_values[i] = readText(statement, i + 1);
        rows.append(object);
    }
    // The statement is shared by later requests of the same shape, so it is reset on success and
    // failure alike, before texts goes out of scope.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (result != SQLITE_DONE) {
        setSqlError(error, QStringLiteral("The store cannot fetch %1").arg(entity->name),
                    m_coordinator->handle(), result);
        return std::nullopt;
    }

    // A stored row whose title was changed from "A" to "B" was skipped above. It is added here for
    // a request for "B" and stays out of one for "A". Pending deletes are simply not added.
    QList<ManagedObject *> pending;
    for (ManagedObject *object : std::as_const(m_updated)) {
        if (object->m_entity->name == entity->name && matches(object, request))
            pending.append(object);
    }
    for (ManagedObject *object : std::as_const(m_inserted)) {
        if (object->m_entity->name == entity->name && matches(object, request))
            pending.append(object);
    }
    // Without pending rows the order from SQLite already stands, and the sort is spared.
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
    // Saved objects stay in m_temporary, so a temporary identity handed out before the save still
    // finds its row. That hash is keyed by number alone, hence the check of the entity name that
    // follows.
    ManagedObject *object = id.isTemporary() ? m_temporary.value(id.key()) : m_registered.value(id);
    // A row with a pending delete counts as gone, although the store would still return it.
    if (object && object->m_entity && object->m_entity->name == id.entityName())
        return object->m_deleted ? nullptr : object;
    // Temporary keys mean nothing to the store, where the same number may belong to another row.
    if (id.isTemporary())
        return nullptr;

    // Not fetched yet: look the key up in the store.
    const auto entity = entityNamed(id.entityName(), error);
    if (!entity || !m_coordinator)
        return nullptr;
    sqlite3_stmt *statement = m_coordinator->statement(QStringLiteral("row ") + entity->name, error, [&] {
        QStringList columns = {QStringLiteral("_pk")};
        for (const QString &attribute : entity->attributes)
            columns.append(quoted(attribute));
        return QStringLiteral("SELECT %1 FROM %2 WHERE _pk = ?")
            .arg(columns.join(QStringLiteral(", ")), quoted(entity->name));
    });
    if (!statement)
        return nullptr;
    sqlite3_bind_int64(statement, 1, id.key());
    const int result = sqlite3_step(statement);
    // No row leaves object null and the error untouched, so a caller can tell an absent row from a
    // failed read. A row found is registered, which keeps it the one live object for its key.
    if (result == SQLITE_ROW) {
        object = ManagedObject::create(entity->name);
        object->setParent(this);
        object->m_entity = entity;
        object->m_context = this;
        object->m_objectID = id;
        object->m_values.resize(entity->attributes.size());
        for (int i = 0; i < entity->attributes.size(); ++i)
            object->m_values[i] = readText(statement, i + 1);
        m_registered.insert(id, object);
    } else if (result != SQLITE_DONE) {
        setSqlError(error, QStringLiteral("The store cannot fetch %1").arg(entity->name),
                    m_coordinator->handle(), result);
    }
    sqlite3_reset(statement);
    return object;
}

bool ManagedObjectContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

// Sends the pending lists to the store without altering them or the objects' flags, so that
// rollback() can still undo everything if a later statement or the commit fails. It stops at the
// first failure. The caller opens the transaction.
bool ManagedObjectContext::writePending(StoreError *error, QList<qint64> *newKeys)
{
    sqlite3 *handle = m_coordinator->handle();
    QVarLengthArray<QByteArray, 16> texts;
    for (ManagedObject *object : std::as_const(m_inserted)) {
        const EntityDescription &entity = *object->m_entity;
        sqlite3_stmt *statement =
            m_coordinator->statement(QStringLiteral("insert ") + entity.name, error, [&] {
                QStringList columns;
                QStringList marks;
                for (const QString &attribute : entity.attributes) {
                    columns.append(quoted(attribute));
                    marks.append(QStringLiteral("?"));
                }
                return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(quoted(entity.name), columns.join(QStringLiteral(", ")),
                         marks.join(QStringLiteral(", ")));
            });
        if (!statement)
            return false;
        texts.resize(object->m_values.size());
        for (int i = 0; i < object->m_values.size(); ++i)
            bindText(statement, i + 1, object->m_values.at(i), &texts[i]);
        const int result = runOnce(statement);
        if (result != SQLITE_DONE) {
            setSqlError(error, QStringLiteral("The store cannot insert into %1").arg(entity.name), handle,
                        result);
            return false;
        }
        // Read straight after the insert, before another one replaces it. Keys are appended in the
        // order of m_inserted, and didWritePending() pairs them by position.
        newKeys->append(sqlite3_last_insert_rowid(handle));
    }
    for (ManagedObject *object : std::as_const(m_updated)) {
        const EntityDescription &entity = *object->m_entity;
        // Only the changed columns, so that an index over unchanged ones is left alone.
        QList<int> changed;
        for (int i = 0; i < object->m_values.size(); ++i) {
            const QString &value = object->m_values.at(i);
            const QString &stored = object->m_storedValues.value(i);
            if (value != stored || value.isNull() != stored.isNull())
                changed.append(i);
        }
        // A value that was changed and then set back leaves nothing to write. The object stays in
        // m_updated until didWritePending() clears its flag.
        if (changed.isEmpty())
            continue;
        // The set of changed columns is part of the key. Changes to attributes 0 and 2 of Note
        // give "update Note 0 2", with two assignments bound at 1 and 2 and the row key at 3.
        QString key = QStringLiteral("update ") + entity.name;
        for (int i : std::as_const(changed))
            key += QLatin1Char(' ') + QString::number(i);
        sqlite3_stmt *statement = m_coordinator->statement(key, error, [&] {
            QStringList assignments;
            for (int i : std::as_const(changed))
                assignments.append(quoted(entity.attributes.at(i)) + QStringLiteral(" = ?"));
            return QStringLiteral("UPDATE %1 SET %2 WHERE _pk = ?")
                .arg(quoted(entity.name), assignments.join(QStringLiteral(", ")));
        });
        if (!statement)
            return false;
        texts.resize(changed.size());
        for (int i = 0; i < changed.size(); ++i)
            bindText(statement, i + 1, object->m_values.at(changed.at(i)), &texts[i]);
        sqlite3_bind_int64(statement, int(changed.size()) + 1, object->m_objectID.key());
        const int result = runOnce(statement);
        if (result != SQLITE_DONE) {
            setSqlError(error, QStringLiteral("The store cannot update %1").arg(entity.name), handle, result);
            return false;
        }
    }
    for (ManagedObject *object : std::as_const(m_deleted)) {
        const QString &name = object->m_entity->name;
        sqlite3_stmt *statement = m_coordinator->statement(QStringLiteral("delete ") + name, error, [&] {
            return QStringLiteral("DELETE FROM %1 WHERE _pk = ?").arg(quoted(name));
        });
        if (!statement)
            return false;
        sqlite3_bind_int64(statement, 1, object->m_objectID.key());
        const int result = runOnce(statement);
        if (result != SQLITE_DONE) {
            setSqlError(error, QStringLiteral("The store cannot delete from %1").arg(name), handle, result);
            return false;
        }
    }
    return true;
}

bool ManagedObjectContext::releaseSaves(StoreError *error)
{
    // Must be cleared first, or save() would return at once without writing.
    m_savesHeld = false;
    return save(error);
}

// Writes the pending changes and, once they are stored, updates the objects and tells listeners.
// Success with nothing written is possible: when saves are held or nothing is pending, in which
// case didSave is not emitted.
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
    // One statement is a transaction of its own.
    const bool single = m_inserted.size() + m_updated.size() + m_deleted.size() == 1;
    {
        // The inner block ends the transaction object's life before didSave is emitted, so no
        // handler runs while it still exists.
        StoreTransaction transaction(m_coordinator);
        if ((!single && !transaction.begin(error)) || !writePending(error, &newKeys) ||
            (!single && !transaction.commit(error))) {
            rollback();
            return false;
        }
    }
    // Comes before the signal, so handlers see permanent identities and empty pending lists.
    didWritePending(newKeys);
    emit didSave();
    return true;
}

// Written: only now do the rows take their store identities and leave the pending lists.
void ManagedObjectContext::didWritePending(const QList<qint64> &newKeys)
{
    for (int i = 0; i < m_inserted.size(); ++i) {
        ManagedObject *object = m_inserted.at(i);
        // The new identity makes the object findable in m_registered, where later fetches look, so
        // they reuse it instead of making a second object for the row.
        object->m_objectID = ManagedObjectID(object->m_entity->name, newKeys.at(i), false);
        object->m_inserted = false;
        m_registered.insert(object->m_objectID, object);
    }
    for (ManagedObject *object : std::as_const(m_updated)) {
        object->m_updated = false;
        // The present values are now the stored ones. A later rollback must not bring back those
        // from before this save.
        object->m_storedValues.clear();
    }
    for (ManagedObject *object : std::as_const(m_deleted)) {
        // The row leaves the hash but keeps its deleted flag, and the object itself is not freed,
        // so pointers held elsewhere remain usable.
        m_registered.remove(object->m_objectID);
        object->m_storedValues.clear();
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}

// Writes the pending changes first, then deletes by predicate, so that rows inserted or changed
// since the last save are judged by their new values. Objects are updated only after the commit.
std::optional<QList<QStringList>> ManagedObjectContext::deleteObjectsMatching(const FetchRequest &request,
                                                                              const QStringList &returning,
                                                                              StoreError *error)
{
    const auto entity = entityNamed(request.entityName(), error);
    if (!entity)
        return std::nullopt;
    if (!m_coordinator || !m_coordinator->hasStore()) {
        if (error)
            *error = {QStringLiteral("The context has no store to save to"), {}};
        rollback();
        return std::nullopt;
    }
    // Attribute positions in the order asked for, which is also the order of values in each
    // returned row. An unknown name ends the call before anything is written, with the pending
    // changes still in place.
    QList<int> returned;
    for (const QString &attribute : returning) {
        if (!hasAttribute(*entity, attribute, error))
            return std::nullopt;
        returned.append(entity->indexOf(attribute));
    }
    const std::optional<QString> predicate = predicateShape(*entity, request, error);
    if (!predicate)
        return std::nullopt;
    const QString shape = entity->name + *predicate;
    const auto where = [&] { return whereClause(request); };
    // A DELETE ... RETURNING costs SQLite about twice a plain one. The keys and values of the deleted rows
    // come from the pre-update hook where SQLite has one; else the values from a SELECT beforehand, in the
    // same transaction, and the keys from the update hook.
    static const bool havePreupdateHook = sqlite3_compileoption_used("ENABLE_PREUPDATE_HOOK") != 0;
    // Stays null when no values are wanted or when the hook can supply them. Later steps use it to
    // tell whether the values must be read beforehand.
    sqlite3_stmt *select = nullptr;
    if (!returned.isEmpty() && !havePreupdateHook) {
        QString key = QStringLiteral("select to delete ") + shape + QLatin1String(" returning");
        for (int index : std::as_const(returned))
            key += QLatin1Char(' ') + QString::number(index);
        select = m_coordinator->statement(key, error, [&] {
            QStringList columns;
            for (const QString &attribute : returning)
                columns.append(quoted(attribute));
            return QStringLiteral("SELECT %1 FROM %2")
                       .arg(columns.join(QStringLiteral(", ")), quoted(entity->name)) +
                   where() + QStringLiteral(" ORDER BY _pk");
        });
    }
    sqlite3_stmt *remove = m_coordinator->statement(QStringLiteral("delete where ") + shape, error, [&] {
        return QStringLiteral("DELETE FROM %1").arg(quoted(entity->name)) + where();
    });
    if (!remove || (!returned.isEmpty() && !havePreupdateHook && !select)) {
        rollback();
        return std::nullopt;
    }
    QVarLengthArray<QByteArray, 4> texts(request.predicate().size());
    int parameter = 0;
    for (const FetchRequest::Equality &equality : request.predicate()) {
        if (!equality.value.isNull()) {
            bindText(remove, parameter + 1, equality.value, &texts[parameter]);
            // Both statements share one WHERE clause and so one numbering. They also share the
            // bytes in texts, which must stay unchanged until unbind() has reset them both.
            if (select)
                sqlite3_bind_text(select, parameter + 1, texts[parameter].constData(),
                                  int(texts[parameter].size()), SQLITE_STATIC);
            ++parameter;
        }
    }
    // Every way out after the binding goes through this, as both statements are kept for later
    // calls and must not hold on to the local texts.
    const auto unbind = [&] {
        sqlite3_reset(remove);
        sqlite3_clear_bindings(remove);
        if (select) {
            sqlite3_reset(select);
            sqlite3_clear_bindings(select);
        }
    };

    sqlite3 *handle = m_coordinator->handle();
    QList<qint64> newKeys;
    QList<qint64> deletedKeys;
    QList<QStringList> deleted;
    {
        // Alone, the DELETE is a transaction of its own.
        const bool alone = !hasChanges() && !select;
        StoreTransaction transaction(m_coordinator);
        // Runs before a hook is installed, so pending deletes are not collected as results of the
        // predicate.
        if (!alone && (!transaction.begin(error) || !writePending(error, &newKeys))) {
            unbind();
            rollback();
            return std::nullopt;
        }
        // Starts as done, so that without a SELECT the delete goes ahead. If the SELECT fails, its
        // result skips both delete branches and reaches the error handling below.
        int result = SQLITE_DONE;
        if (select) {
            while ((result = sqlite3_step(select)) == SQLITE_ROW) {
                QStringList values;
                values.reserve(returned.size());
                for (int i = 0; i < returned.size(); ++i)
                    values.append(readText(select, i));
                deleted.append(values);
            }
        }
        if (result == SQLITE_DONE && havePreupdateHook) {
            // SQLite takes a plain function with one context pointer, and a lambda with captures
            // cannot be converted to that. What the callback needs is therefore gathered here and
            // passed by address.
            struct Collected
            {
                QByteArray table;
                const QList<int> *columns;
                QList<qint64> *keys;
                QList<QStringList> *rows;
            } collected{entity->name.toUtf8(), &returned, &deletedKeys, &deleted};
            sqlite3_preupdate_hook(
                handle,
                [](void *context, sqlite3 *db, int operation, const char *, const char *table,
                   sqlite3_int64 rowid, sqlite3_int64) {
                    auto *into = static_cast<Collected *>(context);
                    // The hook hears of changes to any table on the connection, including deletes
                    // made by triggers, so other operations and tables are passed over.
                    if (operation != SQLITE_DELETE || into->table != table)
                        return;
                    into->keys->append(rowid);
                    QStringList values;
                    values.reserve(into->columns->size());
                    for (int index : *into->columns) {
                        sqlite3_value *value = nullptr;
                        // The table's columns are the key, then the attributes in their order.
                        if (sqlite3_preupdate_old(db, index + 1, &value) != SQLITE_OK || !value ||
                            sqlite3_value_type(value) == SQLITE_NULL) {
                            values.append(QString());
                            continue;
                        }
                        // SQLite owns the value and it is valid only during the callback, so the
                        // text is copied into a QString. An empty text is kept apart from NULL, as
                        // in readText().
                        const int size = sqlite3_value_bytes(value);
                        values.append(
                            size == 0 ? QString(QLatin1String(""))
                                      : QString::fromUtf8(
                                            reinterpret_cast<const char *>(sqlite3_value_text(value)), size));
                    }
                    into->rows->append(values);
                },
                &collected);
            result = sqlite3_step(remove);
            // Removed right after the step, because collected is local to this block and the
            // connection would otherwise keep a pointer to it.
            sqlite3_preupdate_hook(handle, nullptr, nullptr);
        } else if (result == SQLITE_DONE) {
            // This hook reports keys but no values, which is why the SELECT has already filled
            // deleted. It too is taken off at once after the step.
            sqlite3_update_hook(
                handle,
                [](void *keys, int operation, const char *, const char *, sqlite3_int64 rowid) {
                    if (operation == SQLITE_DELETE)
                        static_cast<QList<qint64> *>(keys)->append(rowid);
                },
                &deletedKeys);
            result = sqlite3_step(remove);
            sqlite3_update_hook(handle, nullptr, nullptr);
        }
        // Resets the statements before the transaction is committed or given up.
        unbind();
        if (result != SQLITE_DONE) {
            setSqlError(error, QStringLiteral("The store cannot delete from %1").arg(entity->name), handle,
                        result);
            rollback();
            return std::nullopt;
        }
        if (!alone && !transaction.commit(error)) {
            rollback();
            return std::nullopt;
        }
    }
    // Must precede the loop over deletedKeys. If a pending insert gets key 8 and the predicate
    // then deletes it, this registers the object under 8, and the loop takes it out again and
    // marks it deleted.
    didWritePending(newKeys);
    for (qint64 pk : std::as_const(deletedKeys)) {
        // take() returns null for a deleted row that was never fetched, which has no object to
        // mark.
        if (ManagedObject *object = m_registered.take(ManagedObjectID(entity->name, pk, false)))
            object->m_deleted = true;
    }
    if (request.predicate().isEmpty()) {
        // A DELETE without WHERE may empty the table at once, without telling the hook.
        for (auto it = m_registered.begin(); it != m_registered.end();) {
            if (it.key().entityName() == entity->name) {
                it.value()->m_deleted = true;
                // erase() returns the next valid position, so the iterator is advanced only in the
                // other branch.
                it = m_registered.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Sent even when no row matched, unlike save() with nothing to write.
    emit didSave();
    return deleted;
}

// Touches only the objects and lists, never the store. It also runs after a failed save or delete,
// which relies on the pending lists still being complete at that point.
void ManagedObjectContext::rollback()
{
    for (ManagedObject *object : std::as_const(m_inserted)) {
        object->m_inserted = false;
        // The object is marked deleted instead of freed, since callers may still hold it. Its
        // temporary identity no longer finds anything.
        object->m_deleted = true;
        m_temporary.remove(object->m_insertSequence);
    }
    for (ManagedObject *object : std::as_const(m_updated)) {
        // Restores the whole list of values, so changes to several attributes are undone together.
        object->m_values = object->m_storedValues;
        object->m_storedValues.clear();
        object->m_updated = false;
    }
    for (ManagedObject *object : std::as_const(m_deleted)) {
        // A row changed before it was deleted.
        if (!object->m_storedValues.isEmpty())
            object->m_values = object->m_storedValues;
        object->m_storedValues.clear();
        // The row was never taken out of m_registered, so clearing the flag is enough for fetches
        // and lookups to return it again.
        object->m_deleted = false;
    }
    m_inserted.clear();
    m_updated.clear();
    m_deleted.clear();
}
