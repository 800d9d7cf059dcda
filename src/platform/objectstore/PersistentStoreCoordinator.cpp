/*
 * Opens one SQLite file as the store of a model and hands out its connection handle and cached
 * prepared statements. An add runs in stages: the folder is made, an existing file is examined
 * read-only, then a writable connection sets the journal, tables and model version. A background
 * add runs those stages on a worker thread with a coordinator of its own, and the first use of the
 * store afterwards collects the result and opens the lasting connection on the calling thread. A
 * failed attempt is explained by probing folder and file, and then what it made is removed. The
 * connection name, the raw handle and the statement cache are shared state that is torn down
 * together.
 */
#include "PersistentStoreCoordinator.h"

#include "ManagedObjectModel.h"
#include "StoreTransaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

namespace {

// The row with key modelVersion in this table ties a file to its model: openConnection writes it
// for an empty store, and checkExistingFile compares it before a store is accepted.
const QString metadataTable = QStringLiteral("_metadata");
const QString modelVersionKey = QStringLiteral("modelVersion");

// The quotes let an entity or attribute named like an SQL keyword, such as order, stand as an
// identifier.
QString quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

// Replaces userInfo as a whole, so further details such as "check" or "storeModel" have to be
// inserted after this call. The cause is left as it was, and a null error is accepted.
void setError(StoreError *error, const QString &description, const QString &path,
              const QSqlError &sqlError = {})
{
    if (!error)
        return;
    error->description = description;
    error->userInfo = {{QStringLiteral("path"), path}};
    if (sqlError.isValid()) {
        error->userInfo.insert(QStringLiteral("reason"), sqlError.text());
        error->userInfo.insert(QStringLiteral("code"), sqlError.nativeErrorCode());
    }
}

// SQLite's primary result codes that name a cause (the driver may report extended codes).
constexpr int sqliteReadOnly = 8;
constexpr int sqliteFull = 13;

bool isNotWritable(int code)
{
    return code == EACCES || code == EPERM || code == EROFS;
}

// A used-up quota counts as a full disk, since it stops the writes in the same way.
bool isFull(int code)
{
    return code == ENOSPC || code == EDQUOT;
}

// Whether a new file of a journal's size can be written in the folder (or in the nearest folder that exists,
// when it is still to be made): 0, or the errno that stopped it. The probe leaves nothing behind.
int probeFolder(const QString &folder)
{
    QString existing = folder;
    // Climbs until a folder exists; the root is its own parent, which ends the loop. With /data
    // present but /data/a missing, a probe of /data/a/b tests /data.
    while (!QFileInfo(existing).isDir() && QFileInfo(existing).absolutePath() != existing)
        existing = QFileInfo(existing).absolutePath();
    // mkstemp replaces the X characters in this buffer, so it has to be writable, and it is what
    // names the file for the unlink at the end.
    QByteArray name = QFile::encodeName(existing + QStringLiteral("/.store-probe-XXXXXX"));
    const int fd = ::mkstemp(name.data());
    if (fd < 0)
        return errno;
    // A write-ahead journal starts with a few pages and a 32 KiB index.
    const QByteArray block(64 * 1024, '\0');
    int result = 0;
    qsizetype done = 0;
    // write may take part of the block, so the loop goes on from what is done; an interrupted call
    // (EINTR) is tried again instead of counting as a failure.
    while (done < block.size() && result == 0) {
        const ssize_t written = ::write(fd, block.constData() + done, size_t(block.size() - done));
        if (written < 0 && errno != EINTR)
            result = errno;
        else if (written > 0)
            done += written;
    }
    // Some file systems report a lack of space only when the data is flushed, so a successful
    // write alone proves too little.
    if (result == 0 && ::fsync(fd) != 0)
        result = errno;
    // The descriptor is closed whatever happened before, but an error from close counts only when
    // there is no earlier one, so the first cause is kept.
    if (::close(fd) != 0 && result == 0)
        result = errno;
    ::unlink(name.constData());
    return result;
}

// Whether the file itself takes writes, without changing it: 0, or the errno.
int probeFile(const QString &path)
{
    // Without O_CREAT or O_TRUNC the open neither makes a file nor empties one.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
    // A missing file is no obstacle here: whether one can be made is what probeFolder answers.
    if (fd < 0)
        return errno == ENOENT ? 0 : errno;
    ::close(fd);
    return 0;
}

} // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(ManagedObjectModel *model, QObject *parent)
    : QObject(parent), m_model(model)
{
    // Atomic because coordinators are also constructed on worker threads by
    // addPersistentStoreInBackground.
    static std::atomic<int> counter{0};
    // Qt Sql looks connections up by name across the process, so each coordinator needs its own.
    // The first gets "objectstore-1", its read-only check uses "objectstore-1-check", and its
    // worker uses "objectstore-1-background".
    m_connectionName = QStringLiteral("objectstore-%1").arg(++counter);
}

PersistentStoreCoordinator::~PersistentStoreCoordinator()
{
    // The body does not collect a background add that was never settled, so its failure callback
    // is not called. The future from std::async still waits for the worker when the member is
    // destroyed.
    closeConnection();
}

// Runs on the caller's thread or inside a worker. On success the connection is left open under
// m_connectionName, but m_open stays false: the caller decides whether to keep the connection.
PersistentStoreCoordinator::Prepared PersistentStoreCoordinator::prepare(const QString &path,
                                                                        const QVariantMap &options)
{
    Prepared result;
    const QString folder = QFileInfo(path).absolutePath();
    // Returns without forgetFailedStore, because existed still has its default of false here and
    // that method would take it as leave to delete the file.
    if (!QDir().mkpath(folder)) {
        setError(&result.error, QStringLiteral("The store folder cannot be created"), path);
        explainFailure(path, &result.error);
        return result;
    }
    // Has to be recorded before the file is opened for writing, since that creates a missing file
    // and would make it look like one that was there before.
    result.existed = QFileInfo::exists(path);
    // A journal file that is already there belongs to someone else's use of the store, so just the
    // absent ones are listed for removal after a failure.
    for (const QString &companion : {path + QStringLiteral("-wal"), path + QStringLiteral("-shm")}) {
        if (!QFileInfo::exists(companion))
            result.ownCompanions.append(companion);
    }
    bool isEmpty = false;
    result.ok = checkExistingFile(path, &isEmpty, &result.error);
    // When openConnection fails it leaves its connection registered, so it is closed here before
    // forgetFailedStore removes files from under it.
    if (result.ok && !openConnection(path, options, isEmpty, &result.error)) {
        closeConnection();
        result.ok = false;
    }
    if (!result.ok)
        forgetFailedStore(path, result);
    return result;
}

void PersistentStoreCoordinator::forgetFailedStore(const QString &path, Prepared &failed)
{
    // Comes before the removals because probeFile looks at the file itself; once deleted, it would
    // count as no problem.
    explainFailure(path, &failed.error);
    // Leave the folder as we found it: no file or journal of our own making.
    for (const QString &companion : std::as_const(failed.ownCompanions))
        QFile::remove(companion);
    if (!failed.existed)
        QFile::remove(path);
}

void PersistentStoreCoordinator::addPersistentStoreInBackground(const QString &path, const QVariantMap &options,
                                                                std::function<void(const StoreError &)> failed)
{
    // These cases take the synchronous path, which reports them. With another background add
    // pending, addPersistentStore first waits for it: if that one succeeded, this add fails with
    // "already holds a store"; if it failed, this add is carried out on the calling thread.
    if (m_open || m_background.valid() || !m_model || !m_model->isValid()) {
        StoreError error;
        if (!addPersistentStore(path, options, &error) && failed)
            failed(error);
        return;
    }
    // Kept for finishBackgroundAdd, which opens the same path with the same options on this
    // coordinator's thread.
    m_backgroundPath = path;
    m_backgroundOptions = options;
    m_backgroundFailed = std::move(failed);
    const ManagedObjectModel::Description description = m_model->description();
    const QString name = m_connectionName + QStringLiteral("-background");
    // The async policy forces a thread; the default one could put the work off until get(). The
    // lambda captures values and not this, so the worker touches none of this coordinator's
    // members.
    m_background = std::async(std::launch::async, [description, name, path, options] {
        // A model and coordinator of the worker's own: Qt Sql's connections belong to the thread that made
        // them, and this coordinator's model may go before the worker ends.
        ManagedObjectModel model(description);
        PersistentStoreCoordinator worker(&model);
        worker.m_connectionName = name;
        Prepared result = worker.prepare(path, options);
        // The connection that stays opens before long: folding the journal into the file now would only
        // be undone by it.
        if (worker.m_handle)
            sqlite3_db_config(worker.m_handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // Closed on the worker's thread, which made the connection; just the Prepared result
        // crosses back through the future.
        worker.closeConnection();
        return result;
    });
}

void PersistentStoreCoordinator::finishBackgroundAdd()
{
    // get() also leaves the future invalid, so calls to handle() or statement() while the
    // connection is being opened below pass through settle() without coming back here.
    Prepared result = m_background.get();
    // Checked, and made when new: the file only needs the connection that stays.
    if (result.ok && !openConnection(m_backgroundPath, m_backgroundOptions, false, &result.error)) {
        closeConnection();
        result.ok = false;
        // existed and ownCompanions come from before the worker began, so a file the worker made
        // is removed here as well.
        forgetFailedStore(m_backgroundPath, result);
    }
    if (!result.ok) {
        // The member is emptied before the call, so the callback may start another background add
        // and the callback stored for that one is not wiped afterwards.
        if (const auto failed = std::exchange(m_backgroundFailed, nullptr))
            failed(result.error);
        return;
    }
    m_backgroundFailed = nullptr;
    m_path = m_backgroundPath;
    m_open = true;
}

bool PersistentStoreCoordinator::addPersistentStore(const QString &path, const QVariantMap &options,
                                                    StoreError *error)
{
    // A pending background add has to end first, or m_open would not yet tell whether a store is
    // held.
    settle();
    if (m_open) {
        setError(error, QStringLiteral("The coordinator already holds a store"), path);
        return false;
    }
    if (!m_model || !m_model->isValid()) {
        setError(error, QStringLiteral("The coordinator has no valid model"), path);
        return false;
    }
    // On failure prepare has already closed its connection and cleaned up, so m_path and m_open
    // are simply left alone.
    Prepared result = prepare(path, options);
    if (!result.ok) {
        if (error)
            *error = result.error;
        return false;
    }
    m_path = path;
    m_open = true;
    return true;
}

// Checks on a read-only connection, so that a file we refuse is never written to. SQLite accepts any file at
// open time and only fails at the first statement, and quick_check reports damage as rows, not as an error.
bool PersistentStoreCoordinator::checkExistingFile(const QString &path, bool *isEmpty, StoreError *error)
{
    // A missing or zero-length file counts as an empty store. isEmpty is only ever set to true
    // here, so the caller has to start it as false.
    const QFileInfo info(path);
    if (!info.exists() || info.size() == 0) {
        *isEmpty = true;
        return true;
    }
    const QString checkName = m_connectionName + QStringLiteral("-check");
    bool ok = false;
    {
        // The inner block ends the life of db and query before removeDatabase, because Qt warns
        // about and breaks connections that are still referenced when removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), checkName);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery query(db);
        if (!db.open()) {
            setError(error, QStringLiteral("The store file cannot be opened"), path, db.lastError());
        } else if (!query.exec(QStringLiteral("PRAGMA quick_check"))) {
            setError(error, QStringLiteral("The store file is damaged or is not a store"), path,
                     query.lastError());
            if (error)
                error->cause = StoreError::Cause::Damaged;
        } else {
            QStringList answer;
            while (query.next())
                answer.append(query.value(0).toString());
            // A sound file gives exactly one row, "ok"; a damaged one gives a row per problem, so
            // the whole list is compared. The first five rows are kept as details.
            if (answer != QStringList{QStringLiteral("ok")}) {
                setError(error, QStringLiteral("The store file is damaged"), path);
                if (error)
                    error->cause = StoreError::Cause::Damaged;
                if (error)
                    error->userInfo.insert(QStringLiteral("check"),
                                           answer.mid(0, 5).join(QStringLiteral(" / ")));
            } else if (!query.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table' "
                                                  "AND name NOT LIKE 'sqlite_%'"))) {
                setError(error, QStringLiteral("The store file cannot be read"), path, query.lastError());
            } else {
                QStringList tables;
                while (query.next())
                    tables.append(query.value(0).toString());
                // Stays empty when the table or its row is missing; the error details then show
                // "(none)" as the store's model.
                QString storedVersion;
                if (tables.contains(metadataTable)) {
                    query.prepare(
                        QStringLiteral("SELECT value FROM %1 WHERE key = ?").arg(quoted(metadataTable)));
                    query.addBindValue(modelVersionKey);
                    if (query.exec() && query.next())
                        storedVersion = query.value(0).toString();
                }
                // A valid database without tables of its own is treated like a new file, as when
                // an earlier attempt set the journal mode but its table transaction rolled back.
                if (tables.isEmpty()) {
                    *isEmpty = true;
                    ok = true;
                } else if (storedVersion.toUtf8() != m_model->versionHash()) {
                    setError(error, QStringLiteral("The store file was made by another model"), path);
                    if (error) {
                        error->cause = StoreError::Cause::OtherModel;
                        error->userInfo.insert(QStringLiteral("storeModel"), storedVersion.isEmpty()
                                                                                 ? QStringLiteral("(none)")
                                                                                 : storedVersion);
                        error->userInfo.insert(QStringLiteral("model"),
                                               QString::fromUtf8(m_model->versionHash()));
                    }
                } else {
                    ok = true;
                }
            }
        }
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(checkName);
    return ok;
}

// On failure the connection may stay registered and m_handle set, so the caller has to call
// closeConnection. isEmpty says whether the model version still has to be written.
bool PersistentStoreCoordinator::openConnection(const QString &path, const QVariantMap &options, bool isEmpty,
                                                StoreError *error)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    const int busyTimeout = options.value(QLatin1String(BusyTimeoutOption), 5000).toInt();
    // Qt reads the connect options when the connection opens, so they have to be set before
    // open().
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout));
    if (!db.open()) {
        setError(error, QStringLiteral("The store file cannot be opened"), path, db.lastError());
        return false;
    }
    // The driver wraps its sqlite3 pointer in a QVariant. The type name is checked before the
    // cast, and constData() points at the stored pointer, hence the extra dereference. The driver
    // keeps ownership of the handle.
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        m_handle = *static_cast<sqlite3 *const *>(handle.constData());
    if (!m_handle) {
        setError(error, QStringLiteral("The SQLite driver gives no connection handle"), path);
        return false;
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !query.next() ||
        query.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        setError(error, QStringLiteral("The store journal cannot be set"), path, query.lastError());
        return false;
    }
    // In WAL mode, NORMAL keeps every commit through a crash of the process; only a power cut may lose the
    // last commits.
    if (!query.exec(QStringLiteral("PRAGMA synchronous = NORMAL"))) {
        setError(error, QStringLiteral("The store journal cannot be set"), path, query.lastError());
        return false;
    }
    query.finish();
    // Runs for existing stores too, where IF NOT EXISTS leaves the tables and indexes as they are.
    // Its errors carry no path, so it is added below.
    if (!createSchema(error)) {
        if (error)
            error->userInfo.insert(QStringLiteral("path"), path);
        return false;
    }
    if (isEmpty) {
        StoreTransaction transaction(this);
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT OR REPLACE INTO %1 (key, value) VALUES (?, ?)")
                           .arg(quoted(metadataTable)));
        insert.addBindValue(modelVersionKey);
        insert.addBindValue(QString::fromUtf8(m_model->versionHash()));
        // The order of the conditions matters: the insert runs only inside a begun transaction,
        // and commit is reached only when the insert worked. Otherwise the transaction rolls back
        // as it leaves scope.
        if (!transaction.begin(error) || !insert.exec() || !transaction.commit(error)) {
            setError(error, QStringLiteral("The store file cannot be written"), path, insert.lastError());
            return false;
        }
    }
    return true;
}

bool PersistentStoreCoordinator::createSchema(StoreError *error)
{
    // All the SQL is built before the transaction begins, which keeps the time under the write
    // lock short.
    QStringList statements;
    statements.append(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (key TEXT PRIMARY KEY, value TEXT)")
                          .arg(quoted(metadataTable)));
    for (const EntityDescription &entity : m_model->entities()) {
        // AUTOINCREMENT keeps the key of a deleted row from being given out again. An entity Note
        // with attributes title and body becomes "Note" (_pk INTEGER PRIMARY KEY AUTOINCREMENT,
        // "title" TEXT, "body" TEXT).
        QStringList columns = {QStringLiteral("_pk INTEGER PRIMARY KEY AUTOINCREMENT")};
        for (const QString &attribute : entity.attributes)
            columns.append(quoted(attribute) + QStringLiteral(" TEXT"));
        statements.append(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                              .arg(quoted(entity.name), columns.join(QStringLiteral(", "))));
        for (const QStringList &index : entity.indexes) {
            QStringList indexColumns;
            for (const QString &column : index)
                indexColumns.append(quoted(column));
            // The index name is built from entity and columns, so it is the same at each open and
            // IF NOT EXISTS can find it: Note over title and body gives "_Note_title_body".
            statements.append(
                QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON %2 (%3)")
                    .arg(quoted(QStringLiteral("_%1_%2").arg(entity.name, index.join(QLatin1Char('_')))),
                         quoted(entity.name), indexColumns.join(QStringLiteral(", "))));
        }
    }
    // SQLite's table definitions are transactional, so a failing statement undoes the earlier ones
    // and no half-made schema stays behind.
    StoreTransaction transaction(this);
    if (!transaction.begin(error))
        return false;
    // The false argument fetches the connection without opening it. The query is declared after
    // the transaction and so is destroyed before a rollback.
    QSqlQuery query(QSqlDatabase::database(m_connectionName, false));
    for (const QString &statement : statements) {
        if (!query.exec(statement)) {
            if (error) {
                error->description = QStringLiteral("The store tables cannot be made");
                error->userInfo = {{QStringLiteral("reason"), query.lastError().text()},
                                   {QStringLiteral("code"), query.lastError().nativeErrorCode()}};
            }
            return false;
        }
    }
    return transaction.commit(error);
}

sqlite3_stmt *PersistentStoreCoordinator::statement(const QString &key, StoreError *error,
                                                    const std::function<QString()> &makeSql)
{
    settle();
    // The key alone picks the statement, so a key must stand for one SQL text. A found statement
    // comes back without a reset, in the state its last user left it, and it stays owned by the
    // cache: callers must not finalize it.
    if (sqlite3_stmt *found = m_statements.value(key))
        return found;
    if (!m_handle) {
        if (error) {
            error->description = QStringLiteral("The coordinator holds no store");
            error->userInfo.clear();
        }
        return nullptr;
    }
    const QByteArray sql = makeSql().toUtf8();
    sqlite3_stmt *prepared = nullptr;
    // The persistent flag tells SQLite that the statement will be kept and reused for long.
    const int result = sqlite3_prepare_v3(m_handle, sql.constData(), int(sql.size()),
                                          SQLITE_PREPARE_PERSISTENT, &prepared, nullptr);
    if (result != SQLITE_OK) {
        if (error) {
            error->description = QStringLiteral("The store cannot prepare a statement");
            error->userInfo = {{QStringLiteral("statement"), QString::fromUtf8(sql)}};
            // Read before sqlite3_finalize, since the handle describes its most recent call.
            setSqliteDetails(error, m_handle, result);
        }
        sqlite3_finalize(prepared);
        return nullptr;
    }
    m_statements.insert(key, prepared);
    return prepared;
}

// With a handle, the message and code come from the connection and not from result, so call this
// straight after the failing call. Without one, result supplies both.
void PersistentStoreCoordinator::setSqliteDetails(StoreError *error, sqlite3 *handle, int result)
{
    if (!error)
        return;
    const int code = handle ? sqlite3_extended_errcode(handle) : result;
    error->userInfo.insert(QStringLiteral("reason"), handle ? QString::fromUtf8(sqlite3_errmsg(handle))
                                                            : QString::fromUtf8(sqlite3_errstr(result)));
    error->userInfo.insert(QStringLiteral("code"), QString::number(code));
}

// SQLite names a full disk itself, but shows a folder it may not write as a file it cannot open, and a
// journal it cannot make as damage; probes of our own tell the causes apart.
void PersistentStoreCoordinator::explainFailure(const QString &path, StoreError *error)
{
    if (!error)
        return;
    // The low byte of an extended code is its primary code: 1032 & 0xff gives 8, which is
    // read-only. A missing code reads as 0 and matches neither constant.
    const int sqliteCode = error->userInfo.value(QStringLiteral("code")).toString().toInt() & 0xff;
    const int folderProblem = probeFolder(QFileInfo(path).absolutePath());
    // The file is probed only when the folder passes, so at most one of the two problems is set.
    const int fileProblem = folderProblem == 0 ? probeFile(path) : 0;
    StoreError::Cause cause = error->cause;
    QString description;
    // The order sets the priority: an unwritable folder first, then a full disk, then the file. A
    // match also replaces a cause set earlier, such as Damaged.
    if (isNotWritable(folderProblem)) {
        cause = StoreError::Cause::FolderNotWritable;
        description = QStringLiteral("The store folder cannot be written");
    } else if (isFull(folderProblem) || sqliteCode == sqliteFull) {
        cause = StoreError::Cause::DiskFull;
        description = QStringLiteral("The disk is too full for the store");
    } else if (isNotWritable(fileProblem) || sqliteCode == sqliteReadOnly) {
        cause = StoreError::Cause::FileNotWritable;
        description = QStringLiteral("The store file cannot be written");
    }
    // Nothing new was learned, so the original description stays.
    if (cause == error->cause)
        return;
    // The first description is kept under "failure" before it is overwritten, so log lines still
    // show what SQLite or the check reported.
    error->userInfo.insert(QStringLiteral("failure"), error->description);
    const int problem = folderProblem ? folderProblem : fileProblem;
    if (problem)
        error->userInfo.insert(QStringLiteral("system"), QString::fromLocal8Bit(std::strerror(problem)));
    error->description = description;
    error->cause = cause;
}

// May be called repeatedly, or with nothing open: the worker calls it and its destructor does so
// again, finding an empty cache and no registered name.
void PersistentStoreCoordinator::closeConnection()
{
    // The driver can only close a connection that has no statements left.
    for (sqlite3_stmt *prepared : std::as_const(m_statements))
        sqlite3_finalize(prepared);
    m_statements.clear();
    // The driver frees the handle when it closes the connection, so the copy is dropped first and
    // statement() then reports that no store is held.
    m_handle = nullptr;
    m_open = false;
    if (QSqlDatabase::contains(m_connectionName)) {
        {
            // The local copy has to be gone before removeDatabase, hence the block of its own;
            // false avoids reopening a connection just to close it.
            QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_connectionName);
    }
}
