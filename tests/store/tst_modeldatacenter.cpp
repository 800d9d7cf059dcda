/*
 * Drives ModelDataCenter's inserts, fetches and deletes against a LibraryStore on a file in a
 * temporary folder, which init() replaces before each run of a case. Several cases write through
 * one LibraryStore, let it go out of scope and open a second on the same path, so that the later
 * checks see what was saved and not what was still in memory. One ModelDataCenter serves all cases
 * and is handed the store as the context of each call. The add functions fill in the arguments a
 * case does not care about, and WriteLock makes saves fail on demand.
 */
#include "LibraryStore.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "store/Libs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"
#include "store/Playlist.h"
#include "store/Song.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include "TestMain.h"
#include <memory>

namespace {

// Holds the store's write lock from a second connection, so that saves fail while it lives.
class WriteLock
{
public:
    // The connection has a fixed name of its own, which keeps it apart from the store's connection
    // but allows one WriteLock at a time: adding the same name again would replace the first
    // connection.
    explicit WriteLock(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("write-lock"));
        db.setDatabaseName(path);
        // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the
        // first write. A constructor cannot return the outcome, so it is kept for isLocked(),
        // which a test has to check before it counts on failing saves.
        m_locked = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    }
    ~WriteLock()
    {
        {
            // The inner block ends the handle's life before removeDatabase(), which warns about a
            // connection still in use otherwise. The false keeps database() from opening a
            // connection that is not open.
            QSqlDatabase db = QSqlDatabase::database(QStringLiteral("write-lock"), false);
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("write-lock"));
    }
    bool isLocked() const { return m_locked; }

private:
    bool m_locked = false;
};

// Gives the track rows as "title|file", in the order of the titles and then in the order fetched;
// a title without rows adds nothing. The title is read from the row and not copied from the
// request, so a lookup for "emma" that wrongly found the "Emma" row would show as "Emma|01.mp3".
QStringList detailRows(ModelDataCenter &center, ManagedObjectContext *context, const QStringList &titles)
{
    QStringList rows;
    for (const QString &title : titles) {
        for (LibsDetail *row : center.fetchedPlaylistWithName(title, context))
            rows.append(row->keyLibs() + QLatin1Char('|') + row->namefile());
    }
    return rows;
}

// Records a book row: isFile is "0", and the track title and path are null strings. The key and
// the title are separate values; track rows refer to the title, so a case that adds tracks must
// repeat the title and not the key.
bool addBook(ModelDataCenter &center, ManagedObjectContext *context, const QString &key, const QString &title,
             const QString &author = QStringLiteral("Jane Austen"),
             const QString &tracks = QStringLiteral("2"))
{
    return center.insertLibsWithManagedObjectForTableLib(context, key, title, author, QString(), QString(),
                                                         tracks, QStringLiteral("0"), QStringLiteral("5120"));
}

// Records a file row, with isFile "1". The name serves as the key and also ends the path, so
// "same" gives "/cache/files/same"; the track title is what namefile() returns later.
bool addFile(ModelDataCenter &center, ManagedObjectContext *context, const QString &name,
             const QString &bookTitle, const QString &trackTitle = QStringLiteral("Chapter 1"))
{
    return center.insertLibsWithManagedObjectForTableLib(context, name, bookTitle, QStringLiteral("Author"),
                                                         trackTitle, QStringLiteral("/cache/files/") + name,
                                                         QStringLiteral("1"), QStringLiteral("1"),
                                                         QStringLiteral("77"));
}

// Records a track row under a book title; no book row needs to exist for it. The other values are
// built from the file name, so "01.mp3" gives the path "/cache/book/01.mp3" and the title "Track
// 01.mp3".
bool addTrack(ModelDataCenter &center, ManagedObjectContext *context, const QString &bookTitle,
              const QString &file)
{
    return center.insertLibDetail(context, bookTitle, file, QStringLiteral("/cache/book/") + file,
                                  QStringLiteral("300"), QStringLiteral("Track ") + file,
                                  QStringLiteral("03:10"), QStringLiteral("http://127.0.0.1/book/") + file);
}

// Adds a song to the list of the given name; no playlist row needs to exist. False can also mean
// that the list already has the title, so it does not by itself point to a failed save.
bool addSong(ModelDataCenter &center, ManagedObjectContext *context, const QString &list,
             const QString &title, const QString &path)
{
    return center.insertSongToPlaylist(context, list, title, path, QStringLiteral("01:00"),
                                       QStringLiteral("Author"), QStringLiteral("la la"));
}

} // namespace

// The store is not a member: each case opens its own as a local, and so decides when the file is
// closed and read again.
class TestModelDataCenter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void modelDeclaresTheLibraryEntities_data();
    void modelDeclaresTheLibraryEntities();
    void bookRecordedTwiceUpdatesItsRowWhileTrackRowsDouble();
    void booksAndFilesWithTheSameKeyAreKeptApart();
    void scanningDeletesOfTrackRowsRemoveExactlyTheEqualRows_data();
    void scanningDeletesOfTrackRowsRemoveExactlyTheEqualRows();
    void songDeleteRemovesTheSongFromEveryList();
    void songTitleOccursOncePerList();
    void deletedPlaylistLeavesItsSongsToItsName();
    void failedSavesAreReportedAndLeaveNothingPending();
    void namesRoundTrip_data();
    void namesRoundTrip();

private:
    // Usable once init() has made the folder.
    QString storePath() const { return m_dir->filePath(QStringLiteral("Harkwell.sqlite")); }

    // Assigning a new folder deletes the previous one with its store file. The stores are locals
    // of the cases, so they are closed by then.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Made without a context, so each call has to be given the store; there is none to fall back
    // on.
    ModelDataCenter m_center;
};

void TestModelDataCenter::initTestCase()
{
    // The cases open their stores by an explicit path; this covers whatever else asks Qt for a
    // standard location.
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell-store-test"));
}

// Runs before each data row too, so the rows of one case never see each other's store. If the
// folder cannot be made, the check fails here and Qt Test does not run the case.
void TestModelDataCenter::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestModelDataCenter::modelDeclaresTheLibraryEntities_data()
{
    QTest::addColumn<QString>("entity");
    QTest::addColumn<QStringList>("attributes");
    // The attribute lists are compared in order, so moving an attribute in the model fails the
    // case just as adding or dropping one does.
    QTest::addRow("Libs") << "Libs" << QStringList{"isFile",   "key",  "namealbum", "author",
                                                   "namefile", "path", "tracks",    "size"};
    QTest::addRow("LibsDetail") << "LibsDetail" << QStringList{"keyLibs", "namefile", "pathfile", "size",
                                                               "time",    "title",    "url"};
    QTest::addRow("Playlist") << "Playlist" << QStringList{"des", "name", "number"};
    QTest::addRow("Song") << "Song" << QStringList{"author", "keylibs", "name", "time", "url", "lyrics"};
}

void TestModelDataCenter::modelDeclaresTheLibraryEntities()
{
    QFETCH(QString, entity);
    QFETCH(QStringList, attributes);
    LibraryStore store(storePath());
    QVERIFY(store.opened);
    // The rows look entities up by name and would miss an extra one; the count catches it.
    QCOMPARE(store.model->entities().size(), 4);
    const EntityDescription *description = store.model->entity(entity);
    QVERIFY(description);
    QCOMPARE(description->attributes, attributes);
    // A declared entity must also be readable: the fetch has to work on a new store file and find
    // no rows.
    QVERIFY(store->executeFetchRequest(FetchRequest(entity))->isEmpty());
}

// A book is identified by its key, so recording it again overwrites the row. Track rows have no
// such identity: two passes over two files leave one book and four track rows.
void TestModelDataCenter::bookRecordedTwiceUpdatesItsRowWhileTrackRowsDouble()
{
    {
        LibraryStore store(storePath());
        for (int pass = 0; pass < 2; ++pass) {
            // The second pass changes the author and the track count, so the final "Jane Austen"
            // and "3" tell an update from a second insert that was ignored.
            QVERIFY(addBook(m_center, store, QStringLiteral("pride"), QStringLiteral("Pride and Prejudice"),
                            pass == 0 ? QStringLiteral("J. Austen") : QStringLiteral("Jane Austen"),
                            pass == 0 ? QStringLiteral("2") : QStringLiteral("3")));
            for (const char *file : {"01.mp3", "02.mp3"})
                QVERIFY(addTrack(m_center, store, QStringLiteral("Pride and Prejudice"),
                                 QString::fromLatin1(file)));
        }
    }
    LibraryStore store(storePath());
    const QList<Libs *> books = m_center.fetDataFromLibs(store);
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.first()->author(), QStringLiteral("Jane Austen"));
    QCOMPARE(books.first()->tracks(), QStringLiteral("3"));
    QCOMPARE(books.first()->size(), QStringLiteral("5120"));
    // addBook() passed null strings for these two, and they must come back null after the store is
    // reopened, not as empty text.
    QVERIFY(books.first()->namefile().isNull());
    QVERIFY(books.first()->path().isNull());
    // Rows come back in the order they were added: both files of the first pass, then both of the
    // second.
    QCOMPARE(detailRows(m_center, store, {QStringLiteral("Pride and Prejudice")}),
             (QStringList{"Pride and Prejudice|01.mp3", "Pride and Prejudice|02.mp3",
                          "Pride and Prejudice|01.mp3", "Pride and Prejudice|02.mp3"}));
    LibsDetail *track =
        m_center.fetchedPlaylistWithName(QStringLiteral("Pride and Prejudice"), store).first();
    QCOMPARE(track->pathfile(), QStringLiteral("/cache/book/01.mp3"));
    QCOMPARE(track->url(), QStringLiteral("http://127.0.0.1/book/01.mp3"));
    QCOMPARE(track->title(), QStringLiteral("Track 01.mp3"));
    QCOMPARE(track->time(), QStringLiteral("03:10"));
    QCOMPARE(track->size(), QStringLiteral("300"));
}

// A key is unique among books and among files separately, so a book and a file may share one.
// Lookups tell the two kinds apart, while the delete by key does not.
void TestModelDataCenter::booksAndFilesWithTheSameKeyAreKeptApart()
{
    LibraryStore store(storePath());
    const QString key = QStringLiteral("same");
    QVERIFY(addBook(m_center, store, key, QStringLiteral("A Book")));
    QVERIFY(addFile(m_center, store, key, QStringLiteral("Another Book"), QStringLiteral("First")));
    QVERIFY(addFile(m_center, store, key, QStringLiteral("Third Book"), QStringLiteral("Second")));
    // Keys are compared with case, so "Same" becomes a second file row and does not update "same".
    QVERIFY(addFile(m_center, store, QStringLiteral("Same"), QStringLiteral("Case Book")));
    QVERIFY(addBook(m_center, store, QStringLiteral("other"), QStringLiteral("Other Book")));

    Libs *book = m_center.fetchedObjectWithKeyString(key, store);
    Libs *file = m_center.fetchedObjectWithKeyStringForFile(key, store);
    QVERIFY(book && file && book != file);
    QCOMPARE(book->isFile(), QStringLiteral("0"));
    QCOMPARE(book->namealbum(), QStringLiteral("A Book"));
    QCOMPARE(file->isFile(), QStringLiteral("1"));
    QCOMPARE(file->namealbum(), QStringLiteral("Third Book")); // the later recording updated the one file row
    QCOMPARE(file->namefile(), QStringLiteral("Second"));
    QCOMPARE(file->path(), QStringLiteral("/cache/files/same"));
    // The books are "same" and "other". The files are "same", recorded twice but kept as one row,
    // and "Same".
    QCOMPARE(m_center.fetDataFromLibs(store).size(), 2);
    QCOMPARE(m_center.fetDataFromLibsByFile(store).size(), 2);
    QVERIFY(!m_center.fetchedObjectWithKeyStringForFile(QStringLiteral("other"), store));

    // One call removes both the book and the file with this key, so it cannot be used to drop just
    // one of them.
    QVERIFY(m_center.deleteLibsByIdWithKey(key, store));
    QVERIFY(!m_center.fetchedObjectWithKeyString(key, store));
    QVERIFY(!m_center.fetchedObjectWithKeyStringForFile(key, store));
    // The pointers fetched before the delete are read again here, so the context has to keep
    // deleted objects alive and marked as deleted.
    QVERIFY(book->isDeleted() && file->isDeleted());
    QCOMPARE(m_center.fetDataFromLibs(store).first()->key(), QStringLiteral("other"));
    QCOMPARE(m_center.fetDataFromLibsByFile(store).first()->key(), QStringLiteral("Same"));
    // A key that matches nothing counts as success, and the one book and one file left stay in
    // place.
    QVERIFY(m_center.deleteLibsByIdWithKey(QStringLiteral("nothing"), store));
    QCOMPARE(m_center.fetDataFromLibs(store).size() + m_center.fetDataFromLibsByFile(store).size(), 2);
}

void TestModelDataCenter::scanningDeletesOfTrackRowsRemoveExactlyTheEqualRows_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("remaining");
    const QString quoted = QStringLiteral("Emma's \"Best\"");
    // Only an exact match of title and file goes: the titles that differ in case or by a trailing
    // space keep their "01.mp3".
    QTest::addRow("one file of a book")
        << "Emma"
        << "01.mp3"
        << QStringList{"Emma|02.mp3", "emma|01.mp3", "Emma |01.mp3", quoted + "|01.mp3", "Other|01.mp3"};
    // The null file asks for the delete by title alone, which takes both "Emma" rows.
    QTest::addRow("every file of a book")
        << "Emma" << QString()
        << QStringList{"emma|01.mp3", "Emma |01.mp3", quoted + "|01.mp3", "Other|01.mp3"};
    QTest::addRow("title with quotes")
        << quoted << QString()
        << QStringList{"Emma|01.mp3", "Emma|02.mp3", "emma|01.mp3", "Emma |01.mp3", "Other|01.mp3"};
    // The file differs in case only, so nothing is deleted, and the call must still report
    // success.
    QTest::addRow("nothing equal") << "Emma"
                                   << "01.MP3"
                                   << QStringList{"Emma|01.mp3",  "Emma|02.mp3",      "emma|01.mp3",
                                                  "Emma |01.mp3", quoted + "|01.mp3", "Other|01.mp3"};
}

// Starts each data row from the same six track rows, deletes by title or by title and file, and
// compares what is left, first in the open store and then after opening the file again.
void TestModelDataCenter::scanningDeletesOfTrackRowsRemoveExactlyTheEqualRows()
{
    QFETCH(QString, title);
    QFETCH(QString, file);
    QFETCH(QStringList, remaining);
    // detailRows() follows this order, so the expected lists in the data function have to follow
    // it too.
    const QStringList titles = {"Emma", "emma", "Emma ", "Emma's \"Best\"", "Other"};
    {
        LibraryStore store(storePath());
        QVERIFY(addBook(m_center, store, QStringLiteral("emma"), QStringLiteral("Emma")));
        QVERIFY(addTrack(m_center, store, QStringLiteral("Emma"), QStringLiteral("01.mp3")));
        QVERIFY(addTrack(m_center, store, QStringLiteral("Emma"), QStringLiteral("02.mp3")));
        // "Emma" already has two tracks, so it is skipped here. With one track for each of the
        // other four titles that makes six rows, the 6 in the count below.
        for (const QString &other : titles.mid(1))
            QVERIFY(addTrack(m_center, store, other, QStringLiteral("01.mp3")));
        // One message is expected for each deleted row: with four rows remaining, 6 - 4 = 2. An
        // expected message that never comes fails the test, so this also checks how many rows were
        // reported as deleted.
        const qsizetype deletions = 6 - remaining.size();
        for (qsizetype i = 0; i < deletions; ++i)
            QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Deleting LibsDetail ")));
        // The test is for null, not for empty: a null file selects the overload that removes all
        // tracks of the title.
        QVERIFY(file.isNull() ? m_center.deleteLibsDetailByKeyLibs(title, store)
                              : m_center.deleteLibsDetailByKeyLibs(title, file, store));
        QCOMPARE(detailRows(m_center, store, titles), remaining);
    }
    LibraryStore store(storePath());
    QCOMPARE(detailRows(m_center, store, titles), remaining);
    QCOMPARE(m_center.fetDataFromLibs(store).size(), 1); // track deletes leave the book row
}

// A song is matched by title and path together, whatever list it is in. The three lists holding
// the same pair lose it in one call, while a song differing in either value stays.
void TestModelDataCenter::songDeleteRemovesTheSongFromEveryList()
{
    LibraryStore store(storePath());
    const QString path = QStringLiteral("/cache/book/01.mp3");
    for (const char *list : {"Road", "Home", "book-key"})
        QVERIFY(addSong(m_center, store, QString::fromLatin1(list), QStringLiteral("Chapter 1"), path));
    // Same title, other path: this one must survive the delete.
    QVERIFY(addSong(m_center, store, QStringLiteral("Work"), QStringLiteral("Chapter 1"),
                    QStringLiteral("/other/01.mp3")));
    // Same path, but the title differs in case, so it must survive as well.
    QVERIFY(addSong(m_center, store, QStringLiteral("Road"), QStringLiteral("chapter 1"), path));
    QVERIFY(addSong(m_center, store, QStringLiteral("Road"), QStringLiteral("Chapter 2"), path));

    // One message for each of the lists "Road", "Home" and "book-key".
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Deleting Song ")));
    QVERIFY(m_center.deleteSongInPlayDetailByNameSong(QStringLiteral("Chapter 1"), path, store));

    QStringList left;
    for (const char *list : {"Road", "Home", "book-key", "Work"}) {
        for (Song *song : m_center.fetchedSongWithName(QString::fromLatin1(list), store))
            left.append(song->keylibs() + QLatin1Char('|') + song->name());
    }
    QCOMPARE(left, (QStringList{"Road|chapter 1", "Road|Chapter 2", "Work|Chapter 1"}));
}

// Within a list the title alone decides whether a song is a duplicate; the path plays no part.
// Other lists are free to hold the same title.
void TestModelDataCenter::songTitleOccursOncePerList()
{
    LibraryStore store(storePath());
    QVERIFY(addSong(m_center, store, QStringLiteral("Road"), QStringLiteral("Chapter 1"),
                    QStringLiteral("/a.mp3")));
    QVERIFY(!addSong(m_center, store, QStringLiteral("Road"), QStringLiteral("Chapter 1"),
                     QStringLiteral("/b.mp3")));
    // A refused song must not stay in the context, or the next successful save would write it.
    QVERIFY(!store->hasChanges());
    QVERIFY(addSong(m_center, store, QStringLiteral("Home"), QStringLiteral("Chapter 1"),
                    QStringLiteral("/b.mp3")));
    // "Chapter 10" begins with "Chapter 1", so a comparison by prefix would wrongly refuse it.
    QVERIFY(addSong(m_center, store, QStringLiteral("Road"), QStringLiteral("Chapter 10"),
                    QStringLiteral("/a.mp3")));

    const QList<Song *> road = m_center.fetchedSongWithName(QStringLiteral("Road"), store);
    QCOMPARE(road.size(), 2);
    // Still the first path: unlike a book recorded twice, the refused song did not update the row
    // with "/b.mp3".
    QCOMPARE(road.first()->url(), QStringLiteral("/a.mp3"));
    QCOMPARE(road.first()->lyrics(), QStringLiteral("la la"));
    QCOMPARE(road.first()->author(), QStringLiteral("Author"));
    QCOMPARE(road.first()->time(), QStringLiteral("01:00"));
    QCOMPARE(road.last()->name(), QStringLiteral("Chapter 10"));
    QCOMPARE(m_center.fetchedSongWithName(QStringLiteral("Home"), store).first()->url(),
             QStringLiteral("/b.mp3"));
}

// Songs belong to a list by its name and not by its row. Deleting the playlist row therefore
// leaves them behind, and a new list with the same name shows them again.
void TestModelDataCenter::deletedPlaylistLeavesItsSongsToItsName()
{
    // Declared outside the block because it has to outlive the store that gave it: the delete
    // below uses it in a second store on the same file.
    ManagedObjectID roadID;
    {
        LibraryStore store(storePath());
        QVERIFY(m_center.insertPlayListWithManagedObjectForTableLib(
            store, QStringLiteral("Road"), QStringLiteral("car"), QStringLiteral("0")));
        QVERIFY(m_center.insertPlayListWithManagedObjectForTableLib(store, QStringLiteral("Home"), QString(),
                                                                    QStringLiteral("0")));
        QVERIFY(addSong(m_center, store, QStringLiteral("Road"), QStringLiteral("One"),
                        QStringLiteral("/1.mp3")));
        QVERIFY(addSong(m_center, store, QStringLiteral("Road"), QStringLiteral("Two"),
                        QStringLiteral("/2.mp3")));
        const QList<Playlist *> lists = m_center.fetDataFromPlayList(store);
        QCOMPARE(lists.size(), 2);
        QCOMPARE(lists.first()->name(), QStringLiteral("Road"));
        QCOMPARE(lists.first()->des(), QStringLiteral("car"));
        QCOMPARE(lists.first()->number(), QStringLiteral("0"));
        roadID = lists.first()->objectID();
    }
    LibraryStore store(storePath());
    QVERIFY(m_center.deletePlayListById(roadID, store));
    QCOMPARE(m_center.fetDataFromPlayList(store).size(), 1);
    QCOMPARE(m_center.fetDataFromPlayList(store).first()->name(), QStringLiteral("Home"));
    QCOMPARE(m_center.fetchedSongWithName(QStringLiteral("Road"), store).size(), 2);
    QVERIFY(m_center.deletePlayListById(roadID, store)); // already gone: nothing else is touched
    QCOMPARE(m_center.fetDataFromPlayList(store).size(), 1);

    QVERIFY(m_center.insertPlayListWithManagedObjectForTableLib(
        store, QStringLiteral("Road"), QStringLiteral("again"), QStringLiteral("0")));
    // The new list comes last, after "Home", as rows are fetched in the order they were added.
    QCOMPARE(m_center.fetDataFromPlayList(store).last()->des(), QStringLiteral("again"));
    // The two songs of the deleted "Road" now appear under the new one, though nobody added them
    // again.
    QCOMPARE(m_center.fetchedSongWithName(QStringLiteral("Road"), store).size(), 2);
    // If the new list took over the old ID, a holder of the old one would delete the wrong list.
    QVERIFY(m_center.fetDataFromPlayList(store).last()->objectID() != roadID);
}

// Makes a save of each kind fail while another connection holds the write lock. Each call must
// report failure and put the context back as it was, because the calls share one context and a
// leftover change would go out with the next save. The contents are compared under the lock, and
// again after reopening the file.
void TestModelDataCenter::failedSavesAreReportedAndLeaveNothingPending()
{
    {
        // With no waiting time a save fails at once when the file is locked, so the ten failing
        // calls below do not each wait for a lock that this same thread holds.
        LibraryStore store(storePath(), {{QLatin1String(PersistentStoreCoordinator::BusyTimeoutOption), 0}});
        QVERIFY(addBook(m_center, store, QStringLiteral("old"), QStringLiteral("Old Book")));
        QVERIFY(addTrack(m_center, store, QStringLiteral("Old Book"), QStringLiteral("01.mp3")));
        QVERIFY(m_center.insertPlayListWithManagedObjectForTableLib(store, QStringLiteral("Gone"), QString(),
                                                                    QStringLiteral("0")));
        QVERIFY(addSong(m_center, store, QStringLiteral("Gone"), QStringLiteral("One"),
                        QStringLiteral("/1.mp3")));
        const ManagedObjectID goneID = m_center.fetDataFromPlayList(store).first()->objectID();
        {
            WriteLock lock(storePath());
            // Without the lock the calls below would succeed, and their failures would be blamed
            // on the wrong code.
            QVERIFY(lock.isLocked());
            // The pattern names the entity and asks for at least one character after "error:", so
            // a warning without a reason does not pass.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error saving Libs - error:.+")));
            QVERIFY(!addBook(m_center, store, QStringLiteral("new"), QStringLiteral("New Book")));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error saving Libs - error:.+")));
            // This fails on an existing row, so there is a changed value to take back and not just
            // a new object; the title is checked below.
            QVERIFY(!addBook(m_center, store, QStringLiteral("old"), QStringLiteral("Old Book renamed")));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error saving LibsDetail - error:.+")));
            QVERIFY(!addTrack(m_center, store, QStringLiteral("New Book"), QStringLiteral("01.mp3")));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error saving Playlist - error:.+")));
            QVERIFY(!m_center.insertPlayListWithManagedObjectForTableLib(store, QStringLiteral("Road"),
                                                                         QString(), QStringLiteral("0")));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error saving Song - error:.+")));
            // This call is used here because its result names the cause: NotSaved shows that the
            // save failed, which a plain false would not tell from a duplicate.
            QCOMPARE(m_center.addSongToPlaylist(store, QStringLiteral("Road"), QStringLiteral("One"),
                                                QStringLiteral("/1.mp3"), QString(), QString(), QString()),
                     ModelDataCenter::SongInsertion::NotSaved);

            // The deletes need rows saved before the lock, since a delete that finds nothing
            // reports success. Each failure must also bring its rows back before the next call:
            // the delete by title and file needs the very track row that the delete by title has
            // just tried to remove.
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error deleting LibsDetail - error:.+")));
            QVERIFY(!m_center.deleteLibsDetailByKeyLibs(QStringLiteral("Old Book"), store));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error deleting LibsDetail - error:.+")));
            QVERIFY(!m_center.deleteLibsDetailByKeyLibs(QStringLiteral("Old Book"), QStringLiteral("01.mp3"),
                                                        store));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error deleting Playlist - error:.+")));
            QVERIFY(!m_center.deletePlayListById(goneID, store));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error deleting Song - error:.+")));
            QVERIFY(!m_center.deleteSongInPlayDetailByNameSong(QStringLiteral("One"),
                                                               QStringLiteral("/1.mp3"), store));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error deleting Libs - error:.+")));
            QVERIFY(!m_center.deleteLibsByIdWithKey(QStringLiteral("old"), store));

            // The context shows what the store holds, and nothing waits to be written.
            QVERIFY(!store->hasChanges());
            QCOMPARE(m_center.fetDataFromLibs(store).size(), 1);
            // The failed rename must be undone in the object as well, not merely left out of the
            // file.
            QCOMPARE(m_center.fetDataFromLibs(store).first()->namealbum(), QStringLiteral("Old Book"));
            // Both titles are asked for, so a leftover "New Book" track would show up as a second
            // entry.
            QCOMPARE(detailRows(m_center, store, {QStringLiteral("Old Book"), QStringLiteral("New Book")}),
                     QStringList{"Old Book|01.mp3"});
            QCOMPARE(m_center.fetDataFromPlayList(store).size(), 1);
            QVERIFY(m_center.fetchedSongWithName(QStringLiteral("Road"), store).isEmpty());
            // The song is still there after its failed delete, and so is its list, counted above.
            QCOMPARE(m_center.fetchedSongWithName(QStringLiteral("Gone"), store).size(), 1);
        }
        // The next save writes its own change only.
        QVERIFY(addSong(m_center, store, QStringLiteral("Road"), QStringLiteral("Two"),
                        QStringLiteral("/2.mp3")));
        QVERIFY(!store->hasChanges());
    }
    LibraryStore store(storePath());
    const QList<Libs *> books = m_center.fetDataFromLibs(store);
    QCOMPARE(books.size(), 1);
    QCOMPARE(books.first()->key(), QStringLiteral("old"));
    QCOMPARE(books.first()->namealbum(), QStringLiteral("Old Book"));
    QCOMPARE(detailRows(m_center, store, {QStringLiteral("Old Book"), QStringLiteral("New Book")}),
             QStringList{"Old Book|01.mp3"});
    QCOMPARE(m_center.fetDataFromPlayList(store).size(), 1);
    QCOMPARE(m_center.fetDataFromPlayList(store).first()->name(), QStringLiteral("Gone"));
    // The one song is "Two", added after the lock was gone. Had the failed "One" stayed pending,
    // it would have been written along with it and made two.
    QCOMPARE(m_center.fetchedSongWithName(QStringLiteral("Road"), store).size(), 1);
    QCOMPARE(m_center.fetchedSongWithName(QStringLiteral("Gone"), store).size(), 1);
}

// Names with characters that would break or change a lookup if the text were pasted into SQL or
// used as a LIKE pattern, where % and _ are wildcards, along with text outside ASCII and a line
// break.
void TestModelDataCenter::namesRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::addRow("quotes") << QStringLiteral("Ender's \"Game\" 'quoted'");
    QTest::addRow("wildcards and backslash") << QStringLiteral("50% of_it \\ [x]");
    QTest::addRow("unicode") << QStringLiteral("Crime et châtiment — Преступление 罪と罰 📚");
    QTest::addRow("new line") << QStringLiteral("Two\nLines");
}

// Uses the one name as key, title, author, file, list and path, so that each of these has to
// survive saving, reopening and being searched for.
void TestModelDataCenter::namesRoundTrip()
{
    QFETCH(QString, name);
    {
        LibraryStore store(storePath());
        QVERIFY(addBook(m_center, store, name, name, name));
        QVERIFY(addTrack(m_center, store, name, name));
        QVERIFY(addSong(m_center, store, name, name, name));
        QVERIFY(m_center.insertPlayListWithManagedObjectForTableLib(store, name, name, QStringLiteral("0")));
    }
    LibraryStore store(storePath());
    Libs *book = m_center.fetchedObjectWithKeyString(name, store);
    QVERIFY(book);
    QCOMPARE(book->namealbum(), name);
    QCOMPARE(book->author(), name);
    // The name stands on both sides because addTrack() was given it as the title and as the file.
    QCOMPARE(detailRows(m_center, store, {name}), QStringList{name + QLatin1Char('|') + name});
    const QList<Song *> songs = m_center.fetchedSongWithName(name, store);
    QCOMPARE(songs.size(), 1);
    QCOMPARE(songs.first()->url(), name);
    // The stored title must also be recognised as equal to the one passed in: the list refuses it
    // a second time even with another path.
    QVERIFY(!addSong(m_center, store, name, name, QStringLiteral("/elsewhere")));
    QCOMPARE(m_center.fetDataFromPlayList(store).first()->des(), name);
    // The second argument is the path, which addSong() was given as the same name.
    QVERIFY(m_center.deleteSongInPlayDetailByNameSong(name, name, store));
    QVERIFY(m_center.fetchedSongWithName(name, store).isEmpty());
}

QTEST_MAIN(TestModelDataCenter)
#include "tst_modeldatacenter.moc"
