/*
 * Exercises the object store from model description to file on disk, mostly by writing through one
 * set of model, coordinator and context and then reading through a second set on the same path, so
 * that results come from the file and not from objects in memory. A model is loaded from JSON, a
 * coordinator opens a store for it, and a context inserts, fetches, deletes and saves through that
 * coordinator. The failure tests put an obstacle in the way, such as a lock, a trigger or damaged
 * bytes, and then check both the file and the objects still held. All tests work in a temporary
 * directory that is replaced after each run, so no store carries over.
 */
#include "ScratchDisk.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObject.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include "TestMain.h"
#include <memory>

namespace {

// The model used unless a test passes another. A store written with it must be refused when opened
// with a different description, so the refusal tests depend on their own models differing from
// this one.
const QByteArray itemModel = R"({"entities": [
    {"name": "Item", "attributes": ["title", "kind", "note"], "indexes": [["title"], ["kind", "title"]]},
    {"name": "Tag", "attributes": ["label"]}]})";

// A model, a coordinator on one store file and a context, as an application builds them.
struct Stack
{
    // The coordinator is built on a raw pointer to this model, so the model is declared first and
    // is destroyed last.
    std::unique_ptr<ManagedObjectModel> model = std::make_unique<ManagedObjectModel>();
    std::unique_ptr<PersistentStoreCoordinator> coordinator;
    std::unique_ptr<ManagedObjectContext> context = std::make_unique<ManagedObjectContext>();
    StoreError error;
    // Stays false both when the JSON is rejected and when the store cannot be opened; error is
    // passed only to the second of these steps.
    bool opened = false;

    // When the JSON does not load, the coordinator stays null and the context is left unattached.
    // When only the opening fails, the context is still given the coordinator, which lets a test
    // check how fetches and saves behave without a store.
    Stack(const QString &path, const QByteArray &json = itemModel, const QVariantMap &options = {})
    {
        if (!model->loadFromJson(json))
            return;
        coordinator = std::make_unique<PersistentStoreCoordinator>(model.get());
        opened = coordinator->addPersistentStore(path, options, &error);
        context->setPersistentStoreCoordinator(coordinator.get());
    }
    // The context goes before the coordinator it points to, and the model follows when the members
    // are destroyed.
    ~Stack()
    {
        context.reset();
        coordinator.reset();
    }

    // A null kind leaves the attribute unset, while an empty but non-null kind would be set as an
    // empty text. The new object is only pending until the context is saved.
    ManagedObject *insert(const QString &title, const QString &kind = QString())
    {
        ManagedObject *item = context->insertNewObject(QStringLiteral("Item"));
        item->setValue(QStringLiteral("title"), title);
        if (!kind.isNull())
            item->setValue(QStringLiteral("kind"), kind);
        return item;
    }
    // A failed fetch comes back as an empty list here, so tests that must tell failure from no
    // rows call executeFetchRequest on the context directly.
    QList<ManagedObject *> fetch(const FetchRequest &request)
    {
        return context->executeFetchRequest(request).value_or(QList<ManagedObject *>{});
    }
    QStringList titles(const FetchRequest &request)
    {
        QStringList result;
        for (ManagedObject *row : fetch(request))
            result.append(row->value(QStringLiteral("title")));
        return result;
    }
};

// A file that cannot be opened gives the text "missing", which cannot equal a 20-byte SHA-1
// digest. Comparing the value before and after an action therefore also shows a file that appeared
// or vanished in between.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("missing");
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

FetchRequest items()
{
    return FetchRequest(QStringLiteral("Item"));
}

} // namespace

// Each test function, and each data row of one, starts with a directory in which the store's
// folder does not exist yet.
class TestObjectStore : public QObject
{
    Q_OBJECT

private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    // Qt Test calls this after every data row, not only after every function, so rows that reuse
    // the same store path do not meet each other's files.
    void cleanup()
    {
        m_dir.remove();
        m_dir = QTemporaryDir();
    }

    // Qt Test pairs a slot with the one of the same name ending in _data and runs it once per row
    // added there.
    void modelRejectsBadDescriptions_data();
    void modelRejectsBadDescriptions();
    void freshStoreIsCreatedEmptyInAMissingFolder();
    void textsRoundTripAndMatchExactly_data();
    void textsRoundTripAndMatchExactly();
    void rowsAreSharedThroughTheIdentityMap();
    void fetchesSeePendingChanges();
    void unsortedFetchesKeepInsertionOrder();
    void failedSaveLeavesTheContextAsTheStoreHasIt_data();
    void failedSaveLeavesTheContextAsTheStoreHasIt();
    void saveFailingHalfwayWritesNothing();
    void deletingByPredicateSavesPendingChangesWithIt();
    void identitiesResolveBeforeAndAfterSave();
    void refusesStoreOfAnotherModel();
    void refusesDamagedFile_data();
    void refusesDamagedFile();
    void backgroundAddAnswersAtTheFirstUse_data();
    void backgroundAddAnswersAtTheFirstUse();
    void backgroundAddLeftUnusedEndsQuietly();

private:
    // Neither nested nor folder is made by the fixture, so opening a store here also requires the
    // coordinator to create the folders. Tests that write the file themselves call mkpath first.
    QString storePath() const { return m_dir.filePath(QStringLiteral("nested/folder/Store.sqlite")); }
    QTemporaryDir m_dir;
};

void TestObjectStore::modelRejectsBadDescriptions_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addRow("not JSON") << QByteArray("{entities: [");
    QTest::addRow("no entities") << QByteArray(R"({"entities": []})");
    // The raw string keeps the backslash, so JSON decodes the name as It"em, with a quote that
    // would end a quoted SQL identifier early.
    QTest::addRow("quote in entity name")
        << QByteArray(R"({"entities": [{"name": "It\"em", "attributes": ["a"]}]})");
    QTest::addRow("repeated attribute")
        << QByteArray(R"({"entities": [{"name": "Item", "attributes": ["a", "a"]}]})");
    QTest::addRow("reserved attribute")
        << QByteArray(R"({"entities": [{"name": "Item", "attributes": ["_pk"]}]})");
    QTest::addRow("index of unknown attribute")
        << QByteArray(R"({"entities": [{"name": "Item", "attributes": ["a"], "indexes": [["b"]]}]})");
}

// A rejected description must give an error text and leave the model invalid, and a coordinator
// built on that model must refuse to open without creating a file.
void TestObjectStore::modelRejectsBadDescriptions()
{
    QFETCH(QByteArray, json);
    ManagedObjectModel model;
    QString error;
    QVERIFY(!model.loadFromJson(json, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!model.isValid());

    PersistentStoreCoordinator coordinator(&model);
    QVERIFY(!coordinator.addPersistentStore(storePath()));
    QVERIFY(!QFile::exists(storePath()));
}

void TestObjectStore::freshStoreIsCreatedEmptyInAMissingFolder()
{
    {
        Stack stack(storePath());
        QVERIFY2(stack.opened, qPrintable(stack.error.description));
        QVERIFY(QFile::exists(storePath()));
        // The result is dereferenced on purpose: a new store must answer with a present but empty
        // list, not with a failed fetch.
        QCOMPARE(stack.context->executeFetchRequest(items())->size(), 0);
        QCOMPARE(stack.context->executeFetchRequest(FetchRequest(QStringLiteral("Tag")))->size(), 0);
        // An unknown entity or attribute is an error and yields no value, which keeps a misspelt
        // name from looking like an empty result.
        QVERIFY(!stack.context->executeFetchRequest(FetchRequest(QStringLiteral("Nothing"))));
        QVERIFY(!stack.context->executeFetchRequest(
            items().where(QStringLiteral("missing"), QStringLiteral("x"))));
    }
    // The same model opens its own file again.
    Stack again(storePath());
    QVERIFY2(again.opened, qPrintable(again.error.description));
}

void TestObjectStore::textsRoundTripAndMatchExactly_data()
{
    // Each decoy is a near miss of its text, chosen so that a looser comparison, such as one with
    // wildcards, folded case or normalised characters, would match both.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decoy");
    QTest::addRow("quotes") << QStringLiteral("O'Brien's \"Best\" `x`")
                            << QStringLiteral("O'Briens \"Best\" `x`");
    QTest::addRow("wildcards") << QStringLiteral("100%_done") << QStringLiteral("100%Xdone");
    QTest::addRow("statement text") << QStringLiteral("x'); DROP TABLE \"Item\"; --") << QStringLiteral("x");
    QTest::addRow("new lines") << QStringLiteral("line one\nline two\r\n")
                               << QStringLiteral("line one\nline two\n");
    QTest::addRow("case") << QStringLiteral("Moby Dick") << QStringLiteral("moby dick");
    QTest::addRow("accents") << QStringLiteral("Café") << QStringLiteral("Cafe");
    // Both texts display alike, but the first ends in the single character U+00E9 and the second
    // in e followed by U+0301. They must stay different, so nothing on the way may normalise text.
    QTest::addRow("composed and decomposed") << QStringLiteral("Caf\u00e9") << QStringLiteral("Cafe\u0301");
    // The two emoji share their high surrogate and differ only in the low one, so losing or
    // replacing half of a pair would show.
    QTest::addRow("beyond the basic plane")
        << QStringLiteral("Tolstoï 战争与和平 😀") << QStringLiteral("Tolstoï 战争与和平 😁");
    QTest::addRow("trailing space") << QStringLiteral("Emma") << QStringLiteral("Emma ");
    // QStringLiteral("") is empty but not null, while QString() is null and stands for an unset
    // attribute. This row and the next check that a predicate tells them apart in both directions.
    QTest::addRow("empty is not unset") << QStringLiteral("") << QString();
    QTest::addRow("unset is not empty") << QString() << QStringLiteral("");
}

void TestObjectStore::textsRoundTripAndMatchExactly()
{
    QFETCH(QString, text);
    QFETCH(QString, decoy);
    {
        Stack stack(storePath());
        QVERIFY(stack.opened);
        // The decoy goes in first, so a match that is too loose gives two rows, and one that picks
        // the wrong row shows the kind "decoy".
        stack.insert(decoy, QStringLiteral("decoy"));
        stack.insert(text, QStringLiteral("wanted"));
        QVERIFY(stack.context->save());
    }
    // The first stack has been closed, so the row has to be read back from the file.
    Stack stack(storePath());
    QVERIFY(stack.opened);
    const QList<ManagedObject *> rows = stack.fetch(items().where(QStringLiteral("title"), text));
    QCOMPARE(rows.size(), 1);
    const QString stored = rows.first()->value(QStringLiteral("title"));
    QCOMPARE(stored, text);
    // QString treats null and empty as equal, so the comparison above would pass if one had turned
    // into the other.
    QCOMPARE(stored.isNull(), text.isNull());
    QCOMPARE(rows.first()->value(QStringLiteral("kind")), QStringLiteral("wanted"));
    QVERIFY(rows.first()->value(QStringLiteral("note")).isNull());
}

void TestObjectStore::rowsAreSharedThroughTheIdentityMap()
{
    {
        Stack stack(storePath());
        stack.insert(QStringLiteral("a"), QStringLiteral("k"));
        QVERIFY(stack.context->save());
    }
    Stack stack(storePath());
    const QList<ManagedObject *> first = stack.fetch(items());
    const QList<ManagedObject *> second =
        stack.fetch(items().where(QStringLiteral("kind"), QStringLiteral("k")));
    QCOMPARE(first.size(), 1);
    QCOMPARE(second.size(), 1);
    // These are pointers: two fetches with different predicates must hand out the same object for
    // the same row, or an edit through one would not be seen through the other.
    QCOMPARE(first.first(), second.first());

    first.first()->setValue(QStringLiteral("note"), QStringLiteral("changed"));
    QVERIFY(stack.context->hasChanges());
    QCOMPARE(second.first()->value(QStringLiteral("note")), QStringLiteral("changed"));
    QVERIFY(stack.context->save());
    QVERIFY(!stack.context->hasChanges());
    QCOMPARE(stack.fetch(items().where(QStringLiteral("note"), QStringLiteral("changed"))), first);
}

// The store holds a with x, b with y and c with x. After the pending edits below, the kind x must
// select b, c and d: b by its new value, d though unsaved, and not a, which is deleted.
void TestObjectStore::fetchesSeePendingChanges()
{
    Stack stack(storePath());
    ManagedObject *a = stack.insert(QStringLiteral("a"), QStringLiteral("x"));
    ManagedObject *b = stack.insert(QStringLiteral("b"), QStringLiteral("y"));
    stack.insert(QStringLiteral("c"), QStringLiteral("x"));
    QVERIFY(stack.context->save());

    stack.insert(QStringLiteral("d"), QStringLiteral("x"));   // pending insert
    b->setValue(QStringLiteral("kind"), QStringLiteral("x")); // pending change into the selection
    stack.context->deleteObject(a);                           // pending delete
    const FetchRequest kindX = items().where(QStringLiteral("kind"), QStringLiteral("x"));
    // Without a sort, b comes before c because it was inserted earlier, although it joined the
    // selection later. The pending d comes last.
    QCOMPARE(stack.titles(kindX), (QStringList{"b", "c", "d"}));
    QCOMPARE(stack.titles(FetchRequest(kindX).sortedBy(QStringLiteral("title"), false)),
             (QStringList{"d", "c", "b"}));
    QVERIFY(a->isDeleted());
    // The object stays readable after its deletion, so code that still holds the pointer can use
    // the old values.
    QCOMPARE(a->value(QStringLiteral("title")), QStringLiteral("a"));

    // A pending change out of the selection hides the stored row that still matches.
    b->setValue(QStringLiteral("kind"), QStringLiteral("z"));
    QCOMPARE(stack.titles(kindX), (QStringList{"c", "d"}));

    QVERIFY(stack.context->save());
    // The first stack is still open, so this also shows that a second connection sees the saved
    // state.
    Stack reopened(storePath());
    QCOMPARE(reopened.titles(FetchRequest(kindX)), (QStringList{"c", "d"}));
    QCOMPARE(reopened.titles(items().where(QStringLiteral("kind"), QStringLiteral("z"))), QStringList{"b"});
}

void TestObjectStore::unsortedFetchesKeepInsertionOrder()
{
    Stack stack(storePath());
    // One save per row here and one save for two rows below, so order is checked both across saves
    // and within one. The titles are out of alphabetical order, so sorting by title would be
    // noticed.
    for (const char *title : {"m", "c", "x"}) {
        stack.insert(QString::fromLatin1(title));
        QVERIFY(stack.context->save());
    }
    stack.insert(QStringLiteral("a"));
    stack.insert(QStringLiteral("b"));
    QVERIFY(stack.context->save());
    QCOMPARE(stack.titles(items()), (QStringList{"m", "c", "x", "a", "b"}));

    // Deleting the newest row must not let a later row take an earlier place.
    stack.context->deleteObject(stack.fetch(items()).last());
    QVERIFY(stack.context->save());
    stack.insert(QStringLiteral("e"));
    // Checked while e is still pending and again from a reopened store, because saving must not
    // move the row.
    QCOMPARE(stack.titles(items()), (QStringList{"m", "c", "x", "a", "e"}));
    QVERIFY(stack.context->save());
    Stack reopened(storePath());
    QCOMPARE(reopened.titles(items()), (QStringList{"m", "c", "x", "a", "e"}));
    QCOMPARE(reopened.titles(items().sortedBy(QStringLiteral("title"))),
             (QStringList{"a", "c", "e", "m", "x"}));
}

void TestObjectStore::failedSaveLeavesTheContextAsTheStoreHasIt_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::addRow("another connection holds the write lock") << QStringLiteral("lock");
    QTest::addRow("the disk is full") << QStringLiteral("full disk");
}

// After a failed save the context drops its pending changes and returns to what the store holds.
// Callers cannot simply save again to retry; they have to make their changes anew.
void TestObjectStore::failedSaveLeavesTheContextAsTheStoreHasIt()
{
    QFETCH(QString, obstacle);
    ScratchDisk disk(m_dir.filePath(QStringLiteral("disk")));
    // Only the full disk row depends on what the machine offers and may be skipped; the lock row
    // runs on the same scratch path regardless.
    if (obstacle == QLatin1String("full disk") && !disk.fullDiskUnavailable().isEmpty())
        QSKIP(qPrintable(disk.fullDiskUnavailable()));
    const QString path = disk.path() + QStringLiteral("/Store.sqlite");
    // With a busy timeout of 0 the save fails at once on the lock instead of waiting for it to be
    // released.
    Stack stack(path, itemModel, {{QLatin1String(PersistentStoreCoordinator::BusyTimeoutOption), 0}});
    QVERIFY(stack.opened);
    ManagedObject *kept = stack.insert(QStringLiteral("kept"));
    ManagedObject *doomed = stack.insert(QStringLiteral("doomed"));
    QVERIFY(stack.context->save());

    QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
    other.setDatabaseName(path);
    QVERIFY(other.open());
    QSqlQuery lock(other);
    // BEGIN IMMEDIATE takes SQLite's write lock without writing anything, so the other connection
    // blocks the save while leaving the content as it was.
    if (obstacle == QLatin1String("lock"))
        QVERIFY2(lock.exec(QStringLiteral("BEGIN IMMEDIATE")), qPrintable(lock.lastError().text()));
    else
        QVERIFY(disk.fill());

    // Larger than any room the journal has left.
    ManagedObject *added = stack.insert(QStringLiteral("added"));
    added->setValue(QStringLiteral("note"), QString(300 * 1024, QLatin1Char('n')));
    // Taken before the save, because the identity must stop resolving once the failed save has
    // discarded the insert.
    const ManagedObjectID temporaryID = added->objectID();
    // The pending work covers an insert, a row with two changed attributes, and a row changed and
    // then deleted, so the return to the stored state has to undo each kind, including both steps
    // on doomed.
    kept->setValue(QStringLiteral("note"), QStringLiteral("edited"));
    kept->setValue(QStringLiteral("kind"), QStringLiteral("changed twice"));
    doomed->setValue(QStringLiteral("note"), QStringLiteral("changed, then deleted"));
    stack.context->deleteObject(doomed);
    StoreError error;
    QVERIFY(!stack.context->save(&error));
    QVERIFY(!error.description.isEmpty());

    // Nothing is left to write later: the context holds what the store holds.
    QVERIFY(!stack.context->hasChanges());
    QVERIFY(added->isDeleted());
    QVERIFY(!stack.context->existingObjectWithID(temporaryID));
    QVERIFY(kept->value(QStringLiteral("note")).isNull());
    QVERIFY(kept->value(QStringLiteral("kind")).isNull());
    QVERIFY(!doomed->isDeleted());
    QVERIFY(doomed->value(QStringLiteral("note")).isNull());
    // Compares pointers and order: the surviving rows must be the same objects the test already
    // held, not new ones made by the fetch.
    QCOMPARE(stack.fetch(items()), (QList<ManagedObject *>{kept, doomed}));
    QCOMPARE(stack.context->existingObjectWithID(doomed->objectID()), doomed);

    if (obstacle == QLatin1String("lock"))
        QVERIFY(lock.exec(QStringLiteral("ROLLBACK")));
    else
        disk.release();
    lock.finish();
    other.close();
    // The handle must let go of the connection before removeDatabase, or Qt warns that the
    // connection is still in use.
    other = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));

    // The rows still work as rows of the store.
    kept->setValue(QStringLiteral("note"), QStringLiteral("saved"));
    QVERIFY(stack.context->save());
    Stack reopened(path);
    QCOMPARE(reopened.titles(items()), (QStringList{"kept", "doomed"}));
    QCOMPARE(reopened.fetch(items()).first()->value(QStringLiteral("note")), QStringLiteral("saved"));
    // The kind set before the failed save must not reach the file along with the later save of
    // note.
    QVERIFY(reopened.fetch(items()).first()->value(QStringLiteral("kind")).isNull());
}

void TestObjectStore::saveFailingHalfwayWritesNothing()
{
    Stack stack(storePath());
    stack.insert(QStringLiteral("stored"));
    QVERIFY(stack.context->save());
    {
        // A trigger refuses one of the rows, after the rows before it were written in the same transaction.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("trigger"));
        other.setDatabaseName(storePath());
        QVERIFY(other.open());
        QSqlQuery query(other);
        // RAISE(ABORT) undoes only the statement that failed and leaves the transaction open with
        // its earlier writes. The save itself therefore has to roll back for the file to stay
        // unchanged.
        QVERIFY2(query.exec(
                     QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON \"Item\" WHEN NEW.title = 'bad' "
                                    "BEGIN SELECT RAISE(ABORT, 'refused'); END")),
                 qPrintable(query.lastError().text()));
        other.close();
    }
    // The block above ends the query and the database handle first, as removing a connection still
    // in use makes Qt warn.
    QSqlDatabase::removeDatabase(QStringLiteral("trigger"));

    ManagedObject *stored = stack.fetch(items()).first();
    stored->setValue(QStringLiteral("note"), QStringLiteral("changed"));
    ManagedObject *good = stack.insert(QStringLiteral("good"));
    ManagedObject *bad = stack.insert(QStringLiteral("bad"));
    stack.insert(QStringLiteral("after"));
    StoreError error;
    QVERIFY(!stack.context->save(&error));
    // The message raised by the trigger must survive in the error's user info, so a failed save
    // can be traced to its cause.
    QVERIFY2(error.userInfoText().contains(QLatin1String("refused")), qPrintable(error.userInfoText()));
    {
        // A separate stack reads the file itself; the checks after this block look at the objects
        // in the failing context.
        Stack reader(storePath());
        QCOMPARE(reader.titles(items()), QStringList{"stored"});
        QVERIFY(reader.fetch(items()).first()->value(QStringLiteral("note")).isNull());
    }
    QCOMPARE(stack.titles(items()), QStringList{"stored"});
    QVERIFY(stored->value(QStringLiteral("note")).isNull());
    QVERIFY(good->isDeleted() && bad->isDeleted());

    // A later save writes only its own changes.
    stack.insert(QStringLiteral("next"));
    QVERIFY2(stack.context->save(&error), qPrintable(error.description));
    Stack reader(storePath());
    QCOMPARE(reader.titles(items()), (QStringList{"stored", "next"}));
    QVERIFY(reader.fetch(items()).first()->value(QStringLiteral("note")).isNull());
}

// Deleting by predicate also writes whatever is pending, with no separate save. The reopened store
// at the end confirms that both the changes and the deletions reached the file.
void TestObjectStore::deletingByPredicateSavesPendingChangesWithIt()
{
    Stack stack(storePath());
    ManagedObject *a = stack.insert(QStringLiteral("a"), QStringLiteral("keep"));
    ManagedObject *b = stack.insert(QStringLiteral("b"), QStringLiteral("keep"));
    stack.insert(QStringLiteral("c"), QStringLiteral("gone"));
    QVERIFY(stack.context->save());
    ManagedObject *c = stack.fetch(items().where(QStringLiteral("kind"), QStringLiteral("gone"))).first();

    // Pending: a new row and a changed one that the predicate selects only once written.
    ManagedObject *d = stack.insert(QStringLiteral("d"), QStringLiteral("gone"));
    b->setValue(QStringLiteral("kind"), QStringLiteral("gone"));
    // The second argument names the attributes to report for the deleted rows. The answer has one
    // list per row in insertion order, so b comes before c although its kind matched only after
    // the pending change.
    const auto deleted = stack.context->deleteObjectsMatching(
        items().where(QStringLiteral("kind"), QStringLiteral("gone")), {QStringLiteral("title")});
    QVERIFY(deleted);
    QCOMPARE(*deleted, (QList<QStringList>{{"b"}, {"c"}, {"d"}}));
    QVERIFY(b->isDeleted() && c->isDeleted() && d->isDeleted());
    QVERIFY(!a->isDeleted());
    QVERIFY(!stack.context->hasChanges());
    QCOMPARE(stack.titles(items()), QStringList{"a"});
    // The remaining row has the kind "keep", so a null value must select nothing here; it must not
    // be taken as the absence of a condition, which would delete the row.
    QCOMPARE(stack.context->deleteObjectsMatching(items().where(QStringLiteral("kind"), QString()))->size(),
             0);

    Stack reopened(storePath());
    QCOMPARE(reopened.titles(items()), QStringList{"a"});
}

// An identity is temporary until the first save and then changes to a permanent one, which can be
// kept and resolved later by another stack on the same file.
void TestObjectStore::identitiesResolveBeforeAndAfterSave()
{
    ManagedObjectID savedID;
    {
        Stack stack(storePath());
        ManagedObject *item = stack.insert(QStringLiteral("one"));
        const ManagedObjectID temporaryID = item->objectID();
        QVERIFY(temporaryID.isTemporary());
        QCOMPARE(stack.context->existingObjectWithID(temporaryID), item);
        QVERIFY(stack.context->save());
        savedID = item->objectID();
        QVERIFY(!savedID.isTemporary());
        QVERIFY(savedID != temporaryID);
        QCOMPARE(stack.context->existingObjectWithID(savedID), item);
        // The temporary identity keeps resolving in this context after the save, so code that
        // stored it earlier still finds the object.
        QCOMPARE(stack.context->existingObjectWithID(temporaryID), item);

        ManagedObject *other = stack.insert(QStringLiteral("two"));
        stack.context->deleteObject(other);
        QVERIFY(!stack.context->hasChanges()); // inserted and deleted before any save: nothing to write
        QVERIFY(stack.context->save());
    }
    Stack stack(storePath());
    // Nothing has been fetched in this stack yet, so the lookup has to go to the store. The fetch
    // below must then return the same object.
    ManagedObject *found = stack.context->existingObjectWithID(savedID);
    QVERIFY(found);
    QCOMPARE(found->value(QStringLiteral("title")), QStringLiteral("one"));
    QCOMPARE(stack.fetch(items()), QList<ManagedObject *>{found});
    // A key counts only together with its entity: the key of an Item must not resolve when it is
    // asked for as a Tag.
    QVERIFY(
        !stack.context->existingObjectWithID(ManagedObjectID(QStringLiteral("Tag"), savedID.key(), false)));

    stack.context->deleteObject(found);
    QVERIFY(stack.context->save());
    QVERIFY(!stack.context->existingObjectWithID(savedID));
    // The identity no longer resolves after the saved deletion, but the object itself keeps its
    // last values.
    QCOMPARE(found->value(QStringLiteral("title")), QStringLiteral("one"));
    QVERIFY(stack.fetch(items()).isEmpty());
}

void TestObjectStore::refusesStoreOfAnotherModel()
{
    {
        Stack stack(storePath());
        stack.insert(QStringLiteral("row"));
        QVERIFY(stack.context->save());
    }
    const QByteArray before = fileDigest(storePath());
    // The same entity name with fewer attributes, no indexes and no Tag entity. Sharing a name
    // must not be enough for the file to be accepted.
    const QByteArray otherModel = R"({"entities": [{"name": "Item", "attributes": ["title", "kind"]}]})";
    Stack stack(storePath(), otherModel);
    QVERIFY(!stack.opened);
    QVERIFY2(stack.error.description.contains(QLatin1String("another model")),
             qPrintable(stack.error.description));
    QCOMPARE(stack.error.userInfo.value(QStringLiteral("path")).toString(), storePath());
    // The refusal must leave every byte as it was, so the file can still be opened with the model
    // it belongs to.
    QCOMPARE(fileDigest(storePath()), before);
    QVERIFY(!stack.context->executeFetchRequest(items()));
    // Inserting works in memory even with no store behind the coordinator; the lack of one shows
    // up when saving.
    QVERIFY(stack.context->insertNewObject(QStringLiteral("Item")));
    QVERIFY(!stack.context->save());
}

void TestObjectStore::refusesDamagedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("withJournal");
    QByteArray garbage;
    // The bytes come from a formula, so each run gets the same content: 11, 84, 157, 230, 47 and
    // so on. As 73 is odd, the pattern passes through all 256 values before it repeats.
    for (int i = 0; i < 3000; ++i)
        garbage.append(char((i * 73 + 11) % 256));
    QTest::addRow("random bytes") << garbage << false;
    QTest::addRow("text file") << QByteArray("these are not the tables you are looking for\n") << false;
    QTest::addRow("random bytes beside a journal") << garbage << true;
    // Empty content tells the test to write a real store first and then damage it.
    QTest::addRow("store with a damaged page") << QByteArray() << false;
}

void TestObjectStore::refusesDamagedFile()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, withJournal);
    QDir().mkpath(QFileInfo(storePath()).absolutePath());
    if (content.isEmpty()) {
        {
            Stack stack(storePath());
            // 400 titles of 300 characters are 120000 characters, well beyond the 32768 bytes that
            // the size check below asks for, so the damaged offset lies inside the file.
            for (int i = 0; i < 400; ++i)
                stack.insert(QString(300, QLatin1Char('a' + i % 26)));
            QVERIFY(stack.context->save());
        }
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.size() > 8 * 4096);
        // Offset 16384 is the start of the fifth page when pages are 4096 bytes. The first page
        // with SQLite's file header stays intact, so checking the header alone would not reveal
        // the damage.
        file.seek(4 * 4096);
        file.write(QByteArray(64, char(0xff))); // the page header and its cell pointers
    } else {
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    // SQLite keeps its write-ahead log under this suffix. Opening a database beside such a file
    // can make SQLite replay or remove it, so its digest is checked along with the store's.
    const QString journal = storePath() + QStringLiteral("-wal");
    if (withJournal) {
        QFile file(journal);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(500, 'j'));
    }
    // Both digests are taken after the QFile objects above have gone out of scope, which flushes
    // and closes them.
    const QByteArray before = fileDigest(storePath());
    const QByteArray journalBefore = fileDigest(journal);

    Stack stack(storePath());
    QVERIFY(!stack.opened);
    QVERIFY(!stack.error.description.isEmpty());
    QCOMPARE(fileDigest(storePath()), before);
    QCOMPARE(fileDigest(journal), journalBefore);
    // SQLite creates the -shm file when it opens a database in write-ahead mode, so a leftover one
    // would show that the refused file had been touched.
    QCOMPARE(QFile::exists(storePath() + QStringLiteral("-shm")), false);
}

void TestObjectStore::backgroundAddAnswersAtTheFirstUse_data()
{
    QTest::addColumn<QString>("before");
    QTest::addRow("no file yet, in a missing folder") << QString();
    QTest::addRow("a store with rows") << QStringLiteral("rows");
    QTest::addRow("a store of another model") << QStringLiteral("other model");
    QTest::addRow("a file that is no store") << QStringLiteral("text");
}

// The background add reports nothing by itself here; the outcome is checked at the first fetch,
// which either has the store's rows or finds that the failure callback ran exactly once.
void TestObjectStore::backgroundAddAnswersAtTheFirstUse()
{
    QFETCH(QString, before);
    const QByteArray otherModel = R"({"entities": [{"name": "Item", "attributes": ["title"]}]})";
    if (before == QLatin1String("rows") || before == QLatin1String("other model")) {
        Stack stack(storePath(), before == QLatin1String("rows") ? itemModel : otherModel);
        stack.insert(QStringLiteral("kept"));
        QVERIFY(stack.context->save());
    } else if (before == QLatin1String("text")) {
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a store\n");
    }
    // With no file yet this is "missing"; the digest is compared only in the refused cases, where
    // a file exists.
    const QByteArray digest = fileDigest(storePath());
    const bool refused = before == QLatin1String("other model") || before == QLatin1String("text");

    ManagedObjectModel model;
    QVERIFY(model.loadFromJson(itemModel));
    // Declared outside the block because the callback holds a reference to it, so it has to
    // outlive the coordinator.
    QList<StoreError> failures;
    {
        PersistentStoreCoordinator coordinator(&model);
        coordinator.addPersistentStoreInBackground(storePath(), {},
                                                   [&](const StoreError &error) { failures.append(error); });
        ManagedObjectContext context;
        context.setPersistentStoreCoordinator(&coordinator);
        // The first query waits for the worker and gets the store, or the failure is told once.
        const auto rows = context.executeFetchRequest(items());
        QCOMPARE(bool(rows), !refused);
        QCOMPARE(failures.size(), refused ? 1 : 0);
        QCOMPARE(coordinator.hasStore(), !refused);
        // Repeated after hasStore to show that asking again does not report the same failure a
        // second time.
        QCOMPARE(failures.size(), refused ? 1 : 0);
        if (refused) {
            QCOMPARE(failures.first().userInfo.value(QStringLiteral("path")).toString(), storePath());
            if (before == QLatin1String("other model"))
                QCOMPARE(failures.first().cause, StoreError::Cause::OtherModel);
            QCOMPARE(fileDigest(storePath()), digest);
            QVERIFY(!QFile::exists(storePath() + QStringLiteral("-shm")));
            // A refused store gives no rows, and the code below dereferences them.
            return;
        }
        QCOMPARE(rows->size(), before.isEmpty() ? 0 : 1);
        context.insertNewObject(QStringLiteral("Item"))->setValue(QStringLiteral("title"), QStringLiteral("new"));
        QVERIFY(context.save());
    }
    // What the store held, and what was saved on it, is there for the next opening.
    Stack again(storePath());
    QVERIFY2(again.opened, qPrintable(again.error.description));
    // The new row is in each accepted store: alone when there was no file, giving 1, and beside
    // "kept" otherwise, giving 2.
    QCOMPARE(again.fetch(items()).size(), before.isEmpty() ? 1 : 2);
}

void TestObjectStore::backgroundAddLeftUnusedEndsQuietly()
{
    // A coordinator (and its model) may go while the worker is still making the file.
    int failures = 0;
    {
        auto model = std::make_unique<ManagedObjectModel>();
        QVERIFY(model->loadFromJson(itemModel));
        PersistentStoreCoordinator coordinator(model.get());
        coordinator.addPersistentStoreInBackground(storePath(), {}, [&](const StoreError &) { ++failures; });
        // The model goes while the coordinator still exists, so work already started in the
        // background must not rely on the pointer it was given.
        model.reset();
    }
    // Being dropped before first use is not a failure, so the callback must not have run.
    QCOMPARE(failures, 0);
    // Whatever the worker had finished by then, the path must still open as a store of the same
    // model.
    Stack stack(storePath());
    QVERIFY2(stack.opened, qPrintable(stack.error.description));
}

// The class with Q_OBJECT is declared in this source file and not in a header, so its moc output
// has to be included below it.
QTEST_GUILESS_MAIN(TestObjectStore)
#include "tst_objectstore.moc"
