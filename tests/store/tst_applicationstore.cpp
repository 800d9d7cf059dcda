/*
 * Runs the library store that AppDelegate makes for the application, in the documents folder as
 * Qt's test mode places it. Each case starts without that folder, asks a delegate for its context
 * and data center, and then calls the center mostly with a null context or none, so that the
 * delegate's own store has to serve. A second center, built without a delegate, shows that this
 * fallback belongs to the delegate's center alone. Ending one delegate and making another on the
 * same folder shows what reached the disk.
 */
#include "app/AppDelegate.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Libs.h"
#include "store/ModelDataCenter.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>
#include "TestMain.h"

// The application's own library store: made on first request in the documents folder, kept, and used by the
// store operations that are given no context.
class TestApplicationStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Both settings decide the folder documents() names, and init() deletes that folder with
        // all it holds. They must therefore come before the first case, or the deletion would hit
        // another location.
        QStandardPaths::setTestModeEnabled(true);
        QCoreApplication::setApplicationName(QStringLiteral("harkwell-store-test"));
    }

    // Emptied before as well as after each case, so that files left by a run that was cut short do
    // not count as a fresh start.
    void init() { QDir(documents()).removeRecursively(); }
    void cleanup() { QDir(documents()).removeRecursively(); }

    void freshStartOpensAnEmptyStoreInTheDocumentsFolder()
    {
        AppDelegate delegate;
        QCOMPARE(delegate.applicationDocumentsDirectory(), documents());
        ManagedObjectContext *context = delegate.managedObjectContext();
        QVERIFY(context);
        QCOMPARE(delegate.managedObjectContext(), context);
        ModelDataCenter *center = delegate.modelDataCenter();
        QCOMPARE(delegate.modelDataCenter(), center);
        QCOMPARE(center->fetDataFromLibs().size(), 0);
        // Made on a worker while the caller went on; there once the store has been used.
        QVERIFY(QFile::exists(documents() + QStringLiteral("/Harkwell.sqlite")));
        QCOMPARE(center->fetDataFromLibsByFile().size(), 0);
        QCOMPARE(center->fetDataFromPlayList(context).size(), 0);
        QVERIFY(!center->fetchedObjectWithKeyString(QStringLiteral("any")));
    }

    void operationsWithoutContextUseTheApplicationStore()
    {
        // Built before a delegate exists and used while one is alive, so a center that picked up
        // the running application's context would be caught below.
        ModelDataCenter contextless;
        {
            AppDelegate delegate;
            ModelDataCenter &center = *delegate.modelDataCenter();
            QVERIFY(addBook(center, QStringLiteral("emma"), QStringLiteral("Emma")));
            QVERIFY(center.insertLibDetail(nullptr, QStringLiteral("Emma"), QStringLiteral("01.mp3"),
                                           QStringLiteral("/p"), QStringLiteral("1"), QStringLiteral("One"),
                                           QStringLiteral("1:00"), QStringLiteral("http://h/01.mp3")));
            // The eighth argument is the isFile value: "1" here makes a file row, while addBook()
            // passes "0". That is why fetDataFromLibs() below lists the book alone.
            QVERIFY(center.insertLibsWithManagedObjectForTableLib(
                nullptr, QStringLiteral("x.mp3"), QStringLiteral("Emma"), QStringLiteral("Author"),
                QStringLiteral("Chapter 1"), QStringLiteral("/cache/files/x.mp3"), QStringLiteral("1"),
                QStringLiteral("1"), QStringLiteral("77")));
            Libs *book = center.fetchedObjectWithKeyString(QStringLiteral("emma"));
            QVERIFY(book);
            QCOMPARE(center.fetDataFromLibs(), QList<Libs *>{book});
            QCOMPARE(book->managedObjectContext(), delegate.managedObjectContext());
            // Track rows are looked up by the book's title "Emma", not by its key "emma".
            QCOMPARE(
                center.fetchedPlaylistWithName(QStringLiteral("Emma"), delegate.managedObjectContext()).size(),
                1);
            QVERIFY(center.deleteLibsByIdWithKey(QStringLiteral("x.mp3")));
            QVERIFY(center.fetDataFromLibsByFile().isEmpty());

            // A center made without a context has none to fall back on, whatever application runs.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no store context")));
            QVERIFY(contextless.fetDataFromLibs().isEmpty());
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no store context")));
            QVERIFY(!contextless.insertLibsWithManagedObjectForTableLib(
                nullptr, QStringLiteral("lost"), QStringLiteral("Lost"), QString(), QString(), QString(),
                QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("1")));
            QCOMPARE(center.fetDataFromLibs().size(), 1);
        }
        // What was saved is there for the next start.
        AppDelegate next;
        ModelDataCenter &center = *next.modelDataCenter();
        // The book alone remains: x.mp3 was deleted and "lost" was refused.
        QCOMPARE(center.fetDataFromLibs().size(), 1);
        QCOMPARE(center.fetchedPlaylistWithName(QStringLiteral("Emma"), next.managedObjectContext()).size(), 1);
    }

private:
    static QString documents() { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); }

    static bool addBook(ModelDataCenter &center, const QString &key, const QString &title)
    {
        return center.insertLibsWithManagedObjectForTableLib(nullptr, key, title, QStringLiteral("Jane Austen"),
                                                             QString(), QString(), QStringLiteral("2"),
                                                             QStringLiteral("0"), QStringLiteral("5120"));
    }
};

QTEST_MAIN(TestApplicationStore)
#include "tst_applicationstore.moc"
