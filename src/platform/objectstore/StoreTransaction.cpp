#include "StoreTransaction.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

StoreTransaction::StoreTransaction(const QString &connectionName) : m_connectionName(connectionName) {}

StoreTransaction::~StoreTransaction()
{
    if (m_open)
        run(QStringLiteral("ROLLBACK"), nullptr);
}

bool StoreTransaction::begin(StoreError *error)
{
    m_open = run(QStringLiteral("BEGIN IMMEDIATE"), error);
    return m_open;
}

bool StoreTransaction::commit(StoreError *error)
{
    if (!m_open || !run(QStringLiteral("COMMIT"), error))
        return false;
    m_open = false;
    return true;
}

bool StoreTransaction::run(const QString &statement, StoreError *error)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    if (query.exec(statement))
        return true;
    if (error) {
        error->description = QStringLiteral("The store could not run %1").arg(statement);
        error->userInfo = {{QStringLiteral("reason"), query.lastError().text()},
                           {QStringLiteral("code"), query.lastError().nativeErrorCode()}};
    }
    return false;
}
