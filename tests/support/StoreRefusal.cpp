/*
 * Makes an SQLite store refuse writes by putting aborting triggers on its tables, and drops them
 * on destruction. The constructor creates three triggers per table in one transaction, and
 * m_active is true only once that is committed; the destructor finds them again by their name
 * prefix.
 */
#include "StoreRefusal.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

namespace {

const QStringList statements = {QStringLiteral("INSERT"), QStringLiteral("UPDATE"), QStringLiteral("DELETE")};

QString triggerName(const QString &table, const QString &statement)
{
    // The quotes belong to the result: table song with INSERT gives "refuse_song_INSERT", quoted.
    return QStringLiteral("\"refuse_%1_%2\"").arg(table, statement);
}

} // namespace

StoreRefusal::StoreRefusal(const QString &storePath) : m_connectionName(QStringLiteral("store-refusal"))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(storePath);
    if (!db.open())
        return;
    QSqlQuery tables(db);
    // In LIKE a bare underscore matches any character; escaped, it leaves out tables whose names
    // begin with an underscore.
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                                    "'sqlite_%' AND name NOT LIKE '\\_%' ESCAPE '\\'")))
        return;
    QStringList names;
    while (tables.next())
        names.append(tables.value(0).toString());
    tables.finish();
    // IMMEDIATE takes the write lock now, so a competing writer makes this step fail before a
    // trigger exists.
    m_active = !names.isEmpty() && run(QStringLiteral("BEGIN IMMEDIATE"));
    for (const QString &table : std::as_const(names)) {
        for (const QString &statement : statements) {
            m_active = m_active && run(QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON \"%3\" BEGIN SELECT "
                                                      "RAISE(ABORT, 'the store refuses writes'); END")
                                           .arg(triggerName(table, statement), statement, table));
        }
    }
    // One failed step skips the remaining triggers and rolls back, so the store gets the full set
    // or none.
    m_active = run(m_active ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) && m_active;
}

StoreRefusal::~StoreRefusal()
{
    if (m_active) {
        QSqlQuery tables(QSqlDatabase::database(m_connectionName, false));
        tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                                   "'refuse\\_%' ESCAPE '\\'"));
        QStringList names;
        while (tables.next())
            names.append(tables.value(0).toString());
        tables.finish();
        for (const QString &name : std::as_const(names))
            run(QStringLiteral("DROP TRIGGER \"%1\"").arg(name));
    }
    {
        // The handle must go out of scope before removeDatabase, which warns about a connection
        // still in use.
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool StoreRefusal::run(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    return query.exec(sql);
}
