/*
 * Drives DownloadEngine against servers on loopback and checks what ends up on the disk, in the
 * library store, in the log and in the engine's signals. A fresh store, engine and download folder
 * are set up before each test and taken down after it. A test usually queues one or two entries,
 * attaches signal spies, announces the log message it expects, calls loadDownload and waits for
 * entryRecorded or failureAnnounced. A good entry passes through a completion notice before it is
 * recorded and leaves the list; a failed one stays in the list. Small local servers produce the
 * drops, floods and redirects.
 */
#include "LibraryStore.h"
#include "SampleContent.h"
#include "SampleServer.h"
#include "SecretService.h"
#include "StaticLighttpd.h"
#include "StaticNginx.h"
#include "app/Common.h"
#include "app/SettingKeys.h"
#include "catalogue/CatalogueReader.h"
#include "downloads/DownloadEngine.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/NetworkAccess.h"
#include "platform/net/NetworkQueue.h"
#include "platform/net/SignIn.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "platform/system/FileAttributes.h"
#include "store/Libs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"

#include <QDBusConnection>
#include <QDeadlineTimer>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QDirIterator>
#include <QNetworkAccessManager>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include "TestMain.h"
#include <QTimer>
#include <memory>
#include <sys/mount.h>
#include <unistd.h>

namespace {

// A file that cannot be opened gives an empty array, so a download that is missing fails a
// comparison with the served bytes instead of stopping the test here.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QVariantMap trackRecord(const QString &name, const QString &url)
{
    return {{"name", name}, {"time", "00:42"}, {"size", "1"}, {"url", url}, {"lyrics", ""}};
}

// The tracks go in as song0, song1 and so on. QVariantMap sorts its keys as text, song10 before
// song2, so a reader has to take the order from the numbers. The key is the same for every book
// made here, which the test of a stored key relies on.
QVariantMap bookRecord(const QString &name, const QString &folder, const QList<QVariantMap> &tracks)
{
    QVariantMap elements;
    for (int i = 0; i < tracks.size(); ++i)
        elements.insert(QStringLiteral("song%1").arg(i), tracks.at(i));
    return {{"key", "audiobook7"},
            {"name", name},
            {"author", "Test Author"},
            {"number", QString::number(tracks.size())},
            {"size", "12"},
            {"cover", "cover_lighthouse.png"},
            {"folderdown", folder},
            {"elements", elements}};
}

// A single track is an entry of its own with isFile set, its folder the shared files folder, and
// the track repeated as the one element song0.
QVariantMap fileEntry(const QVariantMap &track)
{
    return {
        {"authorAlbum", "Test Author"}, {"nameAlbum", "A Book"}, {"name", track.value("name")},
        {"url", track.value("url")},    {"size", "1"},           {"cover", "cover_lighthouse.png"},
        {"folderdown", "files"},        {"isFile", "1"},         {"elements", QVariantMap{{"song0", track}}}};
}

// Every message logged while it lives, passed on as well.
class LogCapture
{
public:
    // qInstallMessageHandler takes a plain function, so the lambda captures nothing and reaches
    // the lines through static members; for that reason only one capture may live at a time.
    // Passing messages on matters too: Qt Test's own handler has to see the messages that
    // ignoreMessage expects.
    LogCapture()
    {
        s_lines = &m_lines;
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
            s_lines->append(text);
            s_previous(type, context, text);
        });
        s_previous = m_previous;
    }
    ~LogCapture()
    {
        // The handler goes first: a message logged after s_lines is cleared would otherwise be
        // appended through a null pointer.
        qInstallMessageHandler(m_previous);
        s_lines = nullptr;
    }
    QString text() const { return m_lines.join(QLatin1Char('\n')); }

private:
    QStringList m_lines;
    QtMessageHandler m_previous;
    static inline QStringList *s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

// Passes connections on to a server; the first one is cut once dropAfter bytes of the response have passed.
class DroppingRelay : public QObject
{
public:
    DroppingRelay(quint16 target, qint64 dropAfter) : m_target(target), m_dropAfter(dropAfter)
    {
        // One newConnection signal can stand for several waiting connections, hence the loop. The
        // post-increment gives 0 for the first connection only, so that one is cut and a retry
        // gets through.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = m_server.nextPendingConnection())
                relay(client, m_connections++ == 0);
        });
    }
    // Port 0 lets the system choose a free port, so url is meaningful only after listen has
    // succeeded.
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }

private:
    // Joins one client to one upstream socket and copies bytes both ways. The upstream socket is a
    // child of the client and is deleted with it, once the client has disconnected.
    void relay(QTcpSocket *client, bool cut)
    {
        client->setParent(this);
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QHostAddress::LocalHost, m_target);
        // The lambda holds copies, so the running count is shared through a pointer to survive
        // from one readyRead to the next.
        auto passed = std::make_shared<qint64>(0);
        // A request that arrives before the upstream is connected is left in the client's buffer;
        // the connected handler below sends it on. Without that handler it would wait for a
        // further readyRead that need not come.
        connect(client, &QTcpSocket::readyRead, upstream, [client, upstream] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::connected, upstream, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QTcpSocket::readyRead, client, [=, this] {
            QByteArray bytes = upstream->readAll();
            // With m_dropAfter 1000, 900 bytes passed and 300 new ones, the first 100 are sent and
            // the rest dropped. The response head counts as well, so less body than m_dropAfter
            // gets through.
            if (cut && *passed + bytes.size() >= m_dropAfter) {
                client->write(bytes.left(m_dropAfter - *passed));
                client->flush();
                // disconnectFromHost sends what is still buffered before it closes, so the client
                // is given its m_dropAfter bytes first; aborting the upstream stops more from
                // arriving.
                client->disconnectFromHost();
                upstream->abort();
                return;
            }
            *passed += bytes.size();
            client->write(bytes);
        });
        connect(upstream, &QTcpSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(client, &QTcpSocket::disconnected, client, &QObject::deleteLater);
    }

    QTcpServer m_server;
    quint16 m_target;
    qint64 m_dropAfter;
    int m_connections = 0;
};

// A loopback server of the test's own for what the sample server cannot send: a body without a length that
// never ends, a body longer than its announced length (the excess with the end of the body, or a moment later)
// and a redirect to itself.
class HostileServer : public QObject
{
public:
    // Endless gives no length and goes on sending; AnnouncedOverCap names a length far above the
    // cap and sends just as eagerly; RedirectLoop points to /again.mp3, which is answered with the
    // same redirect.
    enum class Mode
    {
        Endless,
        AnnouncedOverCap,
        RedirectLoop
    };

    explicit HostileServer(Mode mode) : m_mode(mode)
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
        });
    }
    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    QString url(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
    }
    // Counts bytes handed to the socket, some of which may still be in buffers, so it can be above
    // what the client has read.
    qint64 bodyBytesSent() const { return m_sent; }

private:
    void answer(QTcpSocket *socket)
    {
        if (!socket->readAll().contains("\r\n\r\n"))
            return;
        switch (m_mode) {
        case Mode::RedirectLoop:
            socket->write("HTTP/1.1 302 Found\r\nLocation: /again.mp3\r\nContent-Length: 0\r\n\r\n");
            break;
        case Mode::Endless:
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nConnection: close\r\n\r\n");
            // Each time the socket has passed bytes on, a new chunk follows if less than 64 KiB is
            // still waiting. The flood thus keeps the pace of its reader and does not pile up in
            // memory.
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
                if (socket->bytesToWrite() < chunk.size())
                    send(socket);
            });
            send(socket);
            break;
        case Mode::AnnouncedOverCap:
            // Sent as if the length were honest: the cap must stop it before a byte is written.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 999999999999999999\r\n\r\n");
            connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] {
                if (socket->bytesToWrite() < chunk.size())
                    send(socket);
            });
            send(socket);
            break;
        }
    }
    void send(QTcpSocket *socket)
    {
        // Ends the refilling once the client has hung up; m_sent then stays at what was offered
        // until that moment, which the cap test compares with its limit.
        if (socket->state() != QAbstractSocket::ConnectedState)
            return;
        socket->write(chunk);
        m_sent += chunk.size();
    }

    const QByteArray chunk = QByteArray(64 * 1024, 'a');
    Mode m_mode;
    QTcpServer m_server;
    qint64 m_sent = 0;
};

} // namespace

// Expected log messages are announced with ignoreMessage before loadDownload, because Qt Test must
// know them before they are logged; one that does not come fails the test. Where the spies are
// made after queueing, their counts cover the download alone.
class TestDownloadEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode must be on before init runs, which deletes the app's data and cache folders.
        // The sample server is started once and shared by the tests.
        QStandardPaths::setTestModeEnabled(true);
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
    }

    void init()
    {
        // The settings file is removed before the shared object is reset, so that the next object
        // does not start from an earlier test's values.
        QFile::remove(UserDefaults::standardUserDefaults().persistentFilePath());
        UserDefaults::resetStandardUserDefaults();
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
        m_outside = std::make_unique<QTemporaryDir>();
        QVERIFY(m_outside->isValid());
        // The store has a folder to itself, which lets the sign-in test search its files for a
        // password.
        m_storeDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_storeDir->isValid());
        m_store = std::make_unique<LibraryStore>(m_storeDir->filePath(QStringLiteral("Harkwell.sqlite")));
        QVERIFY(m_store->opened);
        m_center = std::make_unique<ModelDataCenter>(context());
        m_engine = std::make_unique<DownloadEngine>();
        m_engine->setManagedObjectContext(context());
        m_root = Common::getDocumentsDirectory();
    }

    // Taken down in the reverse order of init: the engine and the data centre work on the context
    // that the store holds, so the store goes last.
    void cleanup()
    {
        m_engine.reset();
        m_center.reset();
        m_store.reset();
        // Done here and not in the test, because cleanup runs after a failed check too. A mount
        // left behind would keep the next init from removing the folder; MNT_DETACH lets go even
        // if a file in it is still open.
        if (!m_mounted.isEmpty())
            ::umount2(QFile::encodeName(m_mounted).constData(), MNT_DETACH);
        m_mounted.clear();
        // Objects handed to deleteLater are destroyed now, not during the next test's event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void bookThenTrackAreFetchedRecordedAndLeaveTheList()
    {
        const QList<QVariantMap> tracks = {trackRecord("one", url("chapter_01.mp3")),
                                           trackRecord("two", url("chapter_02.mp3")),
                                           trackRecord("three", url("chapter_03.mp3"))};
        m_engine->queueDownload(bookRecord("Three Tracks", "three_tracks", tracks));
        m_engine->queueDownload(fileEntry(trackRecord("Single", url("chapter_04.mp3?token=abc"))));
        // The spies are attached after queueing, so counts sees only the way down from 2: first 1,
        // then 0.
        QSignalSpy progress(m_engine.get(), &DownloadEngine::progressChanged);
        QSignalSpy completed(m_engine.get(), &DownloadEngine::entryCompleted);
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QSignalSpy running(m_engine.get(), &DownloadEngine::downloadingChanged);
        QSignalSpy counts(m_engine.get(), &DownloadEngine::queuedCountChanged);

        m_engine->loadDownload();
        QVERIFY(m_engine->isListAttached());
        QVERIFY(m_engine->isCancelEnabled());
        QVERIFY(m_engine->isDownloading());
        QTRY_COMPARE_WITH_TIMEOUT(completed.size(), 1, 10000);
        // The book's progress went one track at a time; the notice shows before anything is recorded.
        QList<double> steps;
        for (const QList<QVariant> &signal : std::as_const(progress))
            steps.append(signal.first().toDouble());
        // Three tracks give steps of a third. Only the first three values are compared, since more
        // signals may have come by then.
        QCOMPARE(steps.mid(0, 3), (QList<double>{1.0 / 3, 2.0 / 3, 1.0}));
        // No events are processed between the wait above and these checks, so the notice is still
        // up and the recording step cannot run in between.
        QVERIFY(m_engine->isCompletionNoticeVisible());
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(m_center->fetDataFromLibs().size(), 0);

        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 2, 10000);
        QCOMPARE(failures.size(), 0);
        QCOMPARE(recorded.at(0).first().toMap().value("name").toString(), QStringLiteral("Three Tracks"));
        const QList<LibsDetail *> rows =
            m_center->fetchedPlaylistWithName(QStringLiteral("Three Tracks"), context());
        QCOMPARE(rows.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QString file = QStringLiteral("chapter_0%1.mp3").arg(i + 1);
            QCOMPARE(rows.at(i)->pathfile(), m_root + "/three_tracks/" + file);
            QCOMPARE(contentOf(rows.at(i)->pathfile()), served(file));
        }
        QVERIFY(FileAttributes::isExcludedFromBackup(m_root + "/three_tracks"));
        // The query is not part of the name.
        const QList<Libs *> files = m_center->fetDataFromLibsByFile();
        QCOMPARE(files.size(), 1);
        QCOMPARE(files.first()->key(), QStringLiteral("chapter_04.mp3"));
        QCOMPARE(files.first()->path(), m_root + "/files/chapter_04.mp3");
        QCOMPARE(contentOf(files.first()->path()), served("chapter_04.mp3"));
        QCOMPARE(m_engine->listDownload().size(), 0);
        QVERIFY(!m_engine->isDownloading());
        QCOMPARE(m_engine->queuedCount(), std::optional<int>(0));
        QVERIFY(!m_engine->isCancelEnabled());
        QVERIFY(!m_engine->isListAttached());
        // Running from the first entry's start to the last one's recording; the count dropped once per entry.
        QCOMPARE(running.size(), 2);
        QCOMPARE(running.at(0).first().toBool(), true);
        QCOMPARE(running.at(1).first().toBool(), false);
        QCOMPARE(countsOf(counts), (QList<std::optional<int>>{1, 0}));
    }

    // Queuing appends at the end and raises the count, an absent count counting as 0; nothing starts.
    void queuingAppendsAndCountsWithoutStarting_data()
    {
        QTest::addColumn<std::optional<int>>("before");
        QTest::addRow("no count yet") << std::optional<int>();
        QTest::addRow("count at zero") << std::optional<int>(0);
        QTest::addRow("count left at three") << std::optional<int>(3);
    }

    void queuingAppendsAndCountsWithoutStarting()
    {
        QFETCH(std::optional<int>, before);
        // The count is kept apart from the list: here the list is empty while the count may be 3,
        // and two entries then make it 4 and 5.
        m_engine->setQueuedCount(before);
        QSignalSpy queued(m_engine.get(), &DownloadEngine::entryQueued);
        QSignalSpy counts(m_engine.get(), &DownloadEngine::queuedCountChanged);
        QSignalSpy running(m_engine.get(), &DownloadEngine::downloadingChanged);
        const QVariantMap book = bookRecord("First", "first", {trackRecord("one", url("chapter_01.mp3"))});
        const QVariantMap file = fileEntry(trackRecord("Second", url("chapter_02.mp3")));
        m_engine->queueDownload(book);
        m_engine->queueDownload(file);

        QCOMPARE(m_engine->listDownload(), (QVariantList{book, file}));
        const int start = before.value_or(0);
        QCOMPARE(m_engine->queuedCount(), std::optional<int>(start + 2));
        QCOMPARE(countsOf(counts), (QList<std::optional<int>>{start + 1, start + 2}));
        QCOMPARE(queued.size(), 2);
        QCOMPARE(queued.at(0).first().toMap(), book);
        QCOMPARE(queued.at(1).first().toMap(), file);
        QVERIFY(!m_engine->isDownloading());
        QCOMPARE(running.size(), 0);
        QVERIFY(!m_engine->networkQueue());
    }

    // A cancel empties the list, stops the running flag, leaves no count and records nothing, whether the
    // head entry was still arriving or waiting behind its completion notice.
    void cancelEmptiesTheQueueAndRecordsNothing_data()
    {
        QTest::addColumn<bool>("duringNotice");
        QTest::addRow("while fetching") << false;
        QTest::addRow("while the notice shows") << true;
    }

    void cancelEmptiesTheQueueAndRecordsNothing()
    {
        QFETCH(bool, duringNotice);
        // stallAfter makes the sample server stop after 500 bytes, so neither transfer can finish
        // before the cancel comes.
        const QList<QVariantMap> stalled = {trackRecord("one", url("chapter_05.mp3?stallAfter=500")),
                                            trackRecord("two", url("chapter_06.mp3?stallAfter=500"))};
        m_engine->queueDownload(duringNotice ? fileEntry(trackRecord("one", url("chapter_01.mp3")))
                                             : bookRecord("Stalled", "stalled", stalled));
        m_engine->queueDownload(
            bookRecord("Waiting", "waiting", {trackRecord("two", url("chapter_02.mp3"))}));
        m_engine->loadDownload();
        QVERIFY(m_engine->isDownloading());
        // The notice case has to let the track arrive first; the other is checked at once, since
        // both transfers are open as soon as loadDownload returns.
        if (duringNotice)
            QTRY_VERIFY_WITH_TIMEOUT(m_engine->isCompletionPending(), 10000);
        else
            QCOMPARE(m_engine->networkQueue()->transferringCount(), 2);
        QSignalSpy running(m_engine.get(), &DownloadEngine::downloadingChanged);
        QSignalSpy counts(m_engine.get(), &DownloadEngine::queuedCountChanged);
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);

        m_engine->cancelAllDownloads();
        QVERIFY(m_engine->listDownload().isEmpty());
        QVERIFY(!m_engine->isDownloading());
        QCOMPARE(running.size(), 1);
        // No count at all, not 0: the count is cleared, and the next queued entry starts again at
        // 1.
        QCOMPARE(m_engine->queuedCount(), std::nullopt);
        QCOMPARE(countsOf(counts), (QList<std::optional<int>>{std::nullopt}));
        QVERIFY(!m_engine->isCancelEnabled());
        // The recording step due once the notice goes will not come.
        QVERIFY(!m_engine->isCompletionPending());
        QVERIFY(!m_engine->networkQueue() || m_engine->networkQueue()->requestsCount() == 0);
        QCOMPARE(QDir(m_root + "/stalled").entryList(QDir::Files), QStringList());
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(m_center->fetDataFromLibs().size() + m_center->fetDataFromLibsByFile().size(), 0);
    }

    // Without a store context the files arrive but the entry cannot be recorded: a failure like any other.
    void entryWithoutAStoreIsAFailure()
    {
        // m_center keeps the context it was made with, so it can still be asked at the end whether
        // a row was written.
        m_engine->setManagedObjectContext(nullptr);
        m_engine->queueDownload(fileEntry(trackRecord("Lonely", url("chapter_01.mp3"))));
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        QTest::ignoreMessage(QtWarningMsg,
                             "Download failed: the library cannot record \"Lonely\": no library store");
        m_engine->loadDownload();
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(m_engine->listDownload().size(), 1);
        // The failed entry keeps its place, and with it the running flag and the count of 1; the
        // fetched file is kept as well.
        QVERIFY(m_engine->isDownloading());
        QCOMPARE(m_engine->queuedCount(), std::optional<int>(1));
        QCOMPARE(contentOf(m_root + "/files/chapter_01.mp3"), served("chapter_01.mp3"));
        QCOMPARE(m_center->fetDataFromLibsByFile().size(), 0);
    }

    // A link below the download root would have the download write, or mark, whatever it points at.
    void symbolicLinksBelowTheRootAreRefused_data()
    {
        QTest::addColumn<QString>("linkAt"); // relative to the download root
        QTest::addColumn<QString>("linkTo"); // relative to a folder outside the root
        QTest::addColumn<bool>("single");
        QTest::addRow("book folder to a folder outside") << "linked"
                                                         << "elsewhere" << false;
        // A check for mere existence follows the link and reports a dangling one as missing, so
        // the link itself has to be looked at.
        QTest::addRow("book folder dangling") << "linked"
                                              << "missing" << false;
        QTest::addRow("files folder to a folder outside") << "files"
                                                          << "elsewhere" << true;
        QTest::addRow("destination to a file outside") << "linked/chapter_01.mp3"
                                                       << "victim.mp3" << false;
        QTest::addRow("destination dangling") << "files/chapter_01.mp3"
                                              << "missing.mp3" << true;
    }

    void symbolicLinksBelowTheRootAreRefused()
    {
        QFETCH(QString, linkAt);
        QFETCH(QString, linkTo);
        QFETCH(bool, single);
        const QString outside = m_outside->path();
        QVERIFY(QDir().mkpath(outside + "/elsewhere"));
        QVERIFY(writeFile(outside + "/victim.mp3", "precious"));
        const QString link = m_root + "/" + linkAt;
        // Makes the link's parent: the root itself for linked, but a real folder named linked for
        // linked/chapter_01.mp3, so that there only the file is a link.
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
        QVERIFY(QFile::link(outside + "/" + linkTo, link));

        const QList<QVariantMap> tracks = {trackRecord("one", url("chapter_01.mp3")),
                                           trackRecord("two", url("chapter_02.mp3"))};
        m_engine->queueDownload(single ? fileEntry(tracks.first()) : bookRecord("Linked", "linked", tracks));
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("^Download failed: Refused symbolic link ") +
                                                QRegularExpression::escape(link) + "$"));
        m_engine->loadDownload();
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 20000);
        QCOMPARE(failures.first().first().toString(), QStringLiteral("Refused symbolic link ") + link);

        // Nothing went through the link, nothing was marked there, nothing was recorded.
        QTRY_VERIFY_WITH_TIMEOUT(!m_engine->networkQueue() || m_engine->networkQueue()->requestsCount() == 0,
                                 20000);
        // Hidden entries are listed too, since partial files have names that begin with a dot.
        QCOMPARE(
            QDir(outside + "/elsewhere").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList());
        QVERIFY(!FileAttributes::isExcludedFromBackup(outside + "/elsewhere"));
        QCOMPARE(contentOf(outside + "/victim.mp3"), QByteArray("precious"));
        QVERIFY(!QFileInfo::exists(outside + "/missing") && !QFileInfo::exists(outside + "/missing.mp3"));
        QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{"elsewhere", "victim.mp3"}));
        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(m_center->fetDataFromLibs().size() + m_center->fetDataFromLibsByFile().size(), 0);
        QCOMPARE(m_engine->listDownload().size(), 1);
    }

    // A name whose URL hides a path in its query, or decodes to one, cannot leave the book's folder.
    void namesComeFromThePathAlone_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("savedAs");
        // Cutting at the last slash of the whole text would give .bashrc here and .profile in the
        // next row.
        QTest::addRow("slash in the query") << "chapter_01.mp3?x=/.bashrc"
                                            << "chapter_01.mp3";
        QTest::addRow("fragment") << "chapter_02.mp3#/../../.profile"
                                  << "chapter_02.mp3";
        // %2F decodes to a slash, which makes the last piece ../../chapter_03.mp3. An empty
        // savedAs marks the rows that have to fail.
        QTest::addRow("escaped slash beside a query") << "..%2F..%2Fchapter_03.mp3?x=1"
                                                      << "";
        QTest::addRow("dot dot beside a query") << "..?x=1"
                                                << "";
    }

    void namesComeFromThePathAlone()
    {
        QFETCH(QString, file);
        QFETCH(QString, savedAs);
        m_engine->queueDownload(bookRecord("Names", "names", {trackRecord("one", url(file))}));
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        if (savedAs.isEmpty())
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("^Download failed: unusable folder or file name"));
        m_engine->loadDownload();
        if (savedAs.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 20000);
            QCOMPARE(QDir(m_root).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList{"CACHEDIR.TAG"});
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 1, 10000);
        QCOMPARE(QDir(m_root + "/names").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{savedAs});
        QCOMPARE(contentOf(m_root + "/names/" + savedAs), served(savedAs));
        const QList<LibsDetail *> rows =
            m_center->fetchedPlaylistWithName(QStringLiteral("Names"), context());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first()->namefile(), savedAs);
    }

    // A server that asks for a password: the credentials in the track's URL sign in, and no message shows them.
    void credentialsInTheUrlSignIn_data()
    {
        QTest::addColumn<QString>("userInfo");
        QTest::addColumn<bool>("succeeds");
        QTest::addRow("right password") << "ann:s3cret@" << true;
        QTest::addRow("wrong password") << "ann:wr0ng@" << false;
        QTest::addRow("none") << "" << false;
    }

    void credentialsInTheUrlSignIn()
    {
        QFETCH(QString, userInfo);
        QFETCH(bool, succeeds);
        if (StaticNginx::binary().isEmpty())
            QSKIP("nginx is not installed (scripts/install-deps installs it)");
        StaticNginx nginx;
        QVERIFY(nginx.start("ann", "s3cret"));
        const QByteArray content = served(QStringLiteral("chapter_01.mp3"));
        QVERIFY(writeFile(nginx.root() + "/track.mp3", content));
        // This local hides the member function url for the rest of the test. The part before the @
        // is user and password, or empty.
        const QString url = "http://" + userInfo + QStringLiteral("127.0.0.1:%1/track.mp3").arg(nginx.port());
        m_engine->queueDownload(fileEntry(trackRecord("Track", url)));
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        if (!succeeds)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download failed: HTTP status 401 from http://127"));
        m_engine->loadDownload();
        if (!succeeds) {
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 20000);
            QVERIFY2(!failures.first().first().toString().contains(QLatin1String("wr0ng")),
                     qPrintable(failures.first().first().toString()));
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 1, 20000);
        QCOMPARE(contentOf(m_root + "/files/track.mp3"), content);
    }

    // A server that asks for a password (Basic from nginx, Digest from lighttpd): the user is asked once for the
    // server, however many of its tracks are refused; a refused answer asks again, and the second refusal (or a
    // cancel) is the failure. Remembered credentials come from the secret store at the next start, without a
    // question; the password is in no log, no setting and not in the library store.
    void signInAsksOncePerServer_data()
    {
        QTest::addColumn<bool>("digest");
        // Passwords in the order they are given to the questions; a null string cancels. The
        // number of entries is also the number of questions expected.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("succeeds");
        QTest::addRow("right password, remembered") << false << QStringList{"s3cret"} << true << true;
        QTest::addRow("right password, not remembered") << false << QStringList{"s3cret"} << false << true;
        QTest::addRow("wrong, then right") << false << QStringList{"wr0ng", "s3cret"} << false << true;
        QTest::addRow("wrong twice") << false << QStringList{"wr0ng", "wr0ng"} << true << false;
        QTest::addRow("cancelled") << false << QStringList{QString()} << false << false;
        QTest::addRow("digest: right password, remembered") << true << QStringList{"s3cret"} << true << true;
        QTest::addRow("digest: wrong, then right") << true << QStringList{"wr0ng", "s3cret"} << false << true;
        QTest::addRow("digest: wrong twice") << true << QStringList{"wr0ng", "wr0ng"} << true << false;
    }

    void signInAsksOncePerServer()
    {
        QFETCH(bool, digest);
        QFETCH(QStringList, answers);
        QFETCH(bool, remember);
        QFETCH(bool, succeeds);
        if ((digest ? StaticLighttpd::binary() : StaticNginx::binary()).isEmpty() || SecretService::binary().isEmpty())
            QSKIP("lighttpd, nginx or gnome-keyring is not installed (scripts/install-deps installs them)");
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no session bus (scripts/test-services starts one)");
        // One daemon for the whole run: the secret store's client keeps its session with the first one.
        if (!m_secrets)
            m_secrets = std::make_unique<SecretService>();
        QVERIFY(m_secrets->start());
        // nginx asks with Basic, lighttpd with Digest, for its books/ folder only.
        StaticNginx nginx;
        StaticLighttpd lighttpd;
        QVERIFY(digest ? lighttpd.start("ann", "s3cret") : nginx.start("ann", "s3cret"));
        const quint16 port = digest ? lighttpd.port() : nginx.port();
        const QString folder = digest ? QStringLiteral("/books") : QString();
        const auto urlOf = [&](const QString &name) { return digest ? lighttpd.url(folder + name) : nginx.url(name); };
        // The files must lie where the password applies: at the root for nginx, in books/ for
        // lighttpd. urlOf has to name the same place.
        const QString root = (digest ? lighttpd.root() : nginx.root()) + folder;
        const QList<QVariantMap> tracks = {trackRecord("one", urlOf("/one.mp3")),
                                           trackRecord("two", urlOf("/two.mp3"))};
        QVERIFY(writeFile(root + "/one.mp3", served(QStringLiteral("chapter_01.mp3"))));
        QVERIFY(writeFile(root + "/two.mp3", served(QStringLiteral("chapter_02.mp3"))));
        // A fresh start of the network stack: no credentials cached from an earlier case.
        NetworkAccess::manager()->clearAccessCache();

        LogCapture log;
        QList<SignIn::Question> questions;
        auto signIn = std::make_unique<SignIn>();
        signIn->setPrompt([&](const SignIn::Question &question, SignIn::Answer answer) {
            questions.append(question);
            // Past the end of the list, value gives a null string, which cancels; a question too
            // many then shows up as a wrong count, not as a crash.
            const QString password = answers.value(questions.size() - 1);
            // The answer comes from the event loop, after the prompt has returned, as it does when
            // a person types it. The values are copied because the prompt's locals are gone by
            // then.
            QTimer::singleShot(0, [answer, password, remember] {
                if (password.isNull())
                    answer(std::nullopt, false);
                else
                    answer(SignIn::Credentials{QStringLiteral("ann"), password}, remember);
            });
        });
        SignIn::setShared(signIn.get());
        QSignalSpy stored(signIn.get(), &SignIn::secretStoreUpdated);
        m_engine->queueDownload(bookRecord("Signed", "signed", tracks));
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        if (!succeeds)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download failed: HTTP status 401 from http://127"));
        m_engine->loadDownload();
        if (succeeds) {
            QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 1, 30000);
            QCOMPARE(contentOf(m_root + "/signed/two.mp3"), served(QStringLiteral("chapter_02.mp3")));
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 30000);
            QVERIFY(!failures.first().first().toString().contains(QLatin1String("wr0ng")));
            QCOMPARE(recorded.size(), 0);
        }
        // Two tracks are refused at the same server, yet the number of questions is the number of
        // answers and not twice that.
        QCOMPARE(questions.size(), answers.size());
        QCOMPARE(questions.first().server, QStringLiteral("http://127.0.0.1:%1").arg(port));
        QCOMPARE(questions.first().realm, QStringLiteral("books"));
        QCOMPARE(questions.first().refusedBefore, false);
        if (answers.size() > 1)
            QCOMPARE(questions.at(1).refusedBefore, true);
        // The secret store reports back in its own time. The next start reads from it, so the
        // report is waited for.
        if (remember)
            QTRY_VERIFY_WITH_TIMEOUT(!stored.isEmpty(), 20000);
        QVERIFY(stored.isEmpty() || stored.last().at(1).toBool());

        // The next start: a new sign-in service and network stack, the same server.
        signIn = std::make_unique<SignIn>();
        questions.clear();
        // This prompt cancels whatever is asked, so the download can succeed only with credentials
        // that come from the secret store.
        signIn->setPrompt([&](const SignIn::Question &question, SignIn::Answer answer) {
            questions.append(question);
            QTimer::singleShot(0, [answer] { answer(std::nullopt, false); });
        });
        SignIn::setShared(signIn.get());
        NetworkAccess::manager()->clearAccessCache();
        // Credentials the server refused are not kept, even when remembering was asked for.
        const bool remembered = remember && succeeds;
        m_engine->queueDownload(fileEntry(trackRecord("Again", urlOf("/one.mp3"))));
        if (!remembered)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download failed: HTTP status 401 from http://127"));
        m_engine->loadDownload();
        // The spies count both starts. After wrong answers there is one failure already, so 2 is
        // waited for; after a right answer that was not remembered, 1.
        if (remembered)
            QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 2, 30000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), succeeds ? 1 : 2, 30000);
        QCOMPARE(questions.size(), remembered ? 0 : 1);
        // signIn is a local object and must not stay shared once the test returns.
        SignIn::setShared(nullptr);

        QVERIFY2(!log.text().contains(QLatin1String("s3cret")) && !log.text().contains(QLatin1String("wr0ng")),
                 qPrintable(log.text()));
        // Writes pending settings out, so that the file searched next is up to date.
        UserDefaults::standardUserDefaults().synchronize();
        QVERIFY(!contentOf(UserDefaults::standardUserDefaults().persistentFilePath()).contains("s3cret"));
        QDirIterator storeFiles(m_storeDir->path(), QDir::Files);
        while (storeFiles.hasNext()) {
            const QByteArray bytes = contentOf(storeFiles.next());
            QVERIFY2(!bytes.contains("s3cret") && !bytes.contains("wr0ng"), qPrintable(storeFiles.filePath()));
        }
    }

    // A track whose connection drops half way: with "Resume Interrupted Downloads" on, the rest is asked for
    // with a range and the file lands whole; off, the drop is the failure, as always.
    void droppedTransferResumesWhenSwitchedOn_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::addRow("on") << true;
        QTest::addRow("off") << false;
    }

    void droppedTransferResumesWhenSwitchedOn()
    {
        QFETCH(bool, resume);
        if (StaticNginx::binary().isEmpty())
            QSKIP("nginx is not installed (scripts/install-deps installs it)");
        StaticNginx nginx;
        QVERIFY(nginx.start());
        const QByteArray content = served(QStringLiteral("chapter_01.mp3"));
        QVERIFY(writeFile(nginx.root() + "/track.mp3", content));
        // Half the content size, with the response head counted in, so the cut falls a little
        // before the middle of the body.
        DroppingRelay relay(nginx.port(), content.size() / 2);
        QVERIFY(relay.listen());
        if (resume)
            UserDefaults::standardUserDefaults().setObject(QLatin1String(SettingKeys::yes),
                                                           QLatin1String(SettingKeys::resumeInterruptedDownloads));
        m_engine->queueDownload(fileEntry(trackRecord("Track", relay.url("/track.mp3"))));
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        if (resume)
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^Download of .*/track.mp3 interrupted after \\d+ bytes; "
                                                               "attempt 1 of 5 in 1 s$"));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download failed: "));
        m_engine->loadDownload();
        if (!resume) {
            QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 20000);
            QCOMPARE(recorded.size(), 0);
            // One request in the server's log: with the switch off nothing is asked for again.
            // Hidden files are listed next, so a partial file left behind would be found.
            QCOMPARE(nginx.accessLog().size(), 1);
            QCOMPARE(QDir(m_root + "/files").entryList(QDir::Files | QDir::Hidden), QStringList());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 1, 20000);
        QCOMPARE(failures.size(), 0);
        QCOMPARE(contentOf(m_root + "/files/track.mp3"), content);
        const QStringList log = nginx.accessLog();
        QCOMPARE(log.size(), 2);
        // The log shows request, status and Range header. The first request has no range and gets
        // 200; the second asks for everything from a byte number on and gets 206, partial content.
        QVERIFY2(log.at(0).startsWith("GET /track.mp3 HTTP/1.1 200 \"-\""), qPrintable(log.at(0)));
        QVERIFY2(QRegularExpression("^GET /track.mp3 HTTP/1.1 206 \"bytes=\\d+-\"$").match(log.at(1)).hasMatch(),
                 qPrintable(log.at(1)));
    }

    // A book's row moves with the bytes of its tracks in flight, between the steps of whole tracks; the
    // progress that signals completion still counts whole tracks.
    void bookRowMovesWithTheBytesInFlight_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<double>("wholeTracks");
        QTest::addRow("one-track book") << QStringList{"chapter_01.mp3?stallAfter=20000"} << 0.0;
        QTest::addRow("second of two tracks") << QStringList{"chapter_02.mp3", "chapter_01.mp3?stallAfter=20000"}
                                              << 0.5;
    }

    void bookRowMovesWithTheBytesInFlight()
    {
        QFETCH(QStringList, files);
        QFETCH(double, wholeTracks);
        QList<QVariantMap> tracks;
        for (const QString &file : files)
            tracks.append(trackRecord(file, url(file)));
        m_engine->queueDownload(bookRecord("Long Book", "long_book", tracks));
        m_engine->loadDownload();
        // The share of one track divided by the number of tracks. Were the file 100000 bytes long,
        // two tracks would give 20000 / 100000 / 2 = 0.1, and the row would stand at 0.5 + 0.1 =
        // 0.6.
        const double inFlight = 20000.0 / served(QStringLiteral("chapter_01.mp3")).size() / files.size();
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(m_engine->rowProgress() - (wholeTracks + inFlight)) < 0.01, 20000);
        // A track that has arrived whole counts as whole only once it is on the disk, a moment later; its bytes
        // count in the row the while.
        QTRY_COMPARE_WITH_TIMEOUT(m_engine->progressValue(), wholeTracks, 20000);
        QVERIFY(qAbs(m_engine->rowProgress() - (wholeTracks + inFlight)) < 0.01);
        QCOMPARE(m_engine->rowDowloading(), 0);
        // The stalled track would not finish by itself; the cancel ends it and puts the row back
        // to 0.
        m_engine->cancelAllDownloads();
        QCOMPARE(m_engine->rowProgress(), 0.0);
    }

    // What a killed process left in the download folders goes at the next start once it is a day old; the
    // files of a download under way, finished tracks and links are left alone.
    void staleTemporaryFilesAreRemovedAtStart()
    {
        QVERIFY(QDir().mkpath(m_root + "/book/inner"));
        // One minute past the limit, so the age is on the far side of it without depending on the
        // exact second.
        const QDateTime old = QDateTime::currentDateTime().addSecs(-DownloadEngine::staleTemporaryFileSeconds - 60);
        // The partial files have the form .name.part-suffix and lie at three depths: in a book's
        // folder, in one below it and in the root.
        const QStringList stale{m_root + "/book/.01.mp3.part-k3x9", m_root + "/book/inner/.02.mp3.part-zz1",
                                m_root + "/.loose.mp3.part-a"};
        // One file per condition: the first has the right name but is new, the second is old but
        // has a finished track's name. Both name and age have to fit before a file is removed.
        const QStringList kept{m_root + "/book/.03.mp3.part-fresh", m_root + "/book/04.mp3"};
        for (const QString &path : stale + kept) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("partial");
            // The content is flushed before the time is set, as a later write would make the file
            // new again.
            QVERIFY(file.flush());
            if (!path.contains("fresh"))
                QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // Old and named like a partial file, but reachable from the root only through the link
        // linked: it would disappear if the search followed links.
        const QString victim = m_outside->filePath(QStringLiteral(".05.mp3.part-v"));
        {
            QFile file(victim);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.setFileTime(old, QFileDevice::FileModificationTime));
        }
        QVERIFY(QFile::link(m_outside->path(), m_root + "/linked"));
        for (const QString &path : stale)
            QTest::ignoreMessage(QtInfoMsg, qPrintable("Removed a stale partial download: " + path));
        m_engine->removeStaleTemporaryFiles();
        for (const QString &path : stale)
            QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
        for (const QString &path : kept + QStringList{victim})
            QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    }

    // A server that sends more than it should is stopped, and nothing of its body is kept.
    void oversizedBodiesFail_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("reason");
        // Without a length the engine can only count what arrives, so it gives up past 1048576
        // bytes; with one it can refuse before reading the body.
        QTest::addRow("no length, never ends")
            << int(HostileServer::Mode::Endless) << "More than 1048576 bytes without an announced length";
        QTest::addRow("announced length over the cap")
            << int(HostileServer::Mode::AnnouncedOverCap)
            << "An announced 999999999999999999 bytes, more than the 1048576 allowed, from http://127.0.0.1:";
    }

    void oversizedBodiesFail()
    {
        QFETCH(int, mode);
        QFETCH(QString, reason);
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("1048576"),
                                                       QLatin1String(SettingKeys::maximumDownloadBytes));
        HostileServer server{HostileServer::Mode(mode)};
        QVERIFY(server.listen());
        m_engine->queueDownload(fileEntry(trackRecord("big", server.url("/big.mp3"))));
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Download failed: " + QRegularExpression::escape(reason)));
        m_engine->loadDownload();
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
        // Only the beginning is compared, because the message about an announced length goes on
        // with a port that differs from run to run.
        QVERIFY2(failures.first().first().toString().startsWith(reason),
                 qPrintable(failures.first().first().toString()));
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(QDir(m_root + "/files").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
        // Stopped near the cap, not read on without end.
        QVERIFY2(server.bodyBytesSent() < 64 << 20, qPrintable(QString::number(server.bodyBytesSent())));
    }

    // The library cannot save: the download fails as any other, the library holds no part of the entry, and
    // nothing is left pending for a later save to write; the files stay on disk.
    void entryTheLibraryCannotSaveIsAFailure_data()
    {
        QTest::addColumn<bool>("single");
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("reason");
        QTest::addRow("book, disk full") << false << false << "full";
        QTest::addRow("single track, disk full") << true << false << "full";
        QTest::addRow("book, read-only store") << false << true << "readonly";
    }

    void entryTheLibraryCannotSaveIsAFailure()
    {
        QFETCH(bool, single);
        QFETCH(bool, readOnly);
        QFETCH(QString, reason);
        ManagedObjectContext *context = m_store->context.get();
        // An ordinary save first, so the store has been written once before its size is read as
        // the limit.
        QVERIFY(m_center->insertPlayListWithManagedObjectForTableLib(context, "before", "", "0"));
        QSqlDatabase db = QSqlDatabase::database(context->persistentStoreCoordinator()->connectionName());
        QSqlQuery query(db);
        QVERIFY(query.exec("PRAGMA page_count") && query.next());
        const int pages = query.value(0).toInt();
        // The store file may not grow, so every write that needs a page fails as on a full disk; or it takes
        // no write at all.
        QVERIFY(query.exec(readOnly ? QStringLiteral("PRAGMA query_only = 1")
                                    : QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));

        QList<QVariantMap> tracks;
        // Names of 6000 characters make even a single track need more room than the existing pages
        // have left. The file number is padded to two digits: 1 gives chapter_01.mp3 and 12 gives
        // chapter_12.mp3.
        for (int i = 1; i <= 12; ++i)
            tracks.append(trackRecord(QString(6000, QChar('a' + i)),
                                      url(QStringLiteral("chapter_%1.mp3").arg(i, 2, 10, QChar('0')))));
        m_engine->queueDownload(single ? fileEntry(tracks.first()) : bookRecord("Full", "full", tracks));
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        // The end of the pattern is taken from SQLite's own error text, which speaks of a full
        // disk or of a readonly database.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Download failed: the library cannot record .*" + reason));
        m_engine->loadDownload();
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 15000);
        QCOMPARE(recorded.size(), 0);
        QCOMPARE(m_engine->listDownload().size(), 1);
        QVERIFY(m_engine->isDownloading());
        // The rows made for the entry have been taken back from the context; left pending, they
        // would go into the store with the save of after further down.
        QVERIFY(!context->hasChanges());
        QCOMPARE(m_center->fetDataFromLibs(context).size() + m_center->fetDataFromLibsByFile(context).size(),
                 0);
        QCOMPARE(m_center->fetchedPlaylistWithName("Full", context).size(), 0);
        const QString folder = m_root + (single ? "/files" : "/full");
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), single ? 1 : 12);

        // Room again: the next save of anything writes only its own change.
        QVERIFY(query.exec(readOnly ? "PRAGMA query_only = 0" : "PRAGMA max_page_count = 1073741823"));
        QVERIFY(m_center->insertPlayListWithManagedObjectForTableLib(context, "after", "", "0"));
        // Counted with SQL in the tables themselves, so the result does not depend on what the
        // context holds in memory. Playlists such as before and after are not in these two tables,
        // so 0 means no part of the entry.
        QSqlQuery count(db);
        QVERIFY(count.exec("SELECT (SELECT COUNT(*) FROM Libs) + (SELECT COUNT(*) FROM LibsDetail)") &&
                count.next());
        QCOMPARE(count.value(0).toInt(), 0);
    }

    void logSaysWhyATransferFailed_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("reason");
        QTest::addRow("redirect loop") << "redirects"
                                       << "Too many redirects";
        QTest::addRow("disk full") << "disk"
                                   << "No space left on device";
    }

    void logSaysWhyATransferFailed()
    {
        QFETCH(QString, fault);
        QFETCH(QString, reason);
        // Made for both rows but listening only for the redirects; the disk row takes its file
        // from the sample server.
        HostileServer server(HostileServer::Mode::RedirectLoop);
        QString trackUrl;
        if (fault == QLatin1String("redirects")) {
            QVERIFY(server.listen());
            trackUrl = server.url("/loop.mp3");
        } else {
            // A small file system of its own for the book's folder; mounting needs root.
            const QString folder = m_root + "/disk_full";
            QVERIFY(QDir().mkpath(folder));
            // mount is tried only as root, as the || stops at the first true condition; 16 KiB is
            // less than the track needs.
            if (::geteuid() != 0 ||
                ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=16k") != 0)
                QSKIP("mounting a small file system needs root");
            // Noted right after the mount, so cleanup releases it even if a check below fails.
            m_mounted = folder;
            trackUrl = url("chapter_01.mp3");
        }
        m_engine->queueDownload(bookRecord("Reasons", "disk_full", {trackRecord("one", trackUrl)}));
        QSignalSpy failures(m_engine.get(), &DownloadEngine::failureAnnounced);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Download failed: .*" + reason));
        m_engine->loadDownload();
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 1, 10000);
        QVERIFY2(failures.first().first().toString().contains(reason),
                 qPrintable(failures.first().first().toString()));
        QCOMPARE(QDir(m_root + "/disk_full").entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A book recorded under a key stored with another title (the user was asked) takes its place whole: the
    // stored book's track rows and play-all list go, playlists keep their songs, and the new book's covers
    // are copied into its download folder.
    void aBookTakingAStoredKeyReplacesTheStoredBookWhole()
    {
        // audiobook7 is the key bookRecord gives its books, so the download below meets a stored
        // book of the same key and another title.
        QVERIFY(m_center->insertLibsWithManagedObjectForTableLib(
            context(), "audiobook7", "Old Title", "Old Author", QString(), QString(), "1", "0", "3"));
        QVERIFY(m_center->insertLibDetail(context(), "Old Title", "old.mp3", m_root + "/old/old.mp3", "3",
                                          "Old", "01:00", "http://old/old.mp3"));
        // The play-all list is the playlist named after the book's key. The same song also goes
        // into Road, a playlist that has to survive.
        QVERIFY(m_center->insertSongToPlaylist(context(), "audiobook7", "Old", m_root + "/old/old.mp3",
                                               "01:00", "Old Author", ""));
        QVERIFY(m_center->insertSongToPlaylist(context(), "Road", "Old", m_root + "/old/old.mp3", "01:00",
                                               "Old Author", ""));
        const QTemporaryDir catalogue;
        QVERIFY(writeFile(catalogue.filePath("cover_lighthouse.png"), "cover bytes"));
        CatalogueReader::setCatalogueFile(catalogue.filePath("ListAlbum.plist"));
        QSignalSpy recorded(m_engine.get(), &DownloadEngine::entryRecorded);
        m_engine->queueDownload(
            bookRecord("New Title", "new_folder", {trackRecord("one", url("chapter_01.mp3"))}));
        m_engine->loadDownload();
        QTRY_COMPARE_WITH_TIMEOUT(recorded.size(), 1, 10000);
        CatalogueReader::setCatalogueFile(QString());

        const QList<Libs *> books = m_center->fetDataFromLibs(context());
        QCOMPARE(books.size(), 1);
        QCOMPARE(books.first()->namealbum(), QStringLiteral("New Title"));
        QVERIFY(m_center->fetchedPlaylistWithName("Old Title", context()).isEmpty());
        QCOMPARE(m_center->fetchedPlaylistWithName("New Title", context()).size(), 1);
        QVERIFY(m_center->fetchedSongWithName("audiobook7", context()).isEmpty());
        QCOMPARE(m_center->fetchedSongWithName("Road", context()).size(), 1);
        // The copy's place is worked out from the path of a track, so it lies with the book's
        // files. Its content shows it came from the catalogue's folder.
        QCOMPARE(contentOf(Common::coverCopyPath(m_root + "/new_folder/chapter_01.mp3", false)),
                 QByteArray("cover bytes"));
    }

private:
    // Keeps an absent count apart from 0, which a plain int could not; the cancel test depends on
    // the difference.
    static QList<std::optional<int>> countsOf(const QSignalSpy &spy)
    {
        QList<std::optional<int>> counts;
        for (const QList<QVariant> &signal : spy)
            counts.append(signal.first().value<std::optional<int>>());
        return counts;
    }

    // file may carry a query such as chapter_05.mp3?stallAfter=500, which goes to the sample
    // server as part of the address.
    QString url(const QString &file) const
    {
        return m_server->url(QStringLiteral("/audio/clockmaker_lindenfall/") + file).toString();
    }

    ManagedObjectContext *context() const { return m_store->context.get(); }

    // Reads the sample file from the disk and not through the server, so the expected bytes do not
    // depend on a transfer. Its folder has to match the one in url, and file must come without a
    // query.
    QByteArray served(const QString &file) const
    {
        return contentOf(TestSupport::sampleContentDir() + QStringLiteral("/audio/clockmaker_lindenfall/") +
                         file);
    }

    std::unique_ptr<SampleServer> m_server;
    // Made by the first sign-in case that needs it and not reset in cleanup, so it lasts until the
    // test object goes.
    std::unique_ptr<SecretService> m_secrets;
    std::unique_ptr<QTemporaryDir> m_outside;
    std::unique_ptr<QTemporaryDir> m_storeDir;
    std::unique_ptr<LibraryStore> m_store;
    std::unique_ptr<ModelDataCenter> m_center;
    std::unique_ptr<DownloadEngine> m_engine;
    QString m_root;
    // Empty while nothing is mounted, which is how cleanup knows whether to unmount.
    QString m_mounted;
};

QTEST_GUILESS_MAIN(TestDownloadEngine)
#include "tst_downloadengine.moc"
