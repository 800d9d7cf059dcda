#pragma once

#include "StoreError.h"

#include <QString>

class QSqlDatabase;

// A write transaction on one connection that rolls back when it goes out of scope uncommitted.
class StoreTransaction
{
public:
    explicit StoreTransaction(const QString &connectionName);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction &) = delete;
    StoreTransaction &operator=(const StoreTransaction &) = delete;

    // Takes the write lock at once, so that a busy store fails here rather than halfway through.
    bool begin(StoreError *error);
    bool commit(StoreError *error);

private:
    bool run(const QString &statement, StoreError *error);

    QString m_connectionName;
    bool m_open = false;
};
