// The library store against SQLite used directly: 10,000 track rows recorded one save each, a fetch of all of
// them, and scanning deletes, each run through ModelDataCenter and as the same statements on the SQLite C API
// (same table, index and journal settings, a file of its own) in the same run.
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

constexpr int rowCount = 10000;
constexpr int bookCount = 10;
constexpr int singleDeletes = 100;

QString bookTitle(int row)
{
    return QStringLiteral("Book \"%1\" — título").arg(row % bookCount);
}
QString fileName(int row)
{
    return QStringLiteral("%1.mp3").arg(row, 5, 10, QLatin1Char('0'));
}

struct Times
{
    double insert = 0, fetch = 0, remove = 0;
    double total() const { return insert + fetch + remove; }
};

// Baseline: the statements the store runs, straight on the C API.
class Direct
{
public:
    explicit Direct(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
        exec("CREATE TABLE \"LibsDetail\" (_pk INTEGER PRIMARY KEY AUTOINCREMENT, \"keyLibs\" TEXT, "
             "\"namefile\" TEXT, "
             "\"pathfile\" TEXT, \"size\" TEXT, \"time\" TEXT, \"title\" TEXT, \"url\" TEXT)");
        exec("CREATE INDEX \"_LibsDetail_keyLibs\" ON \"LibsDetail\" (\"keyLibs\")");
    }
    ~Direct() { sqlite3_close(m_db); }

    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
        return statement;
    }

    bool insert(const QStringList &values)
    {
        static sqlite3_stmt *statement = prepare("INSERT INTO \"LibsDetail\" (\"keyLibs\", \"namefile\", "
                                                 "\"pathfile\", \"size\", \"time\", \"title\", "
                                                 "\"url\") VALUES (?, ?, ?, ?, ?, ?, ?)");
        if (!exec("BEGIN IMMEDIATE"))
            return false;
        for (int i = 0; i < values.size(); ++i) {
            const QByteArray text = values.at(i).toUtf8();
            sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        return exec(ok ? "COMMIT" : "ROLLBACK") && ok;
    }

    // Rows as the application reads them: every column, decoded into Qt text.
    std::vector<std::pair<qint64, QStringList>> select(sqlite3_stmt *statement)
    {
        std::vector<std::pair<qint64, QStringList>> rows;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList values;
            for (int column = 1; column <= 7; ++column)
                values.append(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                      sqlite3_column_bytes(statement, column)));
            rows.emplace_back(sqlite3_column_int64(statement, 0), values);
        }
        sqlite3_reset(statement);
        return rows;
    }

    qsizetype fetchBook(const QString &title)
    {
        static sqlite3_stmt *statement =
            prepare("SELECT _pk, \"keyLibs\", \"namefile\", \"pathfile\", \"size\", \"time\", "
                    "\"title\", \"url\" FROM \"LibsDetail\" WHERE \"keyLibs\" = ? ORDER BY _pk");
        const QByteArray text = title.toUtf8();
        sqlite3_bind_text(statement, 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        return qsizetype(select(statement).size());
    }

    bool deleteScanning(const QString &title, const QString &file)
    {
        static sqlite3_stmt *all =
            prepare("SELECT _pk, \"keyLibs\", \"namefile\", \"pathfile\", \"size\", \"time\", "
                    "\"title\", \"url\" FROM \"LibsDetail\" ORDER BY _pk");
        static sqlite3_stmt *remove = prepare("DELETE FROM \"LibsDetail\" WHERE _pk = ?");
        const auto rows = select(all);
        if (!exec("BEGIN IMMEDIATE"))
            return false;
        for (const auto &[key, values] : rows) {
            if (values.at(0) == title && (file.isNull() || values.at(1) == file)) {
                sqlite3_bind_int64(remove, 1, key);
                sqlite3_step(remove);
                sqlite3_reset(remove);
            }
        }
        return exec("COMMIT");
    }

private:
    sqlite3 *m_db = nullptr;
};

QStringList rowValues(int row)
{
    return {bookTitle(row),
            fileName(row),
            QStringLiteral("/home/user/.cache/harkwell/book-%1/%2").arg(row % bookCount).arg(fileName(row)),
            QStringLiteral("4812345"),
            QStringLiteral("12:34"),
            QStringLiteral("Chapter %1").arg(row),
            QStringLiteral("http://127.0.0.1:8765/audio/book-%1/%2").arg(row % bookCount).arg(fileName(row))};
}

bool runDirect(const QString &path, Times *times)
{
    Direct direct(path);
    QElapsedTimer timer;
    timer.start();
    for (int row = 0; row < rowCount; ++row) {
        if (!direct.insert(rowValues(row)))
            return false;
    }
    times->insert = timer.nsecsElapsed() / 1e6;

    timer.restart();
    qsizetype fetched = 0;
    for (int book = 0; book < bookCount; ++book)
        fetched += direct.fetchBook(bookTitle(book));
    times->fetch = timer.nsecsElapsed() / 1e6;
    if (fetched != rowCount)
        return false;

    timer.restart();
    for (int row = 0; row < singleDeletes; ++row)
        direct.deleteScanning(bookTitle(row), fileName(row));
    for (int book = 0; book < bookCount; ++book)
        direct.deleteScanning(bookTitle(book), QString());
    times->remove = timer.nsecsElapsed() / 1e6;
    return direct.fetchBook(bookTitle(0)) == 0;
}

bool runStore(const QString &path, Times *times)
{
    ModelDataCenter center;
    ManagedObjectModel model;
    if (!model.loadFromFile(
            ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd"))))
        return false;
    PersistentStoreCoordinator coordinator(&model);
    if (!coordinator.addPersistentStore(path))
        return false;

    QElapsedTimer timer;
    {
        ManagedObjectContext context;
        context.setPersistentStoreCoordinator(&coordinator);
        timer.start();
        for (int row = 0; row < rowCount; ++row) {
            const QStringList v = rowValues(row);
            if (!center.insertLibDetail(&context, v.at(0), v.at(1), v.at(2), v.at(3), v.at(5), v.at(4),
                                        v.at(6)))
                return false;
        }
        times->insert = timer.nsecsElapsed() / 1e6;
    }

    // A fresh context, as after a start, so that the fetch makes its rows.
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(&coordinator);
    timer.restart();
    qsizetype fetched = 0;
    for (int book = 0; book < bookCount; ++book)
        fetched += center.fetchedPlaylistWithName(bookTitle(book), &context).size();
    times->fetch = timer.nsecsElapsed() / 1e6;
    if (fetched != rowCount)
        return false;

    timer.restart();
    for (int row = 0; row < singleDeletes; ++row)
        center.deleteLibsDetailByKeyLibs(bookTitle(row), fileName(row), &context);
    for (int book = 0; book < bookCount; ++book)
        center.deleteLibsDetailByKeyLibs(bookTitle(book), &context);
    times->remove = timer.nsecsElapsed() / 1e6;
    return center.fetchedPlaylistWithName(bookTitle(0), &context).isEmpty();
}

void dropDebugLines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type != QtDebugMsg)
        QTextStream(stderr) << message << '\n';
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(dropDebugLines); // the per-row deletion lines would measure the terminal
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;

    Times direct, store;
    if (!runDirect(dir.filePath(QStringLiteral("direct.sqlite")), &direct)) {
        out << "baseline run failed\n";
        return 1;
    }
    if (!runStore(dir.filePath(QStringLiteral("Harkwell.sqlite")), &store)) {
        out << "store run failed\n";
        return 1;
    }

    const auto line = [&](const char *phase, double ours, double baseline) {
        out << QStringLiteral("%1 ours %2 ms, SQLite C API %3 ms, ratio %4\n")
                   .arg(QLatin1String(phase), -34)
                   .arg(ours, 9, 'f', 1)
                   .arg(baseline, 9, 'f', 1)
                   .arg(ours / baseline, 0, 'f', 2);
    };
    line("insertLibDetail x10000 (one save each)", store.insert, direct.insert);
    line("fetch of the 10000 rows (10 books)", store.fetch, direct.fetch);
    line("scanning deletes (100 files, 10 books)", store.remove, direct.remove);
    out << QStringLiteral("ratio store %1\n").arg(store.total() / direct.total(), 0, 'f', 3);
    return 0;
}
