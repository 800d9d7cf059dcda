/*
 * Checks that the backup mark and plain extended attributes written through FileAttributes can be
 * read back, and that a missing or empty path is refused. The mark is checked from three sides: by
 * its own query, by the raw attribute behind it, and by the getfattr tool where that is installed.
 * Tests that write do so in a temporary directory of their own, so no row sees the attributes of
 * another.
 */
#include "platform/system/FileAttributes.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"

class TestFileAttributes : public QObject
{
    Q_OBJECT

private slots:
    void excludesFromBackup_data()
    {
        QTest::addColumn<QString>("item");
        QTest::addColumn<bool>("isFolder");
        QTest::addRow("folder") << "book0" << true;
        QTest::addRow("file") << "track.mp3" << false;
        QTest::addRow("name with spaces and accents") << "Éloge de l'ombre" << true;
    }

    void excludesFromBackup()
    {
        QFETCH(QString, item);
        QFETCH(bool, isFolder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(item);
        if (isFolder) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            // Opening for writing creates the file, still empty; it is closed again at the end of
            // this block, before any attribute is set.
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // The fresh item has to read as not excluded first, or the check after the setter could
        // pass without the setter having done anything.
        QVERIFY(!FileAttributes::isExcludedFromBackup(path));
        QVERIFY(FileAttributes::setExcludedFromBackup(path));
        QVERIFY(FileAttributes::isExcludedFromBackup(path));
        QCOMPARE(FileAttributes::attribute(path, "user.xdg.robots.backup"),
                 std::optional<QByteArray>("false"));

        // What other tools see, read without this code.
        const QString getfattr = QStandardPaths::findExecutable(QStringLiteral("getfattr"));
        // Without getfattr the row ends here and counts as passed, on the strength of the checks
        // above.
        if (getfattr.isEmpty())
            return;
        QProcess tool;
        // With --only-values the tool prints the bare value, without name or newline, so the
        // output can be compared with exactly "false".
        tool.start(getfattr, {"--only-values", "-n", "user.xdg.robots.backup", path});
        QVERIFY(tool.waitForFinished(30000));
        QCOMPARE(tool.readAllStandardOutput(), QByteArray("false"));
    }

    void failsOnAMissingItem_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addRow("missing file") << "/nonexistent/book0";
        QTest::addRow("empty path") << "";
    }

    void failsOnAMissingItem()
    {
        QFETCH(QString, path);
        QVERIFY(!FileAttributes::setExcludedFromBackup(path));
        QVERIFY(!FileAttributes::isExcludedFromBackup(path));
    }

    void readsBackAnyValue()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray longValue(3000, 'v');
        QVERIFY(FileAttributes::setAttribute(dir.path(), "user.test.value", longValue));
        QCOMPARE(FileAttributes::attribute(dir.path(), "user.test.value"),
                 std::optional<QByteArray>(longValue));
        // An attribute that was never set gives nullopt, which differs from an attribute holding
        // an empty value.
        QCOMPARE(FileAttributes::attribute(dir.path(), "user.test.absent"), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestFileAttributes)
#include "tst_fileattributes.moc"
