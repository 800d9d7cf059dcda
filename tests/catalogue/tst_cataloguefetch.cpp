// A catalogue at a web address, served by nginx on loopback: the first fetch and what it refuses, the kept
// copy with its validators, the refresh, the read while the server is gone, the covers from beside it, and
// the library that goes with each catalogue.
#include "LibraryStore.h"
#include "NginxServer.h"
#include "app/Common.h"
#include "app/SettingKeys.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/CatalogueFetch.h"
#include "catalogue/CatalogueReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/plist/PropertyList.h"
#include "store/Libs.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "TestMain.h"

namespace {

// Upper bound in milliseconds for each wait, one minute. A wait ends as soon as its condition
// holds, so the full time is spent only by a test that is about to fail.
constexpr int fetchTimeoutMs = 60000;

// A function-local static, built at first use, so that keepLog can reach the list although a
// message handler is a plain function without captures.
QStringList &logged()
{
    static QStringList lines;
    return lines;
}

// Only the text is kept, so tests can match on wording but not on severity. While this handler is
// installed, messages no longer reach the usual output.
void keepLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    logged().append(message);
}

// One book whose title is the only thing that varies, so titleRead() can tell two served versions
// apart. Of the two covers named here only the small one is ever written to the served folder; the
// large one is there to be answered with 404.
QVariantMap catalogueNamed(const QString &title)
{
    return {{QStringLiteral("audiobook0"),
             QVariantMap{{QStringLiteral("key"), QStringLiteral("audiobook0")},
                         {QStringLiteral("name"), title},
                         {QStringLiteral("author"), QStringLiteral("A. Writer")},
                         {QStringLiteral("number"), QStringLiteral("0")},
                         {QStringLiteral("size"), QStringLiteral("1")},
                         {QStringLiteral("cover"), QStringLiteral("cover_small_mine.png")},
                         {QStringLiteral("cover_large"), QStringLiteral("cover_large_mine.png")},
                         {QStringLiteral("description"), QString()},
                         {QStringLiteral("folderdown"), QStringLiteral("mine")},
                         {QStringLiteral("elements"), QVariantMap()}}}};
}

// Read from the defaults, not asked of CatalogueChoice, so it checks what was stored and not what
// is held in memory.
QString keptAddress()
{
    return UserDefaults::standardUserDefaults().stringForKey(
        QString::fromLatin1(SettingKeys::catalogueAddress));
}

// Goes through the reader the application uses. A missing book or key gives an empty map or string
// on the way down, so a failed read shows up as an empty title in the comparison.
QString titleRead()
{
    return CatalogueReader::readPlistGetAudioBook(QStringLiteral("ListAlbum"))
        .value(QStringLiteral("audiobook0"))
        .toMap()
        .value(QStringLiteral("name"))
        .toString();
}

// A server that answers whatever comes with bytes that are not TLS.
class GarbageServer : public QTcpServer
{
public:
    GarbageServer()
    {
        // Port 0 lets the system pick a free port; the test then asks serverPort() for it.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the loop takes them until
            // none is left.
            while (QTcpSocket *socket = nextPendingConnection()) {
                // A TLS record opens with a small type number; 'x' is 120 and matches none, so the
                // client's handshake fails on the first byte.
                socket->write(QByteArray(512, 'x'));
                // Closes only after the pending bytes are written, so the client gets the garbage
                // and not just a closed connection.
                socket->disconnectFromHost();
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
};

} // namespace

// The slots run in the order they are declared and share the server, the served folder, the stored
// defaults and the one CatalogueChoice. The address test therefore has to start nginx again before
// it ends, the library test relies on nobody having stored a book before it, and the last test
// empties the data folder for itself.
class TestCatalogueFetch : public QObject
{
    Q_OBJECT

private:
    // Chooses as a user does and waits for the answer: an empty text, or the alert's message.
    static QString choose(const QString &given)
    {
        // The flag is kept apart from the text because an empty text is itself an answer: it means
        // the choice was accepted.
        bool decided = false;
        QString refused;
        CatalogueChoice::shared()->choose(given, [&](const QString &alert) {
            refused = alert;
            decided = true;
        });
        // The wait runs the event loop, which the network replies need. On a timeout the text
        // returned is not empty, so a comparison with QString() fails instead of taking silence
        // for success.
        if (!QTest::qWaitFor([&] { return decided; }, fetchTimeoutMs))
            return QStringLiteral("no answer");
        return refused;
    }

    static void newStart()
    {
        // Stands in for a restart within one process. The defaults are reset first, so that
        // applyKept works from a fresh defaults object and not from the one the test has been
        // using.
        UserDefaults::resetStandardUserDefaults();
        CatalogueChoice::shared()->applyKept(false);
    }

    bool writeCatalogue(const QString &title)
    {
        // Overwrites the very file nginx serves, so the next request sees the change without a
        // restart. The "good" folder must exist by then.
        return PropertyList::writeFile(m_served.filePath(QStringLiteral("good/ListAlbum.plist")),
                                       catalogueNamed(title), PropertyList::Format::Xml);
    }

private slots:
    void initTestCase()
    {
        // Has to come before any standard path is asked for: the two removeRecursively() calls
        // below would otherwise empty the user's real cache and data folders.
        QStandardPaths::setTestModeEnabled(true);
        // A skip in initTestCase skips every test of the class.
        if (NginxServer::binary().isEmpty())
            QSKIP("nginx is not installed (scripts/install-deps installs it)");
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QDir served(m_served.path());
        QVERIFY(served.mkpath(QStringLiteral("good")));
        QVERIFY(served.mkpath(QStringLiteral("bad")));
        QVERIFY(writeCatalogue(QStringLiteral("First Title")));
        // The width of 24 is what the address test later reads back from the kept cover.
        QImage cover(24, 24, QImage::Format_RGB32);
        cover.fill(Qt::blue);
        QVERIFY(cover.save(served.filePath(QStringLiteral("good/cover_small_mine.png"))));
        QFile page(served.filePath(QStringLiteral("bad/index.html")));
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<!DOCTYPE html><html><body>It works!</body></html>\n");
        page.close();
        QFile whole(served.filePath(QStringLiteral("good/ListAlbum.plist")));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // The first half of a real catalogue: it opens like a property list but its closing tags
        // are cut off, so the content has to be parsed to be refused.
        const QByteArray bytes = whole.readAll();
        QFile truncated(served.filePath(QStringLiteral("bad/ListAlbum.plist")));
        QVERIFY(truncated.open(QIODevice::WriteOnly));
        truncated.write(bytes.left(bytes.size() / 2));
        truncated.close();
        QString error;
        // The added location redirects to itself, which serves the "redirect loop" row.
        QVERIFY2(
            m_nginx.start(m_served.path(), QStringLiteral("location /loop { return 302 /loop; }"), &error),
            qPrintable(error));
        // A file catalogue chosen beforehand, which every refusal leaves chosen.
        QVERIFY(QFile::copy(QStringLiteral(":/ListAlbum.plist"),
                            m_folder.filePath(QStringLiteral("before.plist"))));
        // The tests compare paths as text, so symbolic links in the temporary path are resolved
        // here. canonicalFilePath() is empty for a file that does not exist, hence the copy first.
        m_before = QFileInfo(m_folder.filePath(QStringLiteral("before.plist"))).canonicalFilePath();
        // Installed last, so messages from the set-up still reach the usual output.
        qInstallMessageHandler(keepLog);
    }

    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void refusedAddressesKeepNothing_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("reason");
        QTest::addRow("404") << "/nowhere/ListAlbum.plist"
                             << "the server answered 404 Not Found";
        QTest::addRow("a web page") << "/bad/index.html"
                                    << "a web page (text/html), not a property list";
        QTest::addRow("truncated property list") << "/bad/ListAlbum.plist"
                                                 << "the reply is not a property list";
        QTest::addRow("redirect loop") << "/loop"
                                       << "it redirects in a loop";
        // Not a path but a marker: the test turns it into an https address on the port of its
        // GarbageServer.
        QTest::addRow("not TLS") << "tls"
                                 << "the secure connection failed";
    }

    void refusedAddressesKeepNothing()
    {
        QFETCH(QString, address);
        QFETCH(QString, reason);
        // Each row starts from the file catalogue, whatever the row before it left behind.
        QCOMPARE(choose(m_before), QString());
        GarbageServer garbage;
        const QString url =
            address == QLatin1String("tls")
                ? QStringLiteral("https://127.0.0.1:%1/ListAlbum.plist").arg(garbage.serverPort())
                : m_nginx.url(address).toString();
        const QString refused = choose(url);
        // The start of the alert must name the address in full; the reason is looked for
        // separately, so the wording between the two is free to change.
        QVERIFY2(refused.startsWith(QStringLiteral("The catalogue at %1 cannot be used: ").arg(url)),
                 qPrintable(refused));
        QVERIFY2(refused.contains(reason), qPrintable(refused));
        QCOMPARE(CatalogueReader::catalogueFile(), m_before);
        QCOMPARE(CatalogueChoice::shared()->inUse(), m_before);
        QVERIFY(!QFileInfo::exists(CatalogueFetch::keptFolder(QUrl(url))));
        // No half-written download may stay behind either. Hidden files are listed too, because a
        // temporary file with a leading dot would be missed otherwise. A folder that does not
        // exist also gives an empty list.
        QVERIFY(QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                     QStringLiteral("/catalogues"))
                    .entryList(QDir::Files | QDir::Hidden)
                    .isEmpty());
        // The refused address must not have been stored: a new start has to end at the file again.
        newStart();
        QCOMPARE(CatalogueReader::catalogueFile(), m_before);
    }

    void addressIsKeptRefreshedAndReadOffline()
    {
        const QString url = m_nginx.url(QStringLiteral("/good/ListAlbum.plist")).toString();
        QCOMPARE(choose(url), QString());
        QCOMPARE(keptAddress(), url);
        QCOMPARE(CatalogueReader::catalogueFile(), CatalogueFetch::keptFile(QUrl(url)));
        QCOMPARE(titleRead(), QStringLiteral("First Title"));
        const QSettings validators(CatalogueFetch::keptFolder(QUrl(url)) + QStringLiteral("/validators.ini"),
                                   QSettings::IniFormat);
        // Without a kept etag the later refresh would have nothing to send for a "not modified"
        // answer.
        QVERIFY(!validators.value(QStringLiteral("etag")).toString().isEmpty());

        // Covers come from beside the catalogue and are kept beside its copy; one the server lacks is not.
        QSignalSpy covers(CatalogueChoice::shared(), &CatalogueChoice::coverArrived);
        CatalogueChoice::shared()->fetchCover(QStringLiteral("cover_large_mine.png"));
        CatalogueChoice::shared()->fetchCover(QStringLiteral("cover_small_mine.png"));
        // A name that climbs out of the catalogue's folder. It must not even be asked for, which
        // the access log shows below.
        CatalogueChoice::shared()->fetchCover(QStringLiteral("../escape.png"));
        QTRY_COMPARE_WITH_TIMEOUT(covers.size(), 1, fetchTimeoutMs);
        QCOMPARE(covers.at(0).at(0).toString(), QStringLiteral("cover_small_mine.png"));
        // The found cover can arrive before the 404 is logged, so this needs its own wait. Only
        // then do the checks for absent files and requests mean something.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_nginx.accessLog().contains(QStringLiteral("GET /good/cover_large_mine.png 404")),
            fetchTimeoutMs);
        const QString kept = CatalogueFetch::keptFolder(QUrl(url));
        QCOMPARE(QImage(kept + QStringLiteral("/cover_small_mine.png")).width(), 24);
        QVERIFY(!QFileInfo::exists(kept + QStringLiteral("/cover_large_mine.png")));
        QVERIFY(!m_nginx.accessLog().contains(QStringLiteral("escape")));

        // A refresh with nothing new costs a "not modified"; a changed catalogue replaces the copy.
        QSignalSpy refreshed(CatalogueChoice::shared(), &CatalogueChoice::catalogueRefreshed);
        newStart();
        CatalogueChoice::shared()->refresh();
        // Waits for the 304 before the file is rewritten; otherwise the first refresh might
        // already meet the changed catalogue.
        QTRY_VERIFY_WITH_TIMEOUT(
            m_nginx.accessLog().contains(QStringLiteral("GET /good/ListAlbum.plist 304")), fetchTimeoutMs);
        // nginx makes its etag from modification time and size. The new title is one character
        // longer, so the etag differs even if both files were written within the same second.
        QVERIFY(writeCatalogue(QStringLiteral("Second Title")));
        CatalogueChoice::shared()->refresh();
        QTRY_COMPARE_WITH_TIMEOUT(refreshed.size(), 1, fetchTimeoutMs);
        QCOMPARE(titleRead(), QStringLiteral("Second Title"));

        // The Online tab asks again only once the last check is 15 minutes old.
        newStart();
        CatalogueChoice::shared()->refreshIfDue();
        QVERIFY(!CatalogueChoice::shared()->isRefreshing());
        // The temporary QSettings writes its change out when it is destroyed at the end of the
        // statement, so the file is already aged for the next call. 16 minutes are 960 seconds,
        // just past the limit of 900.
        QSettings(CatalogueFetch::keptFolder(QUrl(url)) + QStringLiteral("/validators.ini"),
                  QSettings::IniFormat)
            .setValue(QStringLiteral("checked"), QDateTime::currentDateTimeUtc().addSecs(-16 * 60));
        CatalogueChoice::shared()->refreshIfDue();
        QVERIFY(CatalogueChoice::shared()->isRefreshing());
        // Lets this refresh finish before the server stops, so that the failure logged below
        // belongs to the later one.
        QTRY_VERIFY_WITH_TIMEOUT(!CatalogueChoice::shared()->isRefreshing(), fetchTimeoutMs);

        // With the server gone, the kept copy serves: no alert, the log says so.
        m_nginx.stop();
        newStart();
        QCOMPARE(CatalogueReader::catalogueFile(), CatalogueFetch::keptFile(QUrl(url)));
        // Cleared so that the match can only come from messages logged from here on.
        logged().clear();
        CatalogueChoice::shared()->refresh();
        QTRY_VERIFY_WITH_TIMEOUT(logged()
                                     .join(QLatin1Char('\n'))
                                     .contains(QStringLiteral("Catalogue %1 cannot be refreshed").arg(url)),
                                 fetchTimeoutMs);
        QCOMPARE(titleRead(), QStringLiteral("Second Title"));
        // Choosing the same address again is accepted without the server, because its copy is
        // kept.
        QCOMPARE(choose(url), QString());
        // Still the one signal from the changed catalogue: neither the unchanged nor the failed
        // refresh added another.
        QCOMPARE(refreshed.size(), 1);
        QString error;
        // The next test chooses an address on this server again.
        QVERIFY2(m_nginx.start(QString(), QString(), &error), qPrintable(error));
    }

    // Each catalogue keeps its own library: a book stored while one is chosen is in its library only, and
    // going back shows it as it was. The bundled catalogue keeps the data folder's own names.
    void eachCatalogueHasItsLibrary()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString url = m_nginx.url(QStringLiteral("/good/ListAlbum.plist")).toString();
        // A QVERIFY inside a lambda leaves only the lambda: a failure is recorded, but the test
        // goes on. The folder is asked for at each call, so the book goes to the catalogue chosen
        // at that moment.
        const auto storeBook = [](const QString &title) {
            LibraryStore store(CatalogueChoice::libraryFolder() + QStringLiteral("/Harkwell.sqlite"));
            QVERIFY(store.opened);
            QVERIFY(ModelDataCenter().insertLibsWithManagedObjectForTableLib(
                store, QStringLiteral("audiobook0"), title, QStringLiteral("A"), QString(), QString(),
                QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")));
        };
        const auto storedTitles = [] {
            LibraryStore store(CatalogueChoice::libraryFolder() + QStringLiteral("/Harkwell.sqlite"));
            QStringList titles;
            for (const Libs *row : ModelDataCenter().fetDataFromLibs(store))
                titles.append(row->namealbum());
            return titles;
        };
        // An empty choice stands for the bundled catalogue.
        QCOMPARE(choose(QString()), QString());
        QCOMPARE(CatalogueChoice::libraryFolder(), data);
        QCOMPARE(Common::getDocumentsDirectory(), data + QStringLiteral("/downloads"));
        storeBook(QStringLiteral("Bundled Book"));
        QCOMPARE(choose(m_before), QString());
        QCOMPARE(storedTitles(), QStringList());
        storeBook(QStringLiteral("File Book"));
        QVERIFY(Common::getDocumentsDirectory().startsWith(CatalogueChoice::libraryFolder()));
        QCOMPARE(choose(url), QString());
        QCOMPARE(storedTitles(), QStringList());
        const QStringList folders{CatalogueChoice::libraryFolderOf(QString()),
                                  CatalogueChoice::libraryFolderOf(m_before),
                                  CatalogueChoice::libraryFolderOf(url)};
        // The set drops duplicates, so it holds 3 entries only if no two catalogues share a
        // folder.
        QCOMPARE(QSet<QString>(folders.begin(), folders.end()).size(), 3);
        newStart();
        QCOMPARE(CatalogueChoice::libraryFolder(), CatalogueChoice::libraryFolderOf(url));
        QCOMPARE(choose(m_before), QString());
        QCOMPARE(storedTitles(), QStringList{QStringLiteral("File Book")});
        QCOMPARE(choose(QString()), QString());
        QCOMPARE(storedTitles(), QStringList{QStringLiteral("Bundled Book")});
    }

    // The first start with a library per catalogue hands the library found to the catalogue then in use.
    void existingLibraryStaysWithTheCatalogueInUse_data()
    {
        QTest::addColumn<bool>("fileInUse");
        QTest::addRow("bundled catalogue in use") << false;
        QTest::addRow("a file in use") << true;
    }

    void existingLibraryStaysWithTheCatalogueInUse()
    {
        QFETCH(bool, fileInUse);
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // Removes what the earlier tests and the previous row stored, so the one book counted
        // below is the one stored here.
        QDir(data).removeRecursively();
        {
            // The block ends the store before the new start, which in one row has to take this
            // file out of the data folder.
            LibraryStore store(data + QStringLiteral("/Harkwell.sqlite"));
            QVERIFY(store.opened);
            QVERIFY(ModelDataCenter().insertLibsWithManagedObjectForTableLib(
                store, QStringLiteral("audiobook0"), QStringLiteral("Old Book"), QStringLiteral("A"),
                QString(), QString(), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("1")));
        }
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        // Without this mark the next start counts as the first with a library per catalogue. The
        // address goes too, so that only the file setting decides which catalogue is in use.
        defaults.removeObjectForKey(QString::fromLatin1(SettingKeys::libraryPerCatalogue));
        defaults.removeObjectForKey(QString::fromLatin1(SettingKeys::catalogueAddress));
        if (fileInUse)
            defaults.setObject(m_before, QString::fromLatin1(SettingKeys::catalogueFile));
        else
            defaults.removeObjectForKey(QString::fromLatin1(SettingKeys::catalogueFile));
        // Written out now, because newStart() drops the defaults object.
        defaults.synchronize();
        // The first round hands the library over; the second must leave it where it is. The count
        // of 1 shows that the book was neither lost nor doubled.
        for (int start = 0; start < 2; ++start) {
            newStart();
            const QString owner = fileInUse ? m_before : QString();
            QCOMPARE(CatalogueChoice::libraryFolder(), CatalogueChoice::libraryFolderOf(owner));
            LibraryStore store(CatalogueChoice::libraryFolder() + QStringLiteral("/Harkwell.sqlite"));
            QCOMPARE(ModelDataCenter().fetDataFromLibs(store).size(), 1);
        }
        // With a file in use the library has moved away from the data folder; with the bundled
        // catalogue it stays in place.
        QCOMPARE(QFileInfo::exists(data + QStringLiteral("/Harkwell.sqlite")), !fileInUse);
    }

private:
    // Members are destroyed in reverse order, so the server declared last goes before the folder
    // it serves is removed.
    QTemporaryDir m_served;
    QTemporaryDir m_folder;
    QString m_before;
    NginxServer m_nginx;
};

QTEST_GUILESS_MAIN(TestCatalogueFetch)
#include "tst_cataloguefetch.moc"
