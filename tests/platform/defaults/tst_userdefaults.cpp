/*
 * Checks a settings store with two layers: values set by the program, which go to a file, and
 * registered values, which live in memory and answer when the file layer has none. The cases work
 * on the one shared instance, and resetting it stands for a restart, since the next access builds
 * a new instance from the file. A case that expects a value to survive a reset therefore calls
 * synchronize() first. The file is wiped before each case, in Qt's test folders rather than the
 * user's own.
 */
#include "platform/defaults/UserDefaults.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include "TestMain.h"

#include <sys/stat.h>

// After each reset the cases fetch the shared instance anew instead of using a reference taken
// earlier. New cases should do the same.
class TestUserDefaults : public QObject
{
    Q_OBJECT

private:
    // The first reset drops whatever the last case left in memory, and a new instance is then made
    // just to ask for the path. The second reset drops that one too before the file goes, so the
    // next case cannot see values loaded from it.
    static void wipe()
    {
        UserDefaults::resetStandardUserDefaults();
        const QString path = UserDefaults::standardUserDefaults().persistentFilePath();
        UserDefaults::resetStandardUserDefaults();
        // Usually only one of these two removals has work to do. QFile::remove deletes a plain
        // file but not a folder; removeRecursively deletes the folder that
        // synchronizeReportsAnUnwritableFile puts at this path. Their results are ignored because
        // the path may not exist at all.
        QFile::remove(path);
        QDir(path).removeRecursively();
    }

private slots:
    // Test mode makes QStandardPaths give separate folders. It has to be on before the first
    // wipe(), which would otherwise delete the user's real settings; Qt Test runs initTestCase
    // before init.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Qt Test calls this before every data row too, not just once per test function, so rows can
    // reuse the same key.
    void init() { wipe(); }
    void cleanupTestCase() { wipe(); }

    void persistentFileLiesInTheConfigFolder()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        // The added slash keeps a sibling folder from matching: "/x/app2/file" starts with
        // "/x/app" but not with "/x/app/".
        QVERIFY(
            UserDefaults::standardUserDefaults().persistentFilePath().startsWith(folder + QLatin1Char('/')));
    }

    void boolForKey_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("expected");
        QTest::addRow("YES") << QVariant(QStringLiteral("YES")) << true;
        // QVariant::toBool would call this text true, as it does any text other than an empty one,
        // "0" or "false". The rows "NO", "0.0" and "Por" thus show that boolForKey has its own
        // rules for text.
        QTest::addRow("NO") << QVariant(QStringLiteral("NO")) << false;
        QTest::addRow("yes in lower case") << QVariant(QStringLiteral("yes")) << true;
        QTest::addRow("true as text") << QVariant(QStringLiteral("true")) << true;
        QTest::addRow("false as text") << QVariant(QStringLiteral("false")) << false;
        QTest::addRow("a bool") << QVariant(true) << true;
        QTest::addRow("non-zero number") << QVariant(2) << true;
        QTest::addRow("negative number as text") << QVariant(QStringLiteral("-1")) << true;
        QTest::addRow("zero") << QVariant(0) << false;
        QTest::addRow("zero as decimal text") << QVariant(QStringLiteral("0.0")) << false;
        QTest::addRow("empty text") << QVariant(QString()) << false;
        QTest::addRow("other text") << QVariant(QStringLiteral("Por")) << false;
    }

    // The same answer from the registration layer (values as given) and from the persistent layer after a
    // restart (values as the INI file gives them back).
    void boolForKey()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, expected);
        const QString key = QStringLiteral("flag");
        // An unknown key reads as false. This also proves that nothing is left of the previous
        // row, which used the same key.
        QVERIFY(!UserDefaults::standardUserDefaults().boolForKey(key));

        UserDefaults::standardUserDefaults().registerDefaults({{key, value}});
        QCOMPARE(UserDefaults::standardUserDefaults().boolForKey(key), expected);

        // Dropping the registered value here makes sure that the second answer can only come from
        // the persistent layer.
        UserDefaults::resetStandardUserDefaults();
        UserDefaults::standardUserDefaults().setObject(value, key);
        QVERIFY(UserDefaults::standardUserDefaults().synchronize());
        // This reset comes after the sync, so the value is read from the file, where a number such
        // as 2 is stored as text.
        UserDefaults::resetStandardUserDefaults();
        QCOMPARE(UserDefaults::standardUserDefaults().boolForKey(key), expected);
    }

    void persistentValueWinsOverRegisteredValue()
    {
        auto &defaults = UserDefaults::standardUserDefaults();
        defaults.registerDefaults({{QStringLiteral("enableDownload3g"), QStringLiteral("NO")}});
        defaults.setObject(QStringLiteral("YES"), QStringLiteral("enableDownload3g"));
        QCOMPARE(defaults.stringForKey(QStringLiteral("enableDownload3g")), QStringLiteral("YES"));

        // Removal touches only the persistent layer, so the registered "NO" shows through again
        // instead of the key becoming unknown.
        defaults.removeObjectForKey(QStringLiteral("enableDownload3g"));
        QCOMPARE(defaults.stringForKey(QStringLiteral("enableDownload3g")), QStringLiteral("NO"));
    }

    void persistentLayerSurvivesRestartAndRegistrationLayerDoesNot()
    {
        auto &before = UserDefaults::standardUserDefaults();
        before.registerDefaults({{QStringLiteral("isLockSreen"), QStringLiteral("YES")}});
        before.setObject(QStringLiteral("YES"), QStringLiteral("enableDownload3g"));
        QVERIFY(before.synchronize());

        UserDefaults::resetStandardUserDefaults();
        auto &after = UserDefaults::standardUserDefaults();
        // synchronize() wrote only the value that was set. The registered one never reached the
        // file, so the new instance has no object for it until it is registered again.
        QVERIFY(!after.objectForKey(QStringLiteral("isLockSreen")).isValid());
        QCOMPARE(after.stringForKey(QStringLiteral("enableDownload3g")), QStringLiteral("YES"));
    }

    // A later registration replaces single keys, not the whole set: "b" goes from 2 to 3, "a"
    // stays and "c" is added.
    void registerDefaultsMerges()
    {
        auto &defaults = UserDefaults::standardUserDefaults();
        defaults.registerDefaults(
            {{QStringLiteral("a"), QStringLiteral("1")}, {QStringLiteral("b"), QStringLiteral("2")}});
        defaults.registerDefaults(
            {{QStringLiteral("b"), QStringLiteral("3")}, {QStringLiteral("c"), QStringLiteral("4")}});
        QCOMPARE(defaults.stringForKey(QStringLiteral("a")), QStringLiteral("1"));
        QCOMPARE(defaults.stringForKey(QStringLiteral("b")), QStringLiteral("3"));
        QCOMPARE(defaults.stringForKey(QStringLiteral("c")), QStringLiteral("4"));
    }

    void settingAnInvalidValueRemovesTheKey()
    {
        auto &defaults = UserDefaults::standardUserDefaults();
        defaults.setObject(QStringLiteral("Lan"), QStringLiteral("orientation"));
        // An invalid QVariant means removal. Both calls come before the sync, and the check
        // follows a reset, so it looks at what reached the file and not just at memory.
        defaults.setObject(QVariant(), QStringLiteral("orientation"));
        QVERIFY(defaults.synchronize());
        UserDefaults::resetStandardUserDefaults();
        QVERIFY(!UserDefaults::standardUserDefaults().objectForKey(QStringLiteral("orientation")).isValid());
    }

    // A sync with nothing changed leaves the file alone: the same value set again, or a key removed that is
    // not there, does not rewrite it (a rewrite replaces the file, so it gets a new inode).
    void unchangedValuesDoNotRewriteTheFile_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("rewritten");
        QTest::addRow("the same text") << QVariant(QStringLiteral("/books/ListAlbum.plist")) << false;
        // The invalid QVariant is a marker: it makes the test remove a key that was never set
        // instead of setting a value.
        QTest::addRow("a key not there removed") << QVariant() << false;
        QTest::addRow("another text") << QVariant(QStringLiteral("/books/Other.plist")) << true;
    }

    void unchangedValuesDoNotRewriteTheFile()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, rewritten);
        // Returns 0 when stat fails, so a missing file can be told from a real inode. The word
        // struct is needed because the function stat has the same name.
        const auto inode = [](const QString &path) {
            struct stat status {};
            return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
        };
        // A pointer, not a reference, because it has to be pointed at the new instance after the
        // reset below.
        auto *defaults = &UserDefaults::standardUserDefaults();
        defaults->setObject(QStringLiteral("/books/ListAlbum.plist"), QStringLiteral("catalogueFile"));
        QVERIFY(defaults->synchronize());
        // As a new start finds it.
        UserDefaults::resetStandardUserDefaults();
        defaults = &UserDefaults::standardUserDefaults();
        const QString path = defaults->persistentFilePath();
        const quint64 before = inode(path);
        // Without this check, a file missing both times would compare 0 with 0 and pass as not
        // rewritten.
        QVERIFY(before != 0);
        if (value.isValid())
            defaults->setObject(value, QStringLiteral("catalogueFile"));
        else
            defaults->removeObjectForKey(QStringLiteral("absent"));
        QVERIFY(defaults->synchronize());
        QCOMPARE(inode(path) != before, rewritten);
        // The inode tells only whether the file was replaced. Reading it back after another reset
        // shows that its content is right too: the new text in the last row, the first text in the
        // others.
        UserDefaults::resetStandardUserDefaults();
        QCOMPARE(UserDefaults::standardUserDefaults().stringForKey(QStringLiteral("catalogueFile")),
                 value.isValid() ? value.toString() : QStringLiteral("/books/ListAlbum.plist"));
    }

    void synchronizeReportsAnUnwritableFile()
    {
        const QString path = UserDefaults::standardUserDefaults().persistentFilePath();
        // The instance that gave the path is dropped, so the next one starts with the folder
        // already in place.
        UserDefaults::resetStandardUserDefaults();
        // A folder where the file should be: nobody, root included, can write it as a file.
        QVERIFY(QDir().mkpath(path));
        // Something has to change first, since a sync with nothing to write leaves the file alone
        // and would not meet the obstacle.
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("YES"),
                                                       QStringLiteral("enableDownload3g"));
        QVERIFY(!UserDefaults::standardUserDefaults().synchronize());
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
