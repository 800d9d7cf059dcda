#pragma once

#include "StoreError.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <future>

class ManagedObjectModel;
struct sqlite3;
struct sqlite3_stmt;

// Holds the one SQLite store file of a model. Adding the store creates the file (and its folder) when
// missing, and refuses a file that is damaged or that another model made, or a folder or disk that cannot
// take the writes, leaving the file as it is (and making none); the error's cause says which.
// The journal is in WAL mode: a save that returned true survives the process being killed.
class PersistentStoreCoordinator : public QObject
{
    Q_OBJECT
public:
    // Milliseconds a save waits for another connection's write lock (default 5000).
    static constexpr const char *BusyTimeoutOption = "busyTimeout";

    explicit PersistentStoreCoordinator(ManagedObjectModel *model, QObject *parent = nullptr);
    ~PersistentStoreCoordinator() override;

    ManagedObjectModel *managedObjectModel() const { return m_model; }

    bool addPersistentStore(const QString &path, const QVariantMap &options = {},
                            StoreError *error = nullptr);
    // Adds the store as addPersistentStore does, on a worker thread with a connection of its own (the file's
    // checks, and the making of a missing file with its journal and tables), and returns at once: the
    // caller's thread goes on (a start builds its window while the store is checked). The first use of the
    // store (hasStore, handle, statement) waits for the worker and opens the connection that stays; a
    // failure goes to `failed` then, on this thread, and the coordinator holds no store.
    void addPersistentStoreInBackground(const QString &path, const QVariantMap &options,
                                        std::function<void(const StoreError &)> failed);
    bool hasStore() const
    {
        settle();
        return m_open;
    }
    QString storePath() const
    {
        settle();
        return m_path;
    }

    // For contexts and transactions: the connection's SQLite handle (Qt's driver holds the connection), and
    // statements prepared once and kept for it under a key of the caller's; the SQL is made only for a new
    // key. The hot paths of the store run on these, without the driver's per-call costs.
    sqlite3 *handle() const
    {
        settle();
        return m_handle;
    }
    // The name of the connection in Qt Sql, for diagnostics and tests that set pragmas on it.
    QString connectionName() const { return m_connectionName; }
    sqlite3_stmt *statement(const QString &key, StoreError *error, const std::function<QString()> &makeSql);
    // Adds SQLite's message and result code (the extended one) for `result` to the error's details.
    static void setSqliteDetails(StoreError *error, sqlite3 *handle, int result);

private:
    struct Prepared
    {
        bool ok = false;
        bool existed = false;           // the file was there before the preparation
        QStringList ownCompanions;      // journal files the preparation may have made
        StoreError error;
    };
    // Everything of addPersistentStore but keeping the connection: the checks, and the file made when new.
    Prepared prepare(const QString &path, const QVariantMap &options);
    // Says why it failed, and removes what the attempt made.
    void forgetFailedStore(const QString &path, Prepared &failed);
    // Ends a background add under way: waits for it, and opens the connection or reports the failure.
    void settle() const
    {
        if (m_background.valid())
            const_cast<PersistentStoreCoordinator *>(this)->finishBackgroundAdd();
    }
    void finishBackgroundAdd();
    bool checkExistingFile(const QString &path, bool *isEmpty, StoreError *error);
    bool openConnection(const QString &path, const QVariantMap &options, bool isEmpty, StoreError *error);
    bool createSchema(StoreError *error);
    void explainFailure(const QString &path, StoreError *error);
    void closeConnection();

    QPointer<ManagedObjectModel> m_model;
    QString m_connectionName;
    QString m_path;
    bool m_open = false;
    sqlite3 *m_handle = nullptr;
    QHash<QString, sqlite3_stmt *> m_statements;
    QString m_backgroundPath;
    QVariantMap m_backgroundOptions;
    std::function<void(const StoreError &)> m_backgroundFailed;
    std::future<Prepared> m_background;
};
