// Which catalogue the player reads over several starts, and where the covers it names come from.
#include "NginxServer.h"
#include "app/Common.h"
#include "app/SettingKeys.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/CatalogueReader.h"
#include "catalogue/CoverImages.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/Images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"

namespace {

// The suffix of the path decides the file format. With PNG, which is lossless, the colour filled
// in here can later be compared exactly. False means the file could not be written, so callers
// wrap the call in QVERIFY.
bool writeImage(const QString &path, int side, const QColor &colour)
{
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

} // namespace

// The tests share process-wide state: the standard defaults, the shared CatalogueChoice and the
// file CatalogueReader reads. Each test counts on cleanup() to put these back, so a new test must
// not leave behind state that cleanup() does not undo.
class TestCatalogueChoice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // This comes before the first start(), so that locations asked of QStandardPaths are the
        // test ones and not the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(m_dir.isValid());
    }

    // Runs after every test function and every data row. Without it, the row that gives no
    // catalogue file would still see the folder set by the row before it.
    void cleanup()
    {
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        defaults.removeObjectForKey(QString::fromLatin1(SettingKeys::catalogueFile));
        defaults.removeObjectForKey(QString::fromLatin1(SettingKeys::catalogueAddress));
        defaults.synchronize();
        CatalogueChoice::shared()->applyKept(true);
    }

    // Each start is a new process: its defaults come from the file alone; then the command line's choice.
    static QString start(const QString &given, bool reset)
    {
        UserDefaults::resetStandardUserDefaults();
        // The kept choice is applied before the new one, so a start with both a reset and a file
        // ends on that file, and the file is kept for the next start.
        CatalogueChoice::shared()->applyKept(reset);
        QString refused;
        // Null means that nothing was given on the command line, while an empty string is a choice
        // of its own: it goes back to the bundled catalogue. Testing isEmpty() here would lose
        // that difference. The callback writes to a local, so this helper suits only choices
        // answered before choose() returns; an http address needs its own wait.
        if (!given.isNull())
            CatalogueChoice::shared()->choose(given, [&refused](const QString &alert) { refused = alert; });
        return refused;
    }

    void choiceLastsUntilChangedOrReset()
    {
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("first"))));
        const QString first = m_dir.filePath(QStringLiteral("first/ListAlbum.plist"));
        const QString second = m_dir.filePath(QStringLiteral("second.plist"));
        const QString missing = m_dir.filePath(QStringLiteral("missing.plist"));
        for (const QString &path : {first, second})
            QVERIFY(QFile::copy(QStringLiteral(":/ListAlbum.plist"), path));
        struct Start
        {
            QString given;
            bool reset;
            QString reads;
            bool refused;
        };
        const QString bundled = QStringLiteral(":/ListAlbum.plist");
        // The rows run in order and each builds on what the earlier ones kept. For example, row 3
        // chooses second, row 5 gives a missing file and is refused, and row 6 gives nothing yet
        // still reads second: a refusal leaves the kept choice alone. The last row gives a folder,
        // which is refused like a missing file.
        const QList<Start> starts{
            {QString(), false, bundled, false},   {first, false, first, false},
            {QString(), false, first, false},     {second, false, second, false},
            {QString(), false, second, false},    {missing, false, second, true},
            {QString(), false, second, false},    {QString(), true, bundled, false},
            {QString(), false, bundled, false},   {first, true, first, false},
            {QString(), false, first, false},     {QString(""), false, bundled, false},
            {m_dir.path(), false, bundled, true},
        };
        for (qsizetype i = 0; i < starts.size(); ++i) {
            const QString refused = start(starts[i].given, starts[i].reset);
            QVERIFY2(CatalogueReader::catalogueFile() == starts[i].reads,
                     qPrintable(QStringLiteral("start %1 reads %2").arg(i).arg(CatalogueReader::catalogueFile())));
            // A refused file is named in the alert with the reason.
            QVERIFY2(refused.isEmpty() != starts[i].refused, qPrintable(refused));
            if (starts[i].refused)
                QVERIFY2(
                    refused.contains(QDir::toNativeSeparators(QFileInfo(starts[i].given).absoluteFilePath())),
                    qPrintable(refused));
        }
        QCOMPARE(start(missing, false),
                 QStringLiteral("The catalogue file %1 cannot be used: no such file.").arg(missing));
    }

    void relativeFileIsKeptAsAnAbsolutePath()
    {
        QVERIFY(
            QFile::copy(QStringLiteral(":/ListAlbum.plist"), m_dir.filePath(QStringLiteral("mine.plist"))));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(m_dir.path()));
        QCOMPARE(start(QStringLiteral("mine.plist"), false), QString());
        // The working directory is put back before the second start, so a path kept as plain
        // "mine.plist" would no longer lead to the file in m_dir.
        QVERIFY(QDir::setCurrent(before));
        start(QString(), false);
        QCOMPARE(CatalogueReader::catalogueFile(), QDir(m_dir.path()).absoluteFilePath(QStringLiteral("mine.plist")));
    }

    void addressesOtherThanTheWebAreRefused()
    {
        const QString refused = start(QStringLiteral("ftp://example.org/ListAlbum.plist"), false);
        QCOMPARE(refused,
                 QStringLiteral("The catalogue at ftp://example.org/ListAlbum.plist cannot be used: only "
                                "http and https addresses can be read."));
        QCOMPARE(CatalogueReader::catalogueFile(), QStringLiteral(":/ListAlbum.plist"));
    }

    void coversBesideTheCatalogueComeFirst_data()
    {
        QTest::addColumn<bool>("catalogueGiven");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour"); // invalid: the bundled image; none when also the size is 0
        // The width tells the sources apart: 18 or 12 for the images written beside the catalogue,
        // 120 for a bundled cover and 0 for no cover at all.
        QTest::addColumn<int>("side");
        QTest::addRow("own cover beside the catalogue") << true << "cover_small_mine.png" << QColor(Qt::blue) << 18;
        QTest::addRow("beside wins over a bundled one of that name")
            << true << "cover_harbour.png" << QColor(Qt::green) << 12;
        QTest::addRow("bundled when nothing lies beside") << true << "cover_lighthouse.png" << QColor() << 120;
        QTest::addRow("no folder without a catalogue file") << false << "cover_harbour.png" << QColor() << 120;
        // The test does write outside.png and .hidden.png, so a width of 0 in these two rows means
        // the name was turned down, not that the file was absent.
        QTest::addRow("not a path out of the folder") << true << "../outside.png" << QColor() << 0;
        QTest::addRow("not a hidden file") << true << ".hidden.png" << QColor() << 0;
        QTest::addRow("unknown name") << true << "nowhere.png" << QColor() << 0;
    }

    void coversBesideTheCatalogueComeFirst()
    {
        QFETCH(bool, catalogueGiven);
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        QFETCH(int, side);
        QTemporaryDir top;
        // The catalogue folder sits one level below the temporary directory, so "../outside.png"
        // names a file that exists and is still removed with the rest.
        const QString folder = top.filePath(QStringLiteral("catalogue"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(writeImage(folder + QStringLiteral("/cover_small_mine.png"), 18, Qt::blue));
        QVERIFY(writeImage(folder + QStringLiteral("/cover_harbour.png"), 12, Qt::green));
        QVERIFY(writeImage(folder + QStringLiteral("/.hidden.png"), 10, Qt::red));
        QVERIFY(writeImage(top.filePath(QStringLiteral("outside.png")), 10, Qt::red));
        if (catalogueGiven)
            CatalogueReader::setCatalogueFile(folder + QStringLiteral("/ListAlbum.plist"));
        const QPixmap cover = CoverImages::coverImageNamed(name);
        QCOMPARE(cover.width(), side);
        if (colour.isValid())
            QCOMPARE(cover.toImage().pixelColor(side / 2, side / 2), colour);
    }

    // The covers of a catalogue at an address come from beside it: a stand-in until one has arrived, then the
    // cover itself; one the server lacks keeps the stand-in.
    void coversOfAnAddressArriveFromBesideIt()
    {
        if (NginxServer::binary().isEmpty())
            QSKIP("nginx is not installed (scripts/install-deps installs it)");
        QTemporaryDir served;
        QVERIFY(QFile::copy(QStringLiteral(":/ListAlbum.plist"),
                            served.filePath(QStringLiteral("ListAlbum.plist"))));
        QVERIFY(writeImage(served.filePath(QStringLiteral("cover_small_mine.png")), 18, Qt::blue));
        NginxServer nginx;
        QString error;
        QVERIFY2(nginx.start(served.path(), QString(), &error), qPrintable(error));
        // An accepted choice answers with an empty alert. Starting from a text that is not empty
        // lets the wait below tell "accepted" from "not answered yet".
        QString refused = QStringLiteral("no answer");
        CatalogueChoice::shared()->choose(nginx.url(QStringLiteral("/ListAlbum.plist")).toString(),
                                          [&refused](const QString &alert) { refused = alert; });
        QTRY_COMPARE_WITH_TIMEOUT(refused, QString(), 60000);

        const QImage standIn = Images::named(QStringLiteral("harkwell")).toImage();
        QVERIFY(!standIn.isNull());
        // The spy is in place before the first cover is asked for, so no arrival can be missed.
        QSignalSpy arrived(CatalogueChoice::shared(), &CatalogueChoice::coverArrived);
        QCOMPARE(CoverImages::coverImageNamed(QStringLiteral("cover_small_mine.png")).toImage(), standIn);
        QCOMPARE(CoverImages::coverImageNamed(QStringLiteral("cover_large_missing.png")).toImage(), standIn);
        QTRY_COMPARE_WITH_TIMEOUT(arrived.size(), 1, 60000);
        QCOMPARE(CoverImages::coverImageNamed(QStringLiteral("cover_small_mine.png")).width(), 18);
        QTRY_VERIFY_WITH_TIMEOUT(
            nginx.accessLog().contains(QStringLiteral("GET /cover_large_missing.png 404")), 60000);
        QCOMPARE(CoverImages::coverImageNamed(QStringLiteral("cover_large_missing.png")).toImage(), standIn);
        QCOMPARE(arrived.size(), 1);
        // A bundled cover of that name needs no fetch.
        QCOMPARE(CoverImages::coverImageNamed(QStringLiteral("cover_harbour.png")).width(), 120);
        QVERIFY(!nginx.accessLog().contains(QStringLiteral("cover_harbour")));
    }

private:
    // Shared by all tests and removed with the test object. QFile::copy does not overwrite, so
    // each test needs file names of its own in here.
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestCatalogueChoice)
#include "tst_cataloguechoice.moc"
