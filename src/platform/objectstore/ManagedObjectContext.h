#pragma once

#include "EntityDescription.h"
#include "FetchRequest.h"
#include "ManagedObject.h"
#include "ManagedObjectID.h"
#include "StoreError.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class PersistentStoreCoordinator;

// A scratch pad over the store: the rows it has fetched (one live object per stored row), and the inserts,
// changes and deletes made since the last save. Fetches see those pending changes; save() writes them all in
// one transaction, or none of them, in which case it rolls the context back to what the store holds, so that
// a later save never writes what an earlier one was refused.
class ManagedObjectContext : public QObject
{
    Q_OBJECT
public:
    explicit ManagedObjectContext(QObject *parent = nullptr);
    ~ManagedObjectContext() override;

    PersistentStoreCoordinator *persistentStoreCoordinator() const;
    void setPersistentStoreCoordinator(PersistentStoreCoordinator *coordinator);

    // A new row, pending until the next save; null when the entity is unknown.
    ManagedObject *insertNewObject(const QString &entityName);
    template <class T> T *insertNewObject(const QString &entityName)
    {
        return qobject_cast<T *>(insertNewObject(entityName));
    }
    void deleteObject(ManagedObject *object);

    // The rows the request selects; nullopt (and the error) when the store cannot answer.
    std::optional<QList<ManagedObject *>> executeFetchRequest(const FetchRequest &request,
                                                              StoreError *error = nullptr);
    // The live row with this identity (a temporary one too), fetched when needed; null when there is none.
    ManagedObject *existingObjectWithID(const ManagedObjectID &id, StoreError *error = nullptr);

    bool hasChanges() const;
    bool save(StoreError *error = nullptr);
    // Saves the pending changes and deletes every stored row the request selects (its sort order aside), in
    // one transaction and one statement; the live rows among them become deleted ones. For each deleted row,
    // the values of the attributes asked for; nullopt when the store refused, in which case the context rolls
    // back as a failed save does.
    std::optional<QList<QStringList>> deleteObjectsMatching(const FetchRequest &request,
                                                            const QStringList &returning = {},
                                                            StoreError *error = nullptr);
    // Forgets the pending changes: new rows become deleted ones, changed rows take their stored values again
    // and deleted rows come back.
    void rollback();
    // While saves are held, save() writes nothing and reports success, so that several operations that each
    // save make one change together; releaseSaves() lifts the hold and saves them all in one transaction.
    void holdSaves() { m_savesHeld = true; }
    bool releaseSaves(StoreError *error = nullptr);

signals:
    // After each save that wrote something (deletes by predicate too), for views that keep what they read.
    void didSave();

private:
    friend class ManagedObject;
    void objectDidChange(ManagedObject *object);
    std::shared_ptr<const EntityDescription> entityNamed(const QString &name, StoreError *error);
    bool matches(const ManagedObject *object, const FetchRequest &request) const;
    void sortInMemory(QList<ManagedObject *> &rows, const FetchRequest &request) const;
    bool writePending(StoreError *error, QList<qint64> *newKeys);
    void didWritePending(const QList<qint64> &newKeys);

    QPointer<PersistentStoreCoordinator> m_coordinator;
    QHash<QString, std::shared_ptr<const EntityDescription>> m_entities;
    QHash<ManagedObjectID, ManagedObject *> m_registered;
    QHash<qint64, ManagedObject *> m_temporary;
    QList<ManagedObject *> m_inserted;
    QList<ManagedObject *> m_updated;
    QList<ManagedObject *> m_deleted;
    qint64 m_nextTemporaryKey = 0;
    bool m_savesHeld = false;
};
