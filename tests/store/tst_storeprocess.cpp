/*
 * Runs a separate helper program against a store in a temporary home folder and checks what
 * survives or is reported when things go wrong. Before each test a fresh home is made and the
 * helper is asked where its documents folder lies; later paths are built from that answer. One
 * test kills the helper after a save and reads the row back in this process. The others prepare a
 * store that cannot be opened or written, then expect a non-zero exit, an error naming the path,
 * and an unchanged store file.
 */
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"

#include "ScratchDisk.h"
#include "store/ModelDataCenter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include "TestMain.h"

namespace {

// A SHA-1 digest is 20 bytes long, so the 7-byte word "missing" can never equal one. Comparing two
// results therefore also shows a file that appeared or vanished in between.
QByteArray fileDigest(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1)
                                          : QByteArray("missing");
}

} // namespace

// The store as the application opens it, in a child process whose home folder is a temporary one.
class TestStoreProcess : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void savedRowSurvivesTheProcessBeingKilled();
    void unopenableStoreEndsTheProgram_data();
    void unopenableStoreEndsTheProgram();
    void unwritableStoreEndsTheProgramWithItsReason_data();
    void unwritableStoreEndsTheProgramWithItsReason();

private:
    // Returns without waiting for the child, so each caller has to wait on the process itself.
    void startHelper(QProcess &process, const QStringList &arguments);
    // Valid only after init() has filled m_documents.
    QString storePath() const { return m_documents + QStringLiteral("/Harkwell.sqlite"); }

    // Owns the home folder: assigning a new one in init() deletes the previous test's folder with
    // everything in it.
    std::unique_ptr<QTemporaryDir> m_home;
    QString m_documents;
};

void TestStoreProcess::startHelper(QProcess &process, const QStringList &arguments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variables are set in a copy handed to the child, so this process keeps its own HOME
    // while the rest of the environment, such as PATH, is passed on.
    environment.insert(QStringLiteral("HOME"), m_home->path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/store_helper"), arguments);
}

void TestStoreProcess::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QProcess process;
    // The helper prints its own documents path, so the tests need not repeat how it is derived
    // from HOME.
    startHelper(process, {QStringLiteral("documents")});
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitCode(), 0);
    m_documents = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // Stops the test if the helper did not follow HOME, since the tests would otherwise write to a
    // store outside the temporary folder.
    QVERIFY2(m_documents.startsWith(m_home->path()), qPrintable(m_documents));
}

void TestStoreProcess::savedRowSurvivesTheProcessBeingKilled()
{
    // Quotes and Cyrillic letters make the key go through the command line, the store and the
    // query condition without being altered.
    const QString key = QStringLiteral("book-\"kept\"-ключ");
    QProcess process;
    startHelper(process, {QStringLiteral("record"), key});
    QVERIFY(process.waitForStarted(20000));
    QByteArray output;
    // Output is collected because the word may arrive in pieces. The loop also ends when the
    // helper exits or stays silent for 20 seconds, and the check below then fails with whatever
    // was read.
    while (!output.contains("saved") && process.waitForReadyRead(20000))
        output += process.readAllStandardOutput();
    QVERIFY2(output.contains("saved"), output.constData());
    // A helper that had already ended by itself would make the kill, and so the whole test,
    // meaningless.
    QCOMPARE(process.state(), QProcess::Running);
    process.kill();
    QVERIFY(process.waitForFinished(20000));
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    // The connection never closed, so the row can only be in the write-ahead journal.
    QVERIFY(QFile::exists(storePath() + QStringLiteral("-wal")));

    // The model, coordinator and context are declared in this order so that they are destroyed in
    // reverse, each before the object it points to.
    ManagedObjectModel model;
    QVERIFY(model.loadFromFile(
        ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd"))));
    PersistentStoreCoordinator coordinator(&model);
    StoreError error;
    QVERIFY2(coordinator.addPersistentStore(storePath(), {}, &error), qPrintable(error.description));
    ManagedObjectContext context;
    context.setPersistentStoreCoordinator(&coordinator);
    const auto rows =
        context.executeFetchRequest(FetchRequest(QStringLiteral("Libs")).where(QStringLiteral("key"), key));
    QVERIFY(rows);
    // Exactly one row: the save was neither lost nor applied twice during recovery.
    QCOMPARE(rows->size(), 1);
    QCOMPARE(rows->first()->value(QStringLiteral("namealbum")), QStringLiteral("Title"));
    QCOMPARE(rows->first()->value(QStringLiteral("isFile")), QStringLiteral("0"));
}

void TestStoreProcess::unopenableStoreEndsTheProgram_data()
{
    // Each row pairs a way of spoiling the store with words its error message must contain.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("description");
    QTest::addRow("store of another model") << QStringLiteral("model") << QStringLiteral("another model");
    QTest::addRow("file that is no store") << QStringLiteral("garbage") << QStringLiteral("damaged");
}

void TestStoreProcess::unopenableStoreEndsTheProgram()
{
    QFETCH(QString, kind);
    QFETCH(QString, description);
    // init() only asks for the folder's path, so the folder may not exist yet; mkpath also
    // succeeds when it does.
    QVERIFY(QDir().mkpath(m_documents));
    if (kind == QLatin1String("model")) {
        ManagedObjectModel otherModel;
        // The entity name matches a real one but it has a single attribute, so only the shape of
        // the model tells the stores apart.
        QVERIFY(otherModel.loadFromJson(R"({"entities": [{"name": "Libs", "attributes": ["key"]}]})"));
        PersistentStoreCoordinator coordinator(&otherModel);
        QVERIFY(coordinator.addPersistentStore(storePath()));
    } else {
        QFile file(storePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Writes 200 times 38 bytes, 7600 in all, with no SQLite header at the start. The file is
        // flushed when it leaves this block, before the digest is taken.
        for (int i = 0; i < 200; ++i)
            file.write("not a library store, just some bytes; ");
    }
    const QByteArray before = fileDigest(storePath());

    QProcess process;
    startHelper(process, {QStringLiteral("open")});
    QVERIFY(process.waitForFinished(20000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Together with NormalExit this separates a deliberate stop from a crash, which would also
    // fail to open the store.
    QVERIFY(process.exitCode() != 0);
    QVERIFY(!process.readAllStandardOutput().contains("opened"));
    QVERIFY2(errors.contains(QStringLiteral("Unresolved error The store file ")), qPrintable(errors));
    QVERIFY2(errors.contains(description), qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("path = ") + storePath()), qPrintable(errors));
    // A refused store must be left byte for byte as it was, not repaired or replaced.
    QCOMPARE(fileDigest(storePath()), before);
}

void TestStoreProcess::unwritableStoreEndsTheProgramWithItsReason_data()
{
    // The two flags cover all four pairings of a full disk or read-only folder with an existing or
    // absent store.
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<bool>("withStore");
    QTest::addColumn<QString>("reason");
    QTest::addRow("read-only folder holding the store") << false << true << "cannot write the library folder";
    QTest::addRow("read-only folder, first start") << false << false << "cannot write the library folder";
    QTest::addRow("disk too full for the journal") << true << true << "the disk is full";
    QTest::addRow("disk too full for a new store") << true << false << "the disk is full";
}

void TestStoreProcess::unwritableStoreEndsTheProgramWithItsReason()
{
    QFETCH(bool, fullDisk);
    QFETCH(bool, withStore);
    QFETCH(QString, reason);
    // Set up before the store is written and kept until the test returns, so the helper runs while
    // the restriction holds.
    ScratchDisk disk(m_documents);
    if (fullDisk && !disk.fullDiskUnavailable().isEmpty())
        QSKIP(qPrintable(disk.fullDiskUnavailable()));
    // The store has to be filled while the folder still accepts writes, and its objects leave
    // scope before the restriction is applied.
    if (withStore) {
        ModelDataCenter::registerEntityClasses();
        ManagedObjectModel model;
        QVERIFY(model.loadFromFile(
            ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd"))));
        PersistentStoreCoordinator coordinator(&model);
        QVERIFY(coordinator.addPersistentStore(storePath()));
        ManagedObjectContext context;
        context.setPersistentStoreCoordinator(&coordinator);
        QVERIFY(ModelDataCenter().insertLibsWithManagedObjectForTableLib(
            &context, QStringLiteral("kept"), QStringLiteral("Title"), QStringLiteral("Author"), QString(),
            QString(), QStringLiteral("3"), QStringLiteral("0"), QStringLiteral("1000")));
    }
    // A refused read-only switch skips the test, because root ignores permission bits and the
    // helper could then write after all.
    if (fullDisk)
        QVERIFY(disk.fill());
    else if (!disk.setReadOnly(true))
        QSKIP("writes cannot be refused here: root without a tmpfs of its own");
    // Taken after the disk is filled, so that anything put there for that purpose counts as
    // present. Hidden files are listed too, to catch stray temporary files.
    const QStringList filesBefore = QDir(m_documents).entryList(QDir::Files | QDir::Hidden);
    const QByteArray before = fileDigest(storePath());

    QProcess process;
    startHelper(process, {QStringLiteral("open")});
    QVERIFY(process.waitForFinished(20000));
    const QString errors = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY(process.exitCode() != 0);
    QVERIFY(!process.readAllStandardOutput().contains("opened"));
    // The trailing ", {" pins the end of the reason, so a longer message that merely begins with
    // it does not pass.
    QVERIFY2(errors.contains(QStringLiteral("Unresolved error ") + reason + QStringLiteral(", {")),
             qPrintable(errors));
    QVERIFY2(errors.contains(QStringLiteral("path = ") + storePath()), qPrintable(errors));
    // Without a store both digests are "missing", which proves that no file was created.
    QCOMPARE(fileDigest(storePath()), before);
    QCOMPARE(QDir(m_documents).entryList(QDir::Files | QDir::Hidden), filesBefore);
}

// The test class is declared in a .cpp file, so its moc output has to be included below for the
// slots to be found.
QTEST_GUILESS_MAIN(TestStoreProcess)
#include "tst_storeprocess.moc"
