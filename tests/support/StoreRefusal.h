#pragma once

#include <QString>

// While it lives, the store file refuses every insert, change and delete from any connection, at once and
// for any user: triggers that abort each write, so that saves fail as they do on a full disk. Readers are not
// affected.
class StoreRefusal
{
public:
    explicit StoreRefusal(const QString &storePath);
    ~StoreRefusal();
    StoreRefusal(const StoreRefusal &) = delete;
    StoreRefusal &operator=(const StoreRefusal &) = delete;

    bool isActive() const { return m_active; }

private:
    bool run(const QString &sql);

    QString m_connectionName;
    bool m_active = false;
};
