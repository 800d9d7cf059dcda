/*
 * Runs the transaction statements through the coordinator's statement cache, each under its own
 * text as key. A successful begin has to come before commit, and m_open tells the destructor
 * whether a rollback is still due.
 */
#include "StoreTransaction.h"

#include "ManagedObjectModel.h"
#include "PersistentStoreCoordinator.h"

#include <sqlite3.h>

StoreTransaction::StoreTransaction(PersistentStoreCoordinator *coordinator) : m_coordinator(coordinator) {}

StoreTransaction::~StoreTransaction()
{
    if (m_open)
        run("ROLLBACK", nullptr);
}

bool StoreTransaction::begin(StoreError *error)
{
    m_open = run("BEGIN IMMEDIATE", error);
    return m_open;
}

bool StoreTransaction::commit(StoreError *error)
{
    // A failed COMMIT leaves m_open set, so the destructor still rolls back.
    if (!m_open || !run("COMMIT", error))
        return false;
    m_open = false;
    return true;
}

bool StoreTransaction::run(const char *statement, StoreError *error)
{
    sqlite3_stmt *prepared = m_coordinator->statement(QLatin1String(statement), error,
                                                      [statement] { return QString::fromLatin1(statement); });
    if (!prepared)
        return false;
    const int result = sqlite3_step(prepared);
    // Makes the cached statement ready for its next run; the result was taken before.
    sqlite3_reset(prepared);
    if (result == SQLITE_DONE)
        return true;
    if (error) {
        error->description = QStringLiteral("The store could not run %1").arg(QLatin1String(statement));
        PersistentStoreCoordinator::setSqliteDetails(error, m_coordinator->handle(), result);
    }
    return false;
}
