#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

// Holds the store file's write lock from a second connection, so that saves fail while it lives.
class WriteLock
{
public:
    explicit WriteLock(const QString &path)
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("library-write-lock"));
        db.setDatabaseName(path);
        m_locked = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteLock()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("library-write-lock"), false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("library-write-lock"));
    }
    bool isLocked() const { return m_locked; }

private:
    bool m_locked = false;
};
