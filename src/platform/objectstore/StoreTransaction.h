#pragma once

#include "StoreError.h"

class PersistentStoreCoordinator;

// A write transaction on the coordinator's connection that rolls back when it goes out of scope uncommitted.
class StoreTransaction
{
public:
    explicit StoreTransaction(PersistentStoreCoordinator *coordinator);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction &) = delete;
    StoreTransaction &operator=(const StoreTransaction &) = delete;

    // Takes the write lock at once, so that a busy store fails here rather than halfway through.
    bool begin(StoreError *error);
    bool commit(StoreError *error);

private:
    bool run(const char *statement, StoreError *error);

    PersistentStoreCoordinator *m_coordinator = nullptr;
    bool m_open = false;
};
