// Every operation of the library store, through ModelDataCenter, against the best way to do the same on the
// SQLite C API (one prepared statement, an indexed WHERE, rows decoded into Qt text), on two copies of one
// generated store of 10,000 and then 100,000 track rows. The two sides run call by call in alternating order;
// each prints the median time of a call, their ratio, and how much each grew from the small store to the big.
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/Libs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"
#include "store/Playlist.h"
#include "store/Song.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextStream>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <sqlite3.h>
#include <vector>

namespace {

// Generates a store, copies it, and then runs a list of paired operations on the two copies,
// timing each call and comparing the counts both sides return. measure does this for one size:
// generate fills the file, operations builds the pairs of closures, and the medians land in a map
// by operation name. Changes stay in the stores, so an operation meets the rows left by those
// before it, and both sides must run the same calls to stay comparable. main repeats this for each
// size and turns the maps into a table, growth factors and ratio lines.
constexpr int tracksPerBook = 10;
constexpr int playlistCount = 300;
constexpr int songsPerPlaylist = 20;

// Derives the other row counts from the tracks: 10,000 tracks make 1,000 books and 500 single
// files. Both counts serve as divisors when rows are picked, so neither may be zero.
struct Shape
{
    int tracks = 0;
    int books() const { return tracks / tracksPerBook; }
    int files() const { return tracks / 20; }
};

// Goes into Libs.key, and into Song.keylibs for a book's play-all list. The tracks in LibsDetail
// are tied to the book by its title instead.
QString bookKey(int book)
{
    return QStringLiteral("audiobook%1").arg(book);
}
// The quotes, the dash and the accented letter make both sides carry text that needs proper
// binding and UTF-8 conversion. LibsDetail.keyLibs holds this title, so it has to be the same
// wherever a book's tracks are looked up.
QString bookTitle(int book)
{
    return QStringLiteral("Book \"%1\" — título").arg(book);
}
QString trackFile(int book, int track)
{
    return QStringLiteral("%1-%2.mp3").arg(book).arg(track);
}
// Only text for the rows; no such file is created. Songs are deleted by title and this path
// together, so generator and operations must build it alike.
QString trackPath(int book, int track)
{
    return QStringLiteral("/home/user/.local/share/harkwell/caches/book-%1/%2")
        .arg(book)
        .arg(trackFile(book, track));
}
QString trackTitle(int book, int track)
{
    return QStringLiteral("Chapter %1 of %2").arg(track).arg(book);
}
QString fileKey(int file)
{
    return QStringLiteral("file-%1.mp3").arg(file);
}
QString playlistName(int list)
{
    return QStringLiteral("List %1").arg(list);
}

// The SQLite side: one connection, statements prepared once, texts bound and read as UTF-8.
class Sqlite
{
public:
    // WAL mode is recorded in the database file, while the synchronous setting holds for this
    // connection alone. With NORMAL in WAL mode a commit does not wait for the log to reach the
    // disk, so small writes are not dominated by flushing.
    explicit Sqlite(const QString &path)
    {
        sqlite3_open(path.toUtf8().constData(), &m_db);
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
    }
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    ~Sqlite()
    {
        for (auto &[sql, statement] : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    bool exec(const char *sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    // A statement with its texts bound, ready to step.
    sqlite3_stmt *bound(const char *sql, const QStringList &texts = {})
    {
        // A reference into the map, so preparing the statement below fills the entry itself. The
        // key is a copy of the SQL text, which lets callers pass a temporary string and makes
        // equal texts share one statement.
        sqlite3_stmt *&statement = m_statements[QByteArray(sql)];
        if (!statement)
            sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
        // A statement that has been stepped must be reset before new values can be bound.
        // Resetting does not clear earlier bindings, so the caller has to pass all texts each
        // time.
        sqlite3_reset(statement);
        for (int i = 0; i < texts.size(); ++i) {
            const QByteArray text = texts.at(i).toUtf8();
            // SQLite counts parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it take its own
            // copy, needed because the UTF-8 text is gone at the end of this pass.
            sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        return statement;
    }
    // For statements that return no rows; a SELECT that finds something would report false. A
    // DELETE or UPDATE that matches nothing still ends in SQLITE_DONE and so counts as true.
    bool run(const char *sql, const QStringList &texts = {})
    {
        sqlite3_stmt *statement = bound(sql, texts);
        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
        sqlite3_reset(statement);
        return ok;
    }
    // Every row as its key and its texts, as a caller would hold them.
    std::vector<std::pair<qint64, QStringList>> rows(const char *sql, const QStringList &texts = {})
    {
        sqlite3_stmt *statement = bound(sql, texts);
        std::vector<std::pair<qint64, QStringList>> result;
        // Column 0 must be the integer key and the rest are read as text, so the eight columns of
        // LibsDetail become a key and seven strings. A NULL column comes out as a null QString.
        const int columns = sqlite3_column_count(statement);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            QStringList values;
            values.reserve(columns - 1);
            for (int column = 1; column < columns; ++column)
                values.append(
                    QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, column)),
                                      sqlite3_column_bytes(statement, column)));
            result.emplace_back(sqlite3_column_int64(statement, 0), std::move(values));
        }
        sqlite3_reset(statement);
        return result;
    }
    // Counts the rows of the latest finished INSERT, UPDATE or DELETE, so it has to be read before
    // the next one runs.
    qint64 changes() const { return sqlite3_changes64(m_db); }

private:
    sqlite3 *m_db = nullptr;
    // Owns the prepared statements, one for each SQL text. Two uses of the same text at once would
    // reset each other.
    std::map<QByteArray, sqlite3_stmt *> m_statements;
};

// _pk stands first because rows() takes column 0 as the key. Callers append their own WHERE and
// ORDER BY.
const char *const libsColumns =
    "SELECT _pk, isFile, key, namealbum, author, namefile, path, tracks, size FROM Libs";
const char *const detailColumns =
    "SELECT _pk, keyLibs, namefile, pathfile, size, time, title, url FROM LibsDetail";

// The store's schema, made by the store itself, filled in one transaction.
bool generate(const QString &path, const Shape &shape)
{
    ModelDataCenter::registerEntityClasses();
    {
        // The block ends the coordinator and the model before the plain connection opens the same
        // file.
        ManagedObjectModel model;
        if (!model.loadFromFile(
                ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd"))))
            return false;
        PersistentStoreCoordinator coordinator(&model);
        if (!coordinator.addPersistentStore(path))
            return false;
    }
    Sqlite db(path);
    // Without this each INSERT would be a transaction of its own, and filling the store would take
    // far longer.
    db.exec("BEGIN");
    // At 10,000 tracks this loop writes 1,000 Libs rows, 10,000 LibsDetail rows and, from the 500
    // even books, 5,000 Song rows.
    for (int book = 0; book < shape.books(); ++book) {
        db.run("INSERT INTO Libs (isFile, key, namealbum, author, tracks, size) VALUES ('0', ?, ?, ?, '10', "
               "'48')",
               {bookKey(book), bookTitle(book), QStringLiteral("Author %1").arg(book % 97)});
        for (int track = 0; track < tracksPerBook; ++track)
            db.run(
                "INSERT INTO LibsDetail (keyLibs, namefile, pathfile, size, time, title, url) VALUES (?, ?, "
                "?, '4812345', '12:34', ?, ?)",
                {bookTitle(book), trackFile(book, track), trackPath(book, track), trackTitle(book, track),
                 QStringLiteral("http://127.0.0.1:8765/audio/%1").arg(trackFile(book, track))});
        // Half of the books have been played whole: their play-all lists.
        if (book % 2 == 0) {
            // Here keylibs holds the book's key, while the playlists below put their name in the
            // same column. "audiobook4" and "List 4" cannot be confused, so one table serves both.
            for (int track = 0; track < tracksPerBook; ++track)
                db.run(
                    "INSERT INTO Song (author, keylibs, name, time, url, lyrics) VALUES ('A', ?, ?, '12:34', "
                    "?, 'la la')",
                    {bookKey(book), trackTitle(book, track), trackPath(book, track)});
        }
    }
    for (int file = 0; file < shape.files(); ++file)
        db.run(
            "INSERT INTO Libs (isFile, key, namealbum, author, namefile, path, tracks, size) VALUES ('1', ?, "
            "'Some Book', 'Someone', 'A track', ?, '1', '4')",
            {fileKey(file), QStringLiteral("/home/user/files/") + fileKey(file)});
    for (int list = 0; list < playlistCount; ++list) {
        db.run("INSERT INTO Playlist (des, name, number) VALUES ('for the road', ?, '0')",
               {playlistName(list)});
        for (int song = 0; song < songsPerPlaylist; ++song) {
            // Spreads the songs of a list over the books: list 2, song 3 takes book 2 * 31 + 3 * 7
            // = 83 when there are 1,000 books. The track wraps at ten, so song 13 uses track 3.
            const int book = (list * 31 + song * 7) % shape.books();
            db.run(
                "INSERT INTO Song (author, keylibs, name, time, url, lyrics) VALUES ('A', ?, ?, '12:34', ?, "
                "'')",
                {playlistName(list), trackTitle(book, song % tracksPerBook),
                 trackPath(book, song % tracksPerBook)});
        }
    }
    // The checkpoint moves the log into the main file and empties it. measure copies just that one
    // file, so rows still waiting in the log would be absent from the baseline.
    return db.exec("COMMIT") && db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// One operation, done the two ways; each call gets its own iteration number, so that a call that changes
// the store changes other rows than the calls before it. The result is a count that must agree.
struct Operation
{
    // Also the word HARKWELL_STORE_OPERATIONS selects by and the key of the results, so it must be
    // unique and free of spaces.
    QString name;
    // Odd in each operation, so that the median is a single middle sample.
    int calls;
    std::function<qint64(int)> ours;
    std::function<qint64(int)> baseline;
};

// The order of the list is the order of running, and it matters: lookups of books and tracks come
// before the deletions that would empty them. The closures keep references to center and db and
// the context pointer, so those must outlive the list.
std::vector<Operation> operations(const Shape &shape, ModelDataCenter &center, ManagedObjectContext *context,
                                  Sqlite &db)
{
    const int books = shape.books();
    const int files = shape.files();
    // These calls read a large share of the table each time, so bigger stores get fewer of them:
    // 41 at 10,000 tracks, 15 from 100,000 and 5 from a million.
    const int fetchAllCalls = shape.tracks >= 1000000 ? 5 : shape.tracks >= 100000 ? 15 : 41;
    std::vector<Operation> list;

    // The keys new-0 to new-100 are not in the generated store, so the baseline's UPDATE matches
    // nothing and its INSERT runs.
    list.push_back(
        {QStringLiteral("insertLibsWithManagedObjectForTableLib/new-book"), 101,
         [&center, context](int i) -> qint64 {
             return center.insertLibsWithManagedObjectForTableLib(
                 context, QStringLiteral("new-%1").arg(i), QStringLiteral("New"), QStringLiteral("A"),
                 QString(), QString(), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("7"));
         },
         [&db](int i) -> qint64 {
             // An upsert by key and kind: update, and insert only when nothing was there.
             db.exec("BEGIN IMMEDIATE");
             const QString key = QStringLiteral("new-%1").arg(i);
             db.run("UPDATE Libs SET namealbum = 'New', author = 'A', namefile = NULL, path = NULL, "
                    "tracks = '3', size = '7' WHERE key = ? AND isFile = '0'",
                    {key});
             if (db.changes() == 0)
                 db.run("INSERT INTO Libs (isFile, key, namealbum, author, tracks, size) VALUES "
                        "('0', ?, 'New', 'A', '3', '7')",
                        {key});
             return db.exec("COMMIT");
         }});
    // The counterpart with books that exist: steps of seven give books 0, 7, 14 and so on, the
    // UPDATE finds its row and the INSERT is skipped.
    list.push_back(
        {QStringLiteral("insertLibsWithManagedObjectForTableLib/book-again"), 101,
         [&center, context, books](int i) -> qint64 {
             return center.insertLibsWithManagedObjectForTableLib(
                 context, bookKey((i * 7) % books), bookTitle((i * 7) % books),
                 QStringLiteral("Author again %1").arg(i), QString(), QString(), QStringLiteral("10"),
                 QStringLiteral("0"), QStringLiteral("48"));
         },
         [&db, books](int i) -> qint64 {
             db.exec("BEGIN IMMEDIATE");
             const QString key = bookKey((i * 7) % books);
             db.run("UPDATE Libs SET namealbum = ?, author = ?, namefile = NULL, path = NULL, tracks "
                    "= '10', size = '48' WHERE key = ? AND isFile = '0'",
                    {bookTitle((i * 7) % books), QStringLiteral("Author again %1").arg(i), key});
             if (db.changes() == 0)
                 db.run("INSERT INTO Libs (isFile, key, namealbum, author, tracks, size) VALUES "
                        "('0', ?, ?, ?, '10', '48')",
                        {key, bookTitle((i * 7) % books), QStringLiteral("Author again %1").arg(i)});
             return db.exec("COMMIT");
         }});
    list.push_back(
        {QStringLiteral("fetDataFromLibs"), fetchAllCalls,
         [&center, context](int) -> qint64 { return center.fetDataFromLibs(context).size(); },
         [&db](int) -> qint64 {
             // The joined SQL is a temporary that lives to the end of this statement, long enough
             // for rows() to use it. At 10,000 tracks it finds 1,101 rows once the 101 new books
             // are in.
             return qint64(
                 db.rows(QByteArray(libsColumns).append(" WHERE isFile = '0' ORDER BY _pk").constData())
                     .size());
         }});
    list.push_back(
        {QStringLiteral("fetDataFromLibsByFile"), fetchAllCalls,
         [&center, context](int) -> qint64 { return center.fetDataFromLibsByFile(context).size(); },
         [&db](int) -> qint64 {
             // Static, so the text is put together once and later calls do not time the joining.
             static const QByteArray sql = QByteArray(libsColumns).append(" WHERE isFile = '1' ORDER BY _pk");
             return qint64(db.rows(sql.constData()).size());
         }});
    // Steps of 13 wrap around the books: with 1,000 of them, call 80 asks for 1,040 % 1,000 = 40.
    // The result says found or not, rather than how many.
    list.push_back(
        {QStringLiteral("fetchedObjectWithKeyString"), 201,
         [&center, context, books](int i) -> qint64 {
             return center.fetchedObjectWithKeyString(bookKey((i * 13) % books), context) != nullptr;
         },
         [&db, books](int i) -> qint64 {
             static const QByteArray sql =
                 QByteArray(libsColumns).append(" WHERE key = ? AND isFile = '0' ORDER BY key, _pk");
             return !db.rows(sql.constData(), {bookKey((i * 13) % books)}).empty();
         }});
    list.push_back(
        {QStringLiteral("fetchedObjectWithKeyStringForFile"), 201,
         [&center, context, files](int i) -> qint64 {
             return center.fetchedObjectWithKeyStringForFile(fileKey((i * 13) % files), context) != nullptr;
         },
         [&db, files](int i) -> qint64 {
             static const QByteArray sql =
                 QByteArray(libsColumns).append(" WHERE key = ? AND isFile = '1' ORDER BY key, _pk");
             return !db.rows(sql.constData(), {fileKey((i * 13) % files)}).empty();
         }});
    // Works down from the last book, 999 to 899 at 10,000 tracks. On the baseline just the Libs
    // row goes; the book's tracks in LibsDetail remain for the operations below.
    list.push_back({QStringLiteral("deleteLibsByIdWithKey"), 101,
                    [&center, context, books](int i) -> qint64 {
                        return center.deleteLibsByIdWithKey(bookKey(books - 1 - i), context);
                    },
                    [&db, books](int i) -> qint64 {
                        return db.run("DELETE FROM Libs WHERE key = ?", {bookKey(books - 1 - i)});
                    }});
    // All 101 rows share the title "New book", which no generated book has, so the track counts of
    // the next operation are not disturbed.
    list.push_back(
        {QStringLiteral("insertLibDetail"), 101,
         [&center, context](int i) -> qint64 {
             return center.insertLibDetail(context, QStringLiteral("New book"),
                                           QStringLiteral("n%1.mp3").arg(i), QStringLiteral("/p/n.mp3"),
                                           QStringLiteral("1"), QStringLiteral("New track"),
                                           QStringLiteral("1:00"), QStringLiteral("http://h/n.mp3"));
         },
         [&db](int i) -> qint64 {
             return db.run("INSERT INTO LibsDetail (keyLibs, namefile, pathfile, size, time, title, "
                           "url) VALUES ('New book', ?, '/p/n.mp3', '1', '1:00', 'New track', "
                           "'http://h/n.mp3')",
                           {QStringLiteral("n%1.mp3").arg(i)});
         }});
    // Looks tracks up by book title. It stands before the two LibsDetail deletions, so a generated
    // book still has its ten.
    list.push_back({QStringLiteral("fetchedPlaylistWithName"), 201,
                    [&center, context, books](int i) -> qint64 {
                        return center.fetchedPlaylistWithName(bookTitle((i * 17) % books), context).size();
                    },
                    [&db, books](int i) -> qint64 {
                        static const QByteArray sql =
                            QByteArray(detailColumns).append(" WHERE keyLibs = ? ORDER BY _pk");
                        return qint64(db.rows(sql.constData(), {bookTitle((i * 17) % books)}).size());
                    }});
    // Removes track 3 from books 500 to 600 when there are 1,000, leaving the other nine tracks of
    // each.
    list.push_back({QStringLiteral("deleteLibsDetailByKeyLibs/one-file"), 101,
                    [&center, context, books](int i) -> qint64 {
                        return center.deleteLibsDetailByKeyLibs(bookTitle(books / 2 + i),
                                                                trackFile(books / 2 + i, 3), context);
                    },
                    [&db, books](int i) -> qint64 {
                        return db.run("DELETE FROM LibsDetail WHERE keyLibs = ? AND namefile = ?",
                                      {bookTitle(books / 2 + i), trackFile(books / 2 + i, 3)});
                    }});
    // Starts a quarter of the way in, at books 250 to 350 of 1,000, clear of the range used just
    // above, so whole sets of ten are deleted.
    list.push_back({QStringLiteral("deleteLibsDetailByKeyLibs/whole-book"), 101,
                    [&center, context, books](int i) -> qint64 {
                        return center.deleteLibsDetailByKeyLibs(bookTitle(books / 4 + i), context);
                    },
                    [&db, books](int i) -> qint64 {
                        return db.run("DELETE FROM LibsDetail WHERE keyLibs = ?", {bookTitle(books / 4 + i)});
                    }});
    list.push_back({QStringLiteral("insertPlayListWithManagedObjectForTableLib"), 101,
                    [&center, context](int i) -> qint64 {
                        return center.insertPlayListWithManagedObjectForTableLib(
                            context, QStringLiteral("New list %1").arg(i), QStringLiteral("new"),
                            QStringLiteral("0"));
                    },
                    [&db](int i) -> qint64 {
                        return db.run("INSERT INTO Playlist (des, name, number) VALUES ('new', ?, '0')",
                                      {QStringLiteral("New list %1").arg(i)});
                    }});
    // Reads the 300 generated lists plus the 101 added just before, 401 rows when both operations
    // run.
    list.push_back({QStringLiteral("fetDataFromPlayList"), 101,
                    [&center, context](int) -> qint64 { return center.fetDataFromPlayList(context).size(); },
                    [&db](int) -> qint64 {
                        return qint64(
                            db.rows("SELECT _pk, des, name, number FROM Playlist ORDER BY _pk").size());
                    }});
    // Call i deletes the list with key i + 1. The baseline leaves the Song rows of that list in
    // place, as they refer to it by name.
    list.push_back({QStringLiteral("deletePlayListById"), 101,
                    [&center, context](int i) -> qint64 {
                        return center.deletePlayListById(
                            ManagedObjectID(QLatin1String(Playlist::EntityName), i + 1, false), context);
                    },
                    [&db](int i) -> qint64 {
                        sqlite3_stmt *statement = db.bound("DELETE FROM Playlist WHERE _pk = ?");
                        // bound() handles texts only, so the integer key is bound by hand; this
                        // also means the step and the reset of run() are repeated here.
                        sqlite3_bind_int64(statement, 1, i + 1);
                        const bool ok = sqlite3_step(statement) == SQLITE_DONE;
                        sqlite3_reset(statement);
                        return ok;
                    }});
    list.push_back(
        {QStringLiteral("insertSongToPlaylist"), 101,
         [&center, context](int i) -> qint64 {
             return center.insertSongToPlaylist(context, playlistName(i % playlistCount),
                                                QStringLiteral("New song %1").arg(i),
                                                QStringLiteral("/p/new.mp3"), QStringLiteral("1:00"),
                                                QStringLiteral("A"), QStringLiteral("la"));
         },
         [&db](int i) -> qint64 {
             // The title at most once per list: look, then add, in one transaction.
             db.exec("BEGIN IMMEDIATE");
             // In the order the lookup binds them, title then list. The INSERT names the list
             // first, hence at(1) before at(0).
             const QStringList key{QStringLiteral("New song %1").arg(i), playlistName(i % playlistCount)};
             sqlite3_stmt *found = db.bound("SELECT 1 FROM Song WHERE name = ? AND keylibs = ? LIMIT 1", key);
             const bool exists = sqlite3_step(found) == SQLITE_ROW;
             // Ends the lookup before the write and the commit that follow.
             sqlite3_reset(found);
             bool added = false;
             if (!exists)
                 added = db.run("INSERT INTO Song (author, keylibs, name, time, url, lyrics) VALUES "
                                "('A', ?, ?, '1:00', '/p/new.mp3', 'la')",
                                {key.at(1), key.at(0)});
             // COMMIT comes first in the condition, so the transaction is closed even when no song
             // was added.
             return db.exec("COMMIT") && added;
         }});
    // On the baseline a list returns its 20 generated songs, or 21 for lists 0 to 100 once the
    // insertion above has run: call 0 reads list 0 and gets 21, call 10 reads list 110 and gets
    // 20.
    list.push_back(
        {QStringLiteral("fetchedSongWithName"), 201,
         [&center, context](int i) -> qint64 {
             return center.fetchedSongWithName(playlistName((i * 11) % playlistCount), context).size();
         },
         [&db](int i) -> qint64 {
             return qint64(db.rows("SELECT _pk, author, keylibs, name, time, url, lyrics FROM Song "
                                   "WHERE keylibs = ? ORDER BY _pk",
                                   {playlistName((i * 11) % playlistCount)})
                               .size());
         }});
    list.push_back({QStringLiteral("deleteSongInPlayDetailByNameSong"), 101,
                    [&center, context, books](int i) -> qint64 {
                        // Rounds down to an even number, because only even books have play-all
                        // songs. With 250 books the start of 125 becomes 124, followed by 126, 128
                        // and so on.
                        const int book = ((books / 2 + 2 * i) / 2) * 2;
                        return center.deleteSongInPlayDetailByNameSong(trackTitle(book, 5),
                                                                       trackPath(book, 5), context);
                    },
                    [&db, books](int i) -> qint64 {
                        const int book = ((books / 2 + 2 * i) / 2) * 2;
                        // Matches by title and path whatever the list, so playlist copies go as
                        // well: with 1,000 books, deleting track 5 of book 500 also takes song 5
                        // of List 15, since 15 * 31 + 5 * 7 = 500.
                        return db.run("DELETE FROM Song WHERE name = ? AND url = ?",
                                      {trackTitle(book, 5), trackPath(book, 5)});
                    }});
    return list;
}

// Sorts its own copy and takes the middle, index 50 of 101. The list must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// Median times of one operation at one size, in microseconds.
struct Result
{
    double ours = 0;
    double baseline = 0;
};

bool measure(const Shape &shape, const QString &folder, std::map<QString, Result> *results, QTextStream &out)
{
    const QString oursPath = folder + QStringLiteral("/Harkwell.sqlite");
    const QString basePath = folder + QStringLiteral("/baseline.sqlite");
    // All sizes use the same folder and names. The old files have to go because QFile::copy does
    // not overwrite and generate expects to fill an empty store.
    QFile::remove(oursPath);
    QFile::remove(basePath);
    if (!generate(oursPath, shape) || !QFile::copy(oursPath, basePath))
        return false;

    // From here each object points to ones declared before it. They are destroyed in reverse, so
    // the connection and the context go before the coordinator and the model they rest on.
    ManagedObjectModel model;
    model.loadFromFile(ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd")));
    PersistentStoreCoordinator coordinator(&model);
    if (!coordinator.addPersistentStore(oursPath))
        return false;
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(&coordinator);
    ModelDataCenter center(&context);
    Sqlite db(basePath);

    // HARKWELL_STORE_OPERATIONS names the operations to run (all when unset), for the sizes too slow for all.
    const QStringList only =
        qEnvironmentVariable("HARKWELL_STORE_OPERATIONS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const Operation &operation : operations(shape, center, &context, db)) {
        // Leaving an operation out also leaves its changes out of both stores, so counts in later
        // ones may differ from a full run while still agreeing with each other.
        if (!only.isEmpty() && !only.contains(operation.name))
            continue;
        std::vector<double> ours, baseline;
        QElapsedTimer timer;
        for (int call = 0; call < operation.calls; ++call) {
            qint64 a = 0, b = 0;
            double ta = 0, tb = 0;
            // Alternating which side goes first, so that neither always finds the caches warm.
            for (int side = 0; side < 2; ++side) {
                // Call 0 runs ours first, call 1 the baseline first, and so on.
                const bool oursNow = (side == 0) == (call % 2 == 0);
                timer.start();
                if (oursNow)
                    a = operation.ours(call);
                else
                    b = operation.baseline(call);
                (oursNow ? ta : tb) = double(timer.nsecsElapsed()) / 1000.0;
            }
            // Checked outside the timed part. A mismatch ends the whole run, since times of two
            // sides that did different work say nothing.
            if (a != b) {
                out << "results differ for " << operation.name << " call " << call << ": " << a << " / " << b
                    << '\n';
                return false;
            }
            // The first call of a statement includes preparing it; the median keeps such a single
            // slow sample from counting.
            ours.push_back(ta);
            baseline.push_back(tb);
        }
        (*results)[operation.name] = {median(ours), median(baseline)};
    }
    return true;
}

void dropDebugLines(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Warnings and worse still appear, on standard error, so they do not mix with the figures on
    // standard output.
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

    // 1,000,000 tracks only when asked for, with HARKWELL_STORE_TRACKS="10000 100000 1000000": making the
    // store and every operation at that size take many minutes.
    std::vector<Shape> shapes = {{10000}, {100000}};
    // The given sizes replace the default ones. The first is the base for the growth column, so
    // the smallest belongs in front.
    if (!qEnvironmentVariableIsEmpty("HARKWELL_STORE_TRACKS")) {
        shapes.clear();
        for (const QString &size : qEnvironmentVariable("HARKWELL_STORE_TRACKS").split(QLatin1Char(' '), Qt::SkipEmptyParts))
            shapes.push_back({size.toInt()});
    }
    // Sized in advance, as measure writes through a pointer to the element of its size.
    std::vector<std::map<QString, Result>> results(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i) {
        if (!measure(shapes[i], dir.path(), &results[i], out)) {
            out << "run failed at " << shapes[i].tracks << " tracks\n";
            return 1;
        }
    }

    double worst = 0;
    out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
               .arg(QStringLiteral("median µs per call"), -52)
               .arg(QStringLiteral("tracks"), 7)
               .arg(QStringLiteral("ours"), 9)
               .arg(QStringLiteral("SQLite"), 9)
               .arg(QStringLiteral("ratio"), 6)
               .arg(QStringLiteral("growth ours/SQLite"), 20);
    // The map gives the names in alphabetical order, not in the order they ran. The operations
    // chosen are the same for all sizes, so at(name) finds each of them.
    for (const auto &[name, small] : results.front()) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            const Result &r = results[i].at(name);
            const double ratio = r.ours / r.baseline;
            worst = std::max(worst, ratio);
            // Stays empty for the first size. If ours takes 20 µs there and 30 µs at the next
            // size, the cell begins with 1.50x.
            QString growth;
            if (i > 0)
                growth = QStringLiteral("%1x / %2x")
                             .arg(r.ours / small.ours, 0, 'f', 2)
                             .arg(r.baseline / small.baseline, 0, 'f', 2);
            out << QStringLiteral("%1 %2 %3 %4 %5 %6\n")
                       .arg(name, -52)
                       .arg(shapes[i].tracks, 7)
                       .arg(r.ours, 9, 'f', 1)
                       .arg(r.baseline, 9, 'f', 1)
                       .arg(ratio, 6, 'f', 2)
                       .arg(growth, 20);
        }
    }
    // A second pass prints one plain line for each pair of operation and size. The slash in a name
    // becomes a hyphen, as in store-insertLibsWithManagedObjectForTableLib-new-book-10000.
    for (const auto &[name, small] : results.front()) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            const Result &r = results[i].at(name);
            out << QStringLiteral("ratio store-%1-%2 %3\n")
                       .arg(QString(name).replace(QLatin1Char('/'), QLatin1Char('-')))
                       .arg(shapes[i].tracks)
                       .arg(r.ours / r.baseline, 0, 'f', 3);
        }
    }
    // The goal holds for every operation at every size: the worst one stands for the whole.
    out << QStringLiteral("ratio store-worst %1\n").arg(worst, 0, 'f', 3);
    return 0;
}
