#include "TestSupport.h"
#include "SampleContent.h"
#include "ScratchDisk.h"
#include "SampleServer.h"
#include "platform/net/DownloadRequest.h"
#include "platform/net/NetworkQueue.h"
#include "platform/net/SystemProxyFactory.h"

#include <QDir>
#include <QFile>
#include <QNetworkProxy>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QStandardPaths>
#include "TestMain.h"
#include <memory>

namespace {

const QString trackPath = QStringLiteral("/audio/lighthouse_ledger/01_first_entry.mp3");

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the callbacks of one request reported.
struct Outcome
{
    int finished = 0;
    int failed = 0;
    DownloadRequest::Error error = DownloadRequest::Error::None;
    QList<double> progress;
};

void watch(DownloadRequest *request, Outcome *outcome)
{
    request->setDidFinishCallback([outcome](DownloadRequest *) { ++outcome->finished; });
    request->setDidFailCallback([outcome](DownloadRequest *r) {
        ++outcome->failed;
        outcome->error = r->error();
    });
    request->setDownloadProgressCallback([outcome](DownloadRequest *, double p) { outcome->progress.append(p); });
}

// A loopback server of the test's own, for the replies the sample server cannot send: each request target gets
// its reply in parts, the first at once and each next one gapMs later; then the connection is closed, or held
// open for the next request until the server goes. An unknown target gets a 404. With a certificate it speaks TLS.
class ScriptedServer : public QObject
{
public:
    struct Reply
    {
        QByteArrayList parts;
        int gapMs = 0;
        bool holdOpen = false;
    };

    explicit ScriptedServer(bool tls = false)
    {
        if (tls) {
            auto *server = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            QFile certificate(QStringLiteral(LOOPBACK_CERTIFICATE));
            QFile key(QStringLiteral(LOOPBACK_KEY));
            if (certificate.open(QIODevice::ReadOnly) && key.open(QIODevice::ReadOnly)) {
                configuration.setLocalCertificate(QSslCertificate(&certificate));
                configuration.setPrivateKey(QSslKey(&key, QSsl::Ec));
            }
            server->setSslConfiguration(configuration);
            m_server = server;
        } else {
            m_server = new QTcpServer(this);
        }
        connect(m_server, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket *socket = m_server->nextPendingConnection()) {
                ++m_connections;
                socket->setParent(this);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { answer(socket); });
            }
        });
    }

    bool listen(const QHostAddress &address = QHostAddress::LocalHost) { return m_server->listen(address, 0); }
    quint16 port() const { return m_server->serverPort(); }
    // A URL on this server; the host is as written in the URL.
    QUrl url(const QString &pathAndMore, const QString &host = QStringLiteral("127.0.0.1")) const
    {
        const QString scheme = qobject_cast<QSslServer *>(m_server) ? QStringLiteral("https") : QStringLiteral("http");
        return QUrl(QStringLiteral("%1://%2:%3%4").arg(scheme, host).arg(port()).arg(pathAndMore));
    }
    void setReply(const QByteArray &target, const Reply &reply) { m_replies.insert(target, reply); }
    // Replies for the next requests of the target, in turn, before its set reply.
    void queueReply(const QByteArray &target, const Reply &reply) { m_queued[target].append(reply); }
    // The heads of the requests received, in order.
    QByteArrayList requests() const { return m_requests; }
    int connections() const { return m_connections; }
    QByteArrayList targets() const
    {
        QByteArrayList targets;
        for (const QByteArray &request : m_requests)
            targets.append(request.split(' ').value(1));
        return targets;
    }

private:
    void answer(QTcpSocket *socket)
    {
        QByteArray &input = m_input[socket];
        input += socket->readAll();
        const qsizetype end = input.indexOf("\r\n\r\n");
        if (end < 0 || socket->property("answered").toBool())
            return;
        socket->setProperty("answered", true);
        const QByteArray head = input.left(end + 4);
        input.remove(0, end + 4);
        m_requests.append(head);
        const QByteArray target = head.left(head.indexOf("\r\n")).split(' ').value(1);
        const Reply reply =
            !m_queued.value(target).isEmpty()
                ? m_queued[target].takeFirst()
                : m_replies.value(target, Reply{{"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"},
                                                0,
                                                false});
        play(socket, reply, 0);
    }

    void play(QTcpSocket *socket, const Reply &reply, int part)
    {
        if (part < reply.parts.size()) {
            socket->write(reply.parts.at(part));
            socket->flush();
            QPointer<QTcpSocket> alive(socket);
            QTimer::singleShot(part + 1 < reply.parts.size() ? reply.gapMs : 0, this, [=, this] {
                if (alive && alive->state() == QAbstractSocket::ConnectedState)
                    play(alive, reply, part + 1);
            });
            return;
        }
        if (!reply.holdOpen) {
            socket->disconnectFromHost();
            return;
        }
        // A connection held open takes the next request.
        socket->setProperty("answered", false);
        answer(socket);
    }

    QTcpServer *m_server;
    QHash<QByteArray, Reply> m_replies;
    QHash<QByteArray, QList<Reply>> m_queued;
    QHash<QTcpSocket *, QByteArray> m_input;
    QByteArrayList m_requests;
    int m_connections = 0;
};

QByteArray okHead(const QByteArray &fields)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\n" + fields + "\r\n";
}

// tinyproxy on loopback with a private configuration, asking for the credentials given.
class TinyProxy
{
public:
    static QString binary() { return QStandardPaths::findExecutable(QStringLiteral("tinyproxy")); }

    bool start(const QByteArray &user, const QByteArray &password)
    {
        if (!m_dir.isValid())
            return false;
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            return false;
        m_port = probe.serverPort();
        probe.close();
        QFile config(m_dir.filePath(QStringLiteral("tinyproxy.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return false;
        config.write("Port " + QByteArray::number(m_port) + "\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                     "Allow 127.0.0.1\nLogLevel Info\nLogFile \"" + m_dir.filePath("log").toLocal8Bit() + "\"\n"
                     "BasicAuth " + user + " " + password + "\n");
        config.close();
        m_process.setProcessChannelMode(QProcess::ForwardedChannels);
        m_process.start(binary(), {QStringLiteral("-d"), QStringLiteral("-c"), config.fileName()});
        if (!m_process.waitForStarted(20000))
            return false;
        // Ready once it takes connections.
        return TestSupport::waitUntilListening(m_process, m_port);
    }
    ~TinyProxy()
    {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

// Sets environment variables for the scope, and puts back what was there.
class EnvironmentScope
{
public:
    void set(const char *name, const QByteArray &value)
    {
        if (!m_saved.contains(name))
            m_saved.insert(name, qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name)) : std::nullopt);
        qputenv(name, value);
    }
    ~EnvironmentScope()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (it.value())
                qputenv(it.key().constData(), *it.value());
            else
                qunsetenv(it.key().constData());
        }
    }

private:
    QHash<QByteArray, std::optional<QByteArray>> m_saved;
};

// A chunked body of "Wikipedia in chunks." with an extension and a trailer field.
const QByteArray chunkedBody = "4\r\nWiki\r\n5;name=value\r\npedia\r\nB\r\n in chunks.\r\n0\r\nExpires: never\r\n\r\n";

} // namespace

class TestDownloadRequest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh server per test, so that its open connections are this test's own.
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.reset();
    }

    void downloadLandsWholeAtItsDestination_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("served");
        QTest::addColumn<bool>("destinationExists");
        QTest::addRow("new file") << trackPath << trackPath << false;
        QTest::addRow("replaces an older file") << trackPath << trackPath << true;
        const QString spaced = QStringLiteral("/audio/harbour_walk/Harbour Walk.mp3");
        QTest::addRow("name with a space") << spaced << spaced << false;
        QTest::addRow("followed redirect") << QStringLiteral("/?redirect=") + trackPath << trackPath << false;
    }

    void downloadLandsWholeAtItsDestination()
    {
        QFETCH(QString, path);
        QFETCH(QString, served);
        QFETCH(bool, destinationExists);
        const QString destination = m_dir->filePath(QStringLiteral("track.mp3"));
        if (destinationExists)
            writeFile(destination, "old content");

        DownloadRequest request(m_server->url(path));
        request.setDownloadDestinationPath(destination);
        request.setRefusedContentTypes({QStringLiteral("text/html")});
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);

        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.failed, 0);
        const QByteArray expected = contentOf(TestSupport::sampleContentDir() + served);
        QVERIFY(!expected.isEmpty());
        QCOMPARE(contentOf(destination), expected);
        QCOMPARE(request.responseStatusCode(), 200);
        QCOMPARE(request.totalBytesRead(), qint64(expected.size()));
        // Progress is bytes over the announced length, rising to exactly 1.
        QVERIFY(!outcome.progress.isEmpty());
        QCOMPARE(outcome.progress.last(), 1.0);
        QVERIFY(std::is_sorted(outcome.progress.cbegin(), outcome.progress.cend()));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("track.mp3")});
    }

    void failedRequestLeavesNothingAtItsDestination_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("error");
        const QString track = trackPath;
        QTest::addRow("not found") << track + "?status=404" << int(DownloadRequest::Error::HttpStatus);
        QTest::addRow("server error") << track + "?status=503" << int(DownloadRequest::Error::HttpStatus);
        QTest::addRow("no such file")
            << QStringLiteral("/audio/none.mp3") << int(DownloadRequest::Error::HttpStatus);
        QTest::addRow("HTML page instead of the file")
            << track + "?html=1" << int(DownloadRequest::Error::RefusedContentType);
        QTest::addRow("connection dropped halfway")
            << track + "?dropAfter=5000" << int(DownloadRequest::Error::Incomplete);
        QTest::addRow("shorter body than announced")
            << track + "?length=900000" << int(DownloadRequest::Error::Incomplete);
        QTest::addRow("stalled") << track + "?stallAfter=5000" << int(DownloadRequest::Error::TimedOut);
        QTest::addRow("stalled before any byte")
            << track + "?stallAfter=0" << int(DownloadRequest::Error::TimedOut);
        QTest::addRow("redirect to a local file")
            << QStringLiteral("/?redirect=file:///etc/passwd") << int(DownloadRequest::Error::HttpStatus);
    }

    void failedRequestLeavesNothingAtItsDestination()
    {
        QFETCH(QString, path);
        QFETCH(int, error);
        for (const bool destinationExists : {false, true}) {
            const QString destination = m_dir->filePath(QStringLiteral("track.mp3"));
            QFile::remove(destination);
            if (destinationExists)
                writeFile(destination, "older download");

            DownloadRequest request(m_server->url(path));
            request.setDownloadDestinationPath(destination);
            request.setRefusedContentTypes({QStringLiteral("text/html")});
            // Short only where the stall is the point, so that a slow machine gives no false time-out.
            if (error == int(DownloadRequest::Error::TimedOut))
                request.setTimeOutSeconds(0.4);
            Outcome outcome;
            watch(&request, &outcome);
            request.startAsynchronous();
            QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);

            QCOMPARE(outcome.finished, 0);
            QCOMPARE(outcome.failed, 1);
            QCOMPARE(int(outcome.error), error);
            QVERIFY(!request.errorString().isEmpty());
            // No partial file, and a complete older file is kept.
            QCOMPARE(QFileInfo::exists(destination), destinationExists);
            if (destinationExists)
                QCOMPARE(contentOf(destination), QByteArray("older download"));
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files).size(), destinationExists ? 1 : 0);
        }
    }

    void failsWithoutTouchingTheNetwork_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<int>("error");
        // A url starting with "/" is a path on the sample server.
        QTest::addRow("missing folder")
            << trackPath << QStringLiteral("no/such/folder/a.mp3") << int(DownloadRequest::Error::FileWrite);
        QTest::addRow("not HTTP") << QStringLiteral("file:///etc/passwd") << QStringLiteral("a.mp3")
                                  << int(DownloadRequest::Error::InvalidUrl);
        QTest::addRow("nothing listening")
            << QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(closedPort()) << QStringLiteral("a.mp3")
            << int(DownloadRequest::Error::ConnectionFailed);
        QTest::addRow("nothing listening, credentials in the URL")
            << QStringLiteral("http://ann:secret@127.0.0.1:%1/a.mp3").arg(closedPort()) << QStringLiteral("a.mp3")
            << int(DownloadRequest::Error::ConnectionFailed);
    }

    void failsWithoutTouchingTheNetwork()
    {
        QFETCH(QString, url);
        QFETCH(QString, destination);
        QFETCH(int, error);
        DownloadRequest request(url.startsWith('/') ? m_server->url(url) : QUrl(url));
        request.setDownloadDestinationPath(m_dir->filePath(destination));
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        // Never called back from inside the start.
        QCOMPARE(outcome.failed, 0);
        QTRY_COMPARE_WITH_TIMEOUT(outcome.failed, 1, 20000);
        QCOMPARE(int(outcome.error), error);
        QCOMPARE(outcome.finished, 0);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList());
        // Messages go to the log and to alerts: never with a password.
        QVERIFY2(!request.errorString().contains(QLatin1String("secret")), qPrintable(request.errorString()));
    }

    void cancelStopsARunningRequest_data()
    {
        QTest::addColumn<bool>("clearCallbacksFirst");
        QTest::addRow("reports the cancel") << false;
        QTest::addRow("detached first: silent") << true;
    }

    void cancelStopsARunningRequest()
    {
        QFETCH(bool, clearCallbacksFirst);
        const QString destination = m_dir->filePath(QStringLiteral("track.mp3"));
        DownloadRequest request(m_server->url(trackPath + "?stallAfter=8000"));
        request.setDownloadDestinationPath(destination);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.totalBytesRead(), qint64(8000), 20000);
        if (clearCallbacksFirst)
            request.clearCallbacks();
        request.cancel();
        QCOMPARE(request.error(), DownloadRequest::Error::Cancelled);
        QCOMPARE(outcome.failed, clearCallbacksFirst ? 0 : 1);
        QCOMPARE(outcome.finished, 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 20000);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
        request.cancel();
        QCOMPARE(outcome.failed, clearCallbacksFirst ? 0 : 1);
    }

    void queueRunsAtMostFourAndCancelsAllOnFailure()
    {
        NetworkQueue queue;
        QList<QVariantMap> failures;
        queue.setRequestDidFailCallback([&failures](DownloadRequest *r) {
            failures.append({{"url", r->url().toString()}, {"error", int(r->error())}});
        });
        int finished = 0;
        queue.setRequestDidFinishCallback([&finished](DownloadRequest *) { ++finished; });
        QList<QPointer<DownloadRequest>> requests;
        for (int i = 0; i < 6; ++i) {
            auto *request =
                new DownloadRequest(m_server->url(trackPath + QStringLiteral("?stallAfter=1000&n=%1").arg(i)));
            request->setDownloadDestinationPath(m_dir->filePath(QStringLiteral("%1.mp3").arg(i)));
            // The first one gives up soon; the others would wait for the full time-out.
            if (i == 0)
                request->setTimeOutSeconds(0.8);
            requests.append(request);
            queue.addOperation(request);
        }
        // Nothing starts before go().
        QCOMPARE(requests.first()->state(), DownloadRequest::State::Ready);
        QCOMPARE(queue.runningCount(), 0);
        queue.go();
        QCOMPARE(queue.runningCount(), 4);
        QCOMPARE(queue.requestsCount(), 6);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 4, 20000);
        QCOMPARE(requests.at(4)->state(), DownloadRequest::State::Ready);

        // The time-out of the first cancels the three running and the two waiting.
        const QString first = requests.first()->url().toString();
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 6, 20000);
        QCOMPARE(failures.first().value("url").toString(), first);
        QCOMPARE(failures.first().value("error").toInt(), int(DownloadRequest::Error::TimedOut));
        for (int i = 1; i < failures.size(); ++i)
            QCOMPARE(failures.at(i).value("error").toInt(), int(DownloadRequest::Error::Cancelled));
        QCOMPARE(finished, 0);
        QCOMPARE(queue.requestsCount(), 0);
        QCOMPARE(queue.progress(), 0.0);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    void queueProgressCountsWholeRequests()
    {
        NetworkQueue queue;
        QList<double> progress;
        QList<double> progressSeenAtFinish;
        queue.setProgressCallback([&progress](double p) { progress.append(p); });
        queue.setRequestDidFinishCallback(
            [&](DownloadRequest *) { progressSeenAtFinish.append(progress.isEmpty() ? -1 : progress.last()); });
        const QStringList files{"chapter_01.mp3", "chapter_02.mp3", "chapter_03.mp3", "chapter_04.mp3",
                                "chapter_05.mp3", "chapter_06.mp3", "chapter_07.mp3", "chapter_08.mp3"};
        for (const QString &file : files) {
            auto *request = new DownloadRequest(m_server->url("/audio/clockmaker_lindenfall/" + file));
            request->setDownloadDestinationPath(m_dir->filePath(file));
            queue.addOperation(request);
        }
        queue.go();
        QTRY_COMPARE_WITH_TIMEOUT(queue.finishedCount(), 8, 10000);
        QCOMPARE(progress, (QList<double>{0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0}));
        // The value is up to date when each request's finish is reported.
        QCOMPARE(progressSeenAtFinish, progress);
        QCOMPARE(queue.progress(), 1.0);
        for (const QString &file : files) {
            QCOMPARE(contentOf(m_dir->filePath(file)),
                     contentOf(TestSupport::sampleContentDir() + "/audio/clockmaker_lindenfall/" + file));
        }
    }

    void queueResetIsSilentAndTheQueueRunsAgain()
    {
        NetworkQueue queue;
        int callbacks = 0;
        queue.setRequestDidFailCallback([&callbacks](DownloadRequest *) { ++callbacks; });
        queue.setRequestDidFinishCallback([&callbacks](DownloadRequest *) { ++callbacks; });
        queue.setProgressCallback([&callbacks](double) { ++callbacks; });
        QList<QPointer<DownloadRequest>> stalled;
        for (int i = 0; i < 5; ++i) {
            auto *request =
                new DownloadRequest(m_server->url(trackPath + QStringLiteral("?stallAfter=1000&n=%1").arg(i)));
            request->setDownloadDestinationPath(m_dir->filePath(QStringLiteral("%1.mp3").arg(i)));
            stalled.append(request);
            queue.addOperation(request);
        }
        queue.go();
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 4, 20000);
        queue.reset();
        QCOMPARE(callbacks, 0);
        QCOMPARE(queue.requestsCount(), 0);
        QCOMPARE(queue.addedCount(), 0);
        QVERIFY(queue.isSuspended());
        // Stopped at once (they are deleted later), running and waiting alike.
        for (const QPointer<DownloadRequest> &request : stalled) {
            QVERIFY(request);
            QCOMPARE(request->error(), DownloadRequest::Error::Cancelled);
        }

        int finished = 0;
        queue.setRequestDidFinishCallback([&finished](DownloadRequest *) { ++finished; });
        auto *request = new DownloadRequest(m_server->url(trackPath));
        request->setDownloadDestinationPath(m_dir->filePath(QStringLiteral("again.mp3")));
        queue.addOperation(request);
        queue.go();
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 20000);
        QCOMPARE(queue.progress(), 1.0);
        QCOMPARE(callbacks, 0);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("again.mp3")});
    }

    // A request whose body has arrived leaves its slot to the next one while its file goes to the disk; it
    // still counts as running, and its finish (the file in place) comes later.
    void queueStartsTheNextWhileAFileIsCommitted()
    {
        NetworkQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        QList<double> progress;
        queue.setProgressCallback([&progress](double p) { progress.append(p); });
        const QStringList files{"chapter_01.mp3", "chapter_02.mp3"};
        QList<QPointer<DownloadRequest>> requests;
        for (const QString &file : files) {
            auto *request = new DownloadRequest(m_server->url("/audio/clockmaker_lindenfall/" + file));
            request->setDownloadDestinationPath(m_dir->filePath(file));
            requests.append(request);
            queue.addOperation(request);
        }
        // Connected after the queue, so this sees the queue as it left it.
        QVariantMap seen;
        connect(requests.first(), &DownloadRequest::transferFinished, this, [&] {
            seen = {{"firstCommitting", requests.at(0)->isCommitting()},
                    {"firstEnded", requests.at(0)->hasEnded()},
                    {"secondState", int(requests.at(1)->state())},
                    {"transferring", queue.transferringCount()},
                    {"running", queue.runningCount()},
                    {"destination", QFileInfo::exists(m_dir->filePath(files.first()))}};
        });
        queue.go();
        QTRY_COMPARE_WITH_TIMEOUT(queue.finishedCount(), 2, 10000);
        QCOMPARE(seen.value("firstCommitting").toBool(), true);
        QCOMPARE(seen.value("firstEnded").toBool(), false);
        QCOMPARE(seen.value("secondState").toInt(), int(DownloadRequest::State::Executing));
        QCOMPARE(seen.value("transferring").toInt(), 1);
        QCOMPARE(seen.value("running").toInt(), 2);
        QCOMPARE(seen.value("destination").toBool(), false);
        QCOMPARE(progress, (QList<double>{0.5, 1.0}));
        for (const QString &file : files) {
            QCOMPARE(contentOf(m_dir->filePath(file)),
                     contentOf(TestSupport::sampleContentDir() + "/audio/clockmaker_lindenfall/" + file));
        }
    }

    // A file that fails as it is moved into place cancels the request that took its slot meanwhile.
    void queueCancelsTheNextWhenACommitFails()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        writeFile(outside.filePath(QStringLiteral("victim.mp3")), "precious");
        NetworkQueue queue;
        queue.setMaxConcurrentOperationCount(1);
        QList<int> errors;
        queue.setRequestDidFailCallback([&errors](DownloadRequest *r) { errors.append(int(r->error())); });
        int finished = 0;
        queue.setRequestDidFinishCallback([&finished](DownloadRequest *) { ++finished; });
        const QString destination = m_dir->filePath(QStringLiteral("first.mp3"));
        auto *first = new DownloadRequest(m_server->url(trackPath + QStringLiteral("?rate=20000")));
        first->setDownloadDestinationPath(destination);
        // The second never ends on its own.
        auto *second = new DownloadRequest(m_server->url(trackPath + QStringLiteral("?stallAfter=1000&n=2")));
        second->setDownloadDestinationPath(m_dir->filePath(QStringLiteral("second.mp3")));
        QPointer<DownloadRequest> secondSeen(second);
        queue.addOperation(first);
        queue.addOperation(second);
        // After the queue's own connection.
        bool secondStartedFirst = false;
        connect(first, &DownloadRequest::transferFinished, this,
                [&] { secondStartedFirst = secondSeen && secondSeen->isExecuting(); });
        queue.go();
        QTRY_VERIFY_WITH_TIMEOUT(first->totalBytesRead() > 0, 20000);
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim.mp3")), destination));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, 15000);
        QVERIFY(secondStartedFirst);
        QCOMPARE(errors, (QList<int>{int(DownloadRequest::Error::RefusedPath), int(DownloadRequest::Error::Cancelled)}));
        QCOMPARE(finished, 0);
        QCOMPARE(queue.requestsCount(), 0);
        QCOMPARE(contentOf(outside.filePath(QStringLiteral("victim.mp3"))), QByteArray("precious"));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"first.mp3"});
        QVERIFY(QFileInfo(destination).isSymLink());
    }

    // A body of many megabytes is written while its earlier part already goes to the disk; the file is
    // whole, and a cancel in the middle leaves no part of it, at once.
    void largeBodyIsWrittenWholeOrNotAtAll_data()
    {
        QTest::addColumn<bool>("cancelHalfway");
        QTest::addRow("whole") << false;
        QTest::addRow("cancelled halfway") << true;
    }

    void largeBodyIsWrittenWholeOrNotAtAll()
    {
        QFETCH(bool, cancelHalfway);
        const QString path = QStringLiteral("/bench/one-hour.mp3");
        const QByteArray expected = contentOf(TestSupport::sampleContentDir() + path);
        QVERIFY(expected.size() > 8 * 1024 * 1024);
        const qint64 half = expected.size() / 2;
        DownloadRequest request(m_server->url(cancelHalfway ? path + QStringLiteral("?stallAfter=%1").arg(half)
                                                        : path));
        const QString destination = m_dir->filePath(QStringLiteral("long.mp3"));
        request.setDownloadDestinationPath(destination);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        if (cancelHalfway) {
            QTRY_COMPARE_WITH_TIMEOUT(request.totalBytesRead(), half, 10000);
            request.cancel();
            QCOMPARE(outcome.failed, 1);
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 10000);
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(contentOf(destination), expected);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"long.mp3"});
    }

    // The body is framed by its length, by chunks or by the end of the connection; it is complete at its announced
    // length or last chunk, and what follows is not part of it. A body cut short, or no response, fails.
    void responseFraming_data()
    {
        QTest::addColumn<QByteArrayList>("parts");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<bool>("holdOpen");
        QTest::addColumn<int>("error");
        // The body on success; otherwise a part of the message.
        QTest::addColumn<QByteArray>("expected");
        const int ok = int(DownloadRequest::Error::None);
        const int incomplete = int(DownloadRequest::Error::Incomplete);
        const int protocol = int(DownloadRequest::Error::ConnectionFailed);
        const QByteArray thousand(1000, 'b');
        const QByteArray chunkedHead = okHead("Transfer-Encoding: chunked\r\n");

        QTest::addRow("length, in one write")
            << QByteArrayList{okHead("Content-Length: 10\r\n") + "0123456789"} << 0 << false << ok
            << QByteArray("0123456789");
        QTest::addRow("length, head and body in pieces")
            << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 10\r\n\r", "\n01234", "56789"} << 30 << false
            << ok << QByteArray("0123456789");
        QTest::addRow("length, the server holds the connection open")
            << QByteArrayList{okHead("Content-Length: 10\r\n") + "0123456789"} << 0 << true << ok
            << QByteArray("0123456789");
        QTest::addRow("the same length twice")
            << QByteArrayList{okHead("Content-Length: 3\r\nContent-Length: 3\r\n") + "abc"} << 0 << false << ok
            << QByteArray("abc");
        QTest::addRow("no length: until the server closes")
            << QByteArrayList{okHead(""), "abc", "def"} << 30 << false << ok << QByteArray("abcdef");
        QTest::addRow("HTTP/1.0 with bare line feeds")
            << QByteArrayList{"HTTP/1.0 200 OK\nContent-Length: 3\n\nabc"} << 0 << false << ok
            << QByteArray("abc");
        QTest::addRow("an interim response first")
            << QByteArrayList{"HTTP/1.1 100 Continue\r\n\r\n" + okHead("Content-Length: 2\r\n") + "ok"} << 0
            << false << ok << QByteArray("ok");
        QTest::addRow("chunked") << QByteArrayList{chunkedHead + chunkedBody} << 0 << false << ok
                                 << QByteArray("Wikipedia in chunks.");
        QTest::addRow("chunked, split everywhere")
            << QByteArrayList{chunkedHead, "4\r", "\nWi", "ki\r", "\n1", "0\r\n0123456789abcdef\r\n0\r\n", "\r\n"}
            << 30 << false << ok << QByteArray("Wiki0123456789abcdef");
        QTest::addRow("chunked, the server holds the connection open")
            << QByteArrayList{chunkedHead + chunkedBody} << 0 << true << ok << QByteArray("Wikipedia in chunks.");

        QTest::addRow("longer than announced, in the same write")
            << QByteArrayList{okHead("Content-Length: 1000\r\n") + thousand + thousand + thousand} << 0 << false
            << ok << thousand;
        QTest::addRow("longer than announced, arriving later")
            << QByteArrayList{okHead("Content-Length: 1000\r\n") + thousand, thousand + thousand} << 300 << false
            << ok << thousand;
        QTest::addRow("longer than announced by one byte, later, the connection held")
            << QByteArrayList{okHead("Content-Length: 1000\r\n") + thousand, "x"} << 300 << true << ok << thousand;
        QTest::addRow("chunked, data after the last chunk")
            << QByteArrayList{chunkedHead + chunkedBody + "more"} << 0 << false << ok
            << QByteArray("Wikipedia in chunks.");
        QTest::addRow("shorter than announced")
            << QByteArrayList{okHead("Content-Length: 10\r\n") + "01234"} << 0 << false << incomplete
            << QByteArray("5 of 10 bytes arrived from ");
        QTest::addRow("chunked, cut before the last chunk")
            << QByteArrayList{chunkedHead + "4\r\nWiki\r\n"} << 0 << false << incomplete
            << QByteArray("was cut off after 4 bytes");
        // Qt's parser names these; the kind of failure and the URL are the request's own.
        QTest::addRow("malformed status line")
            << QByteArrayList{"HTTP/1.1 OK\r\nContent-Length: 2\r\n\r\nok"} << 0 << false << protocol
            << QByteArray();
        QTest::addRow("not HTTP at all")
            << QByteArrayList{"SSH-2.0-OpenSSH_9.2\r\n\r\n"} << 0 << false << protocol << QByteArray();
        QTest::addRow("head cut short")
            << QByteArrayList{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n"} << 0 << false << protocol
            << QByteArray();
        QTest::addRow("closed without a response")
            << QByteArrayList{} << 0 << false << protocol << QByteArray("without a response");
    }

    void responseFraming()
    {
        QFETCH(QByteArrayList, parts);
        QFETCH(int, gapMs);
        QFETCH(bool, holdOpen);
        QFETCH(int, error);
        QFETCH(QByteArray, expected);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setReply("/book/track.mp3", {parts, gapMs, holdOpen});
        const QString destination = m_dir->filePath(QStringLiteral("track.mp3"));
        DownloadRequest request(server.url(QStringLiteral("/book/track.mp3")));
        request.setDownloadDestinationPath(destination);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);

        if (error == int(DownloadRequest::Error::None)) {
            QCOMPARE(outcome.finished, 1);
            QCOMPARE(outcome.failed, 0);
            QCOMPARE(contentOf(destination), expected);
            QCOMPARE(request.totalBytesRead(), qint64(expected.size()));
            QCOMPARE(request.progress(), 1.0);
            return;
        }
        QCOMPARE(outcome.finished, 0);
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(int(outcome.error), error);
        QVERIFY2(request.errorString().contains(QString::fromLatin1(expected)), qPrintable(request.errorString()));
        QVERIFY2(request.errorString().contains(request.url().toString()), qPrintable(request.errorString()));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // The same framing without a destination: the body is kept in memory, or nothing of it on failure.
    void responseFramingInMemory_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("body");
        QTest::addRow("chunked") << okHead("Transfer-Encoding: chunked\r\n") + chunkedBody
                                 << QByteArray("Wikipedia in chunks.");
        QTest::addRow("cut short") << okHead("Content-Length: 40\r\n") + "abcdefgh" << QByteArray();
    }

    void responseFramingInMemory()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, body);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setReply("/a", {{reply}, 0, false});
        DownloadRequest request(server.url(QStringLiteral("/a")));
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        QCOMPARE(request.state(), body.isEmpty() ? DownloadRequest::State::Failed : DownloadRequest::State::Finished);
        QCOMPARE(request.responseData(), body);
    }

    // The request names its target and host as the URL does, and asks for the body as it is.
    void requestHeadFollowsTheUrl_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArray>("host");
        QTest::addRow("path and query") << "127.0.0.1"
                                        << "/audio/a.mp3?token=abc&x=%2F" << QByteArray("/audio/a.mp3?token=abc&x=%2F")
                                        << QByteArray("127.0.0.1:%1");
        QTest::addRow("space in the name, fragment left out")
            << "127.0.0.1"
            << "/audio/Harbour Walk.mp3#part2" << QByteArray("/audio/Harbour%20Walk.mp3")
            << QByteArray("127.0.0.1:%1");
        QTest::addRow("no path") << "127.0.0.1"
                                 << "" << QByteArray("/") << QByteArray("127.0.0.1:%1");
        QTest::addRow("host name") << "localhost"
                                   << "/a.mp3" << QByteArray("/a.mp3") << QByteArray("localhost:%1");
        QTest::addRow("IPv6 literal") << "[::1]"
                                      << "/a.mp3" << QByteArray("/a.mp3") << QByteArray("[::1]:%1");
    }

    // The caller names itself to the server, or says nothing; a name that would add lines to the head is not
    // sent.
    void requestHeadCarriesTheCallersName_data()
    {
        QTest::addColumn<QByteArray>("agent");
        QTest::addColumn<QByteArray>("field");
        QTest::addRow("a name") << QByteArray("Listener/2.0") << QByteArray("user-agent: listener/2.0");
        // Qt's own name then.
        QTest::addRow("none") << QByteArray() << QByteArray("user-agent: mozilla/5.0");
        QTest::addRow("a name with a line break")
            << QByteArray("Listener\r\nX-Injected: 1") << QByteArray("user-agent: mozilla/5.0");
    }

    void requestHeadCarriesTheCallersName()
    {
        QFETCH(QByteArray, agent);
        QFETCH(QByteArray, field);
        ScriptedServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        server.setReply("/a.mp3", {{okHead("Content-Length: 2\r\n") + "ok"}, 0, false});
        DownloadRequest request(server.url("/a.mp3", "127.0.0.1"));
        request.setUserAgent(agent);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        QCOMPARE(request.responseData(), QByteArray("ok"));
        QCOMPARE(server.requests().size(), 1);
        QByteArrayList agents;
        for (const QByteArray &line : server.requests().first().split('\n')) {
            const QByteArray lower = line.trimmed().toLower();
            if (lower.startsWith("user-agent:") || lower.startsWith("x-injected"))
                agents.append(lower);
        }
        QCOMPARE(agents, field.isEmpty() ? QByteArrayList() : QByteArrayList{field});
    }

    void requestHeadFollowsTheUrl()
    {
        QFETCH(QString, address);
        QFETCH(QString, path);
        QFETCH(QByteArray, target);
        QFETCH(QByteArray, host);
        ScriptedServer server;
        const bool ipv6 = address.startsWith('[');
        if (!server.listen(ipv6 ? QHostAddress::LocalHostIPv6 : QHostAddress::LocalHost))
            QSKIP("no loopback address of this kind");
        server.setReply(target, {{okHead("Content-Length: 2\r\n") + "ok"}, 0, false});
        DownloadRequest request(server.url(path, address));
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(request.responseData(), QByteArray("ok"));
        QCOMPARE(server.requests().size(), 1);
        const QByteArrayList lines = server.requests().first().split('\n');
        QCOMPARE(lines.first(), "GET " + target + " HTTP/1.1\r");
        QByteArrayList fields;
        for (const QByteArray &line : lines.mid(1))
            fields.append(line.trimmed().toLower());
        QVERIFY(fields.contains("host: " + QString::fromLatin1(host).arg(server.port()).toLatin1()));
        QVERIFY(fields.contains("accept-encoding: identity"));
    }

    // A redirect is followed to where its Location points, taken relative to the URL that gave it; the body
    // of the redirect is not written.
    void redirectsAreFollowed_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("location");
        QTest::addColumn<QByteArray>("finalTarget");
        QTest::addRow("301, absolute path") << 301 << "/other/final.mp3" << QByteArray("/other/final.mp3");
        QTest::addRow("302, relative name") << 302 << "final.mp3?k=1" << QByteArray("/books/final.mp3?k=1");
        QTest::addRow("303, parent folder") << 303 << "../final.mp3" << QByteArray("/final.mp3");
        QTest::addRow("307, whole URL") << 307 << "http://127.0.0.1:%1/final.mp3" << QByteArray("/final.mp3");
        QTest::addRow("308, query only") << 308 << "?part=2" << QByteArray("/books/start.mp3?part=2");
    }

    void redirectsAreFollowed()
    {
        QFETCH(int, status);
        QFETCH(QString, location);
        QFETCH(QByteArray, finalTarget);
        ScriptedServer server;
        QVERIFY(server.listen());
        const QByteArray moved = QStringLiteral("HTTP/1.1 %1 Moved\r\nLocation: %2\r\nContent-Length: 9\r\n\r\n")
                                     .arg(status)
                                     .arg(location.contains("%1") ? location.arg(server.port()) : location)
                                     .toLatin1() +
                                 "not this!";
        server.setReply("/books/start.mp3", {{moved}, 0, true});
        server.setReply(finalTarget, {{okHead("Content-Length: 5\r\n") + "final"}, 0, false});
        const QString destination = m_dir->filePath(QStringLiteral("track.mp3"));
        DownloadRequest request(server.url(QStringLiteral("/books/start.mp3")));
        request.setDownloadDestinationPath(destination);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        QVERIFY2(outcome.finished == 1, qPrintable(request.errorString()));
        QCOMPARE(server.targets(), (QByteArrayList{"/books/start.mp3", finalTarget}));
        QCOMPARE(contentOf(destination), QByteArray("final"));
        QCOMPARE(request.responseStatusCode(), 200);
        QCOMPARE(request.url(), server.url(QStringLiteral("/books/start.mp3")));
    }

    // Twenty redirects are followed; the twenty-first fails the request.
    void redirectChainsEndAtTheLimit_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addRow("at the limit") << DownloadRequest::maximumRedirects;
        QTest::addRow("one past the limit") << DownloadRequest::maximumRedirects + 1;
    }

    void redirectChainsEndAtTheLimit()
    {
        QFETCH(int, hops);
        ScriptedServer server;
        QVERIFY(server.listen());
        for (int i = 0; i < hops; ++i)
            server.setReply("/r" + QByteArray::number(i),
                            {{"HTTP/1.1 302 Found\r\nLocation: /r" + QByteArray::number(i + 1) +
                              "\r\nContent-Length: 0\r\n\r\n"},
                             0,
                             true});
        server.setReply("/r" + QByteArray::number(hops), {{okHead("Content-Length: 4\r\n") + "done"}, 0, false});
        DownloadRequest request(server.url(QStringLiteral("/r0")));
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 10000);
        if (hops <= DownloadRequest::maximumRedirects) {
            QVERIFY2(outcome.finished == 1, qPrintable(request.errorString()));
            QCOMPARE(request.responseData(), QByteArray("done"));
            QCOMPARE(server.requests().size(), hops + 1);
            return;
        }
        QCOMPARE(int(outcome.error), int(DownloadRequest::Error::TooManyRedirects));
        QCOMPARE(request.errorString(), QStringLiteral("Too many redirects from ") + request.url().toString());
        QCOMPARE(server.requests().size(), hops);
    }

    // HTTPS: the peer's certificate is checked against the trusted ones and the URL's host name, and a
    // redirect from HTTPS to plain HTTP is not followed.
    void tlsPeersAreVerified_data()
    {
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("redirectToPlain");
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("reason");
        QTest::addRow("trusted, name matches") << true << "localhost" << false << int(DownloadRequest::Error::None) << "";
        QTest::addRow("not trusted") << false << "localhost" << false << int(DownloadRequest::Error::ConnectionFailed)
                                     << "TLS handshake failed";
        QTest::addRow("trusted, another name") << true << "127.0.0.1" << false
                                               << int(DownloadRequest::Error::ConnectionFailed) << "TLS handshake failed";
        QTest::addRow("redirect to plain HTTP") << true << "localhost" << true << int(DownloadRequest::Error::HttpStatus)
                                                << "a redirect from HTTPS to plain HTTP";
    }

    void tlsPeersAreVerified()
    {
        QFETCH(bool, trusted);
        QFETCH(QString, host);
        QFETCH(bool, redirectToPlain);
        QFETCH(int, error);
        QFETCH(QString, reason);
        if (!QSslSocket::supportsSsl())
            QSKIP("no TLS back end");
        ScriptedServer plain;
        QVERIFY(plain.listen());
        plain.setReply("/track.mp3", {{okHead("Content-Length: 5\r\n") + "plain"}, 0, false});
        ScriptedServer server(true);
        QVERIFY(server.listen());
        const QByteArray reply = redirectToPlain
                                     ? "HTTP/1.1 302 Found\r\nLocation: " + plain.url("/track.mp3").toEncoded() +
                                           "\r\nContent-Length: 0\r\n\r\n"
                                     : okHead("Content-Length: 6\r\n") + "secret";
        server.setReply("/track.mp3", {{reply}, 0, false});

        const QSslConfiguration before = QSslConfiguration::defaultConfiguration();
        const auto restore = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(before); });
        if (trusted) {
            QSslConfiguration configuration = before;
            configuration.addCaCertificates(QStringLiteral(LOOPBACK_CERTIFICATE));
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
        const QString destination = m_dir->filePath(QStringLiteral("track.mp3"));
        DownloadRequest request(server.url(QStringLiteral("/track.mp3"), host));
        request.setDownloadDestinationPath(destination);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        if (error == int(DownloadRequest::Error::None)) {
            QCOMPARE(outcome.finished, 1);
            QCOMPARE(contentOf(destination), QByteArray("secret"));
            return;
        }
        QCOMPARE(int(outcome.error), error);
        QVERIFY2(request.errorString().contains(reason), qPrintable(request.errorString()));
        QCOMPARE(plain.requests().size(), 0);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // The size cap holds for every body: an announced length over it fails before a byte is written, and the
    // bytes received never pass it.
    void sizeCapHolds_data()
    {
        QTest::addColumn<QByteArrayList>("parts");
        QTest::addColumn<qint64>("cap");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QString>("reason");
        const QByteArray body(3000, 'c');
        QTest::addRow("announced far over the cap")
            << QByteArrayList{okHead("Content-Length: 999999999999999999\r\n") + body} << (qint64(1) << 30) << true
            << "An announced 999999999999999999 bytes";
        QTest::addRow("announced one byte over the cap")
            << QByteArrayList{okHead("Content-Length: 3000\r\n") + body} << qint64(2999) << true
            << "An announced 3000 bytes, more than the 2999 allowed";
        QTest::addRow("announced at the cap")
            << QByteArrayList{okHead("Content-Length: 3000\r\n") + body} << qint64(3000) << false << "";
        QTest::addRow("no length, over the cap")
            << QByteArrayList{okHead(""), body, body} << qint64(4000) << true
            << "More than 4000 bytes without an announced length";
        QTest::addRow("no length, within the cap") << QByteArrayList{okHead(""), body} << qint64(4000) << false << "";
    }

    void sizeCapHolds()
    {
        QFETCH(QByteArrayList, parts);
        QFETCH(qint64, cap);
        QFETCH(bool, fails);
        QFETCH(QString, reason);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setReply("/big.mp3", {parts, 30, false});
        const QString destination = m_dir->filePath(QStringLiteral("big.mp3"));
        DownloadRequest request(server.url(QStringLiteral("/big.mp3")));
        request.setDownloadDestinationPath(destination);
        request.setMaximumBodyBytes(cap);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        if (!fails) {
            QCOMPARE(outcome.finished, 1);
            QCOMPARE(QFileInfo(destination).size(), qint64(3000));
            return;
        }
        QCOMPARE(int(outcome.error), int(DownloadRequest::Error::TooLarge));
        QVERIFY2(request.errorString().startsWith(reason), qPrintable(request.errorString()));
        QVERIFY(request.totalBytesRead() <= cap);
        if (reason.startsWith(QLatin1String("An announced")))
            QCOMPARE(request.totalBytesRead(), qint64(0));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // A server that trickles, or sends nothing but interim replies, loses its slot as a silent one does.
    void slowServersFail_data()
    {
        QTest::addColumn<QByteArrayList>("parts");
        QTest::addColumn<QString>("reason");
        QByteArrayList trickle{okHead("Content-Length: 100000\r\n")};
        for (int i = 0; i < 400; ++i)
            trickle.append(QByteArray(10, 't'));
        QTest::addRow("trickle") << trickle << "Less than 1024 bytes from ";
        QByteArrayList interim;
        for (int i = 0; i < 400; ++i)
            interim.append("HTTP/1.1 100 Continue\r\n\r\n");
        QTest::addRow("endless interim replies") << interim << "No data from ";
    }

    void slowServersFail()
    {
        QFETCH(QByteArrayList, parts);
        QFETCH(QString, reason);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setReply("/slow.mp3", {parts, 50, true});
        DownloadRequest request(server.url(QStringLiteral("/slow.mp3")));
        request.setDownloadDestinationPath(m_dir->filePath(QStringLiteral("slow.mp3")));
        // Both far above what the server sends, so that a loaded machine gives no false pass.
        request.setMinimumRate(1024, 1);
        request.setTimeOutSeconds(1.0);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 15000);
        QCOMPARE(int(outcome.error), int(DownloadRequest::Error::TimedOut));
        QVERIFY2(request.errorString().startsWith(reason), qPrintable(request.errorString()));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // Requests to one host share a connection, one after the other.
    void connectionsAreReusedPerHost()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setReply("/a.mp3", {{okHead("Content-Length: 1\r\n") + "a"}, 0, true});
        server.setReply("/b.mp3", {{okHead("Content-Length: 1\r\n") + "b"}, 0, true});
        for (const char *name : {"/a.mp3", "/b.mp3"}) {
            DownloadRequest request(server.url(QString::fromLatin1(name)));
            request.startAsynchronous();
            QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
            QCOMPARE(request.state(), DownloadRequest::State::Finished);
        }
        QCOMPARE(server.targets(), (QByteArrayList{"/a.mp3", "/b.mp3"}));
        QCOMPARE(server.connections(), 1);
    }

    // With resume attempts, a dropped transfer asks for the rest and appends it; a server that will not give
    // the rest gets asked for the whole body. Without them, the drop is the failure.
    void interruptedTransfersResume_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("attempts");
        QTest::addColumn<int>("requests");
        // The Range field of each request after the first ("" when none).
        QTest::addColumn<QByteArrayList>("ranges");
        QTest::addColumn<bool>("succeeds");
        QTest::addRow("the rest, by ETag") << "etag" << 5 << 2 << QByteArrayList{"bytes=1000- \"v1\""} << true;
        QTest::addRow("the rest, by Last-Modified")
            << "modified" << 5 << 2 << QByteArrayList{"bytes=1000- Fri, 01 Jan 2027 00:00:00 GMT"} << true;
        QTest::addRow("200: starts over") << "200" << 5 << 2 << QByteArrayList{"bytes=1000- \"v1\""} << true;
        QTest::addRow("416: starts over") << "416" << 5 << 3 << QByteArrayList{"bytes=1000- \"v1\"", ""} << true;
        QTest::addRow("no validator: starts over") << "none" << 5 << 2 << QByteArrayList{""} << true;
        QTest::addRow("attempts spent") << "drops" << 2 << 3 << QByteArrayList{"bytes=1000- \"v1\"", "bytes=1000- \"v1\""}
                                        << false;
        QTest::addRow("no attempts") << "etag" << 0 << 1 << QByteArrayList{} << false;
    }

    void interruptedTransfersResume()
    {
        QFETCH(QString, mode);
        QFETCH(int, attempts);
        QFETCH(int, requests);
        QFETCH(QByteArrayList, ranges);
        QFETCH(bool, succeeds);
        QByteArray body;
        for (int i = 0; body.size() < 2000; ++i)
            body += QByteArray::number(i) + ',';
        body.truncate(2000);
        const QByteArray validator = mode == "none" ? QByteArray()
                                     : mode == "modified" ? QByteArray("Last-Modified: Fri, 01 Jan 2027 00:00:00 GMT\r\n")
                                                          : QByteArray("ETag: \"v1\"\r\n");
        const QByteArray whole = okHead("Content-Length: 2000\r\n" + validator) + body;
        const ScriptedServer::Reply drop{{okHead("Content-Length: 2000\r\n" + validator) + body.left(1000)}, 0, false};
        ScriptedServer server;
        QVERIFY(server.listen());
        server.queueReply("/book.mp3", drop);
        if (mode == "etag" || mode == "modified")
            server.setReply("/book.mp3", {{"HTTP/1.1 206 Partial Content\r\nContent-Type: audio/mpeg\r\n"
                                           "Content-Range: bytes 1000-1999/2000\r\nContent-Length: 1000\r\n" +
                                           validator + "\r\n" + body.mid(1000)},
                                          0,
                                          false});
        else if (mode == "416")
            server.queueReply("/book.mp3", {{"HTTP/1.1 416 Range Not Satisfiable\r\nContent-Length: 0\r\n\r\n"}, 0, false});
        if (mode == "drops")
            server.setReply("/book.mp3", drop);
        else if (mode != "etag" && mode != "modified")
            server.setReply("/book.mp3", {{whole}, 0, false});

        const QString destination = m_dir->filePath(QStringLiteral("book.mp3"));
        DownloadRequest request(server.url(QStringLiteral("/book.mp3")));
        request.setDownloadDestinationPath(destination);
        request.setResumeAttempts(attempts);
        request.setResumeDelayMs(20);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        QCOMPARE(server.requests().size(), requests);
        QByteArrayList seen;
        for (const QByteArray &head : server.requests().mid(1)) {
            QByteArray range, ifRange;
            for (const QByteArray &line : head.split('\n')) {
                const QByteArray field = line.trimmed();
                if (field.toLower().startsWith("range:"))
                    range = field.mid(6).trimmed();
                if (field.toLower().startsWith("if-range:"))
                    ifRange = field.mid(9).trimmed();
            }
            seen.append(range.isEmpty() ? range : range + ' ' + ifRange);
        }
        QCOMPARE(seen, ranges);
        if (!succeeds) {
            QCOMPARE(int(outcome.error), int(DownloadRequest::Error::Incomplete));
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
            return;
        }
        QVERIFY2(outcome.finished == 1, qPrintable(request.errorString()));
        QCOMPARE(contentOf(destination), body);
        QCOMPARE(request.resumesMade(), 1);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"book.mp3"});
    }

    // Which proxy the environment names for a URL: lower case first, no_proxy's forms, credentials from the
    // proxy's URL.
    void proxyChoiceFollowsTheEnvironment_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("httpProxy");
        QTest::addColumn<QByteArray>("httpsProxy");
        QTest::addColumn<QByteArray>("noProxy");
        // "host:port user:password", or empty for a direct connection.
        QTest::addColumn<QString>("expected");
        const QByteArray proxy = "http://ann:p%40ss@proxy.lan:3128";
        QTest::addRow("http through http_proxy") << "http://books.example/a.mp3" << proxy << QByteArray()
                                                 << QByteArray() << "proxy.lan:3128 ann:p@ss";
        QTest::addRow("https through https_proxy")
            << "https://books.example/a.mp3" << QByteArray() << QByteArray("other.lan:8080") << QByteArray()
            << "other.lan:8080 :";
        QTest::addRow("https not through http_proxy")
            << "https://books.example/a.mp3" << proxy << QByteArray() << QByteArray() << "";
        QTest::addRow("no_proxy, the host") << "http://books.example/a.mp3" << proxy << QByteArray()
                                            << QByteArray("localhost, books.example") << "";
        QTest::addRow("no_proxy, a parent domain") << "http://cdn.books.example/a.mp3" << proxy << QByteArray()
                                                   << QByteArray(".books.example") << "";
        QTest::addRow("no_proxy, not a suffix of a name") << "http://notbooks.example/a.mp3" << proxy
                                                          << QByteArray() << QByteArray("books.example")
                                                          << "proxy.lan:3128 ann:p@ss";
        QTest::addRow("no_proxy, another port") << "http://books.example:8000/a.mp3" << proxy << QByteArray()
                                                << QByteArray("books.example:9000") << "proxy.lan:3128 ann:p@ss";
        QTest::addRow("no_proxy, the port") << "http://books.example:8000/a.mp3" << proxy << QByteArray()
                                            << QByteArray("books.example:8000") << "";
        QTest::addRow("no_proxy, everything") << "http://books.example/a.mp3" << proxy << QByteArray()
                                              << QByteArray("*") << "";
        QTest::addRow("proxy without a scheme") << "http://books.example/a.mp3" << QByteArray("proxy.lan:3128")
                                                << QByteArray() << QByteArray() << "proxy.lan:3128 :";
    }

    void proxyChoiceFollowsTheEnvironment()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, httpProxy);
        QFETCH(QByteArray, httpsProxy);
        QFETCH(QByteArray, noProxy);
        QFETCH(QString, expected);
        const QUrl target(url);
        const QNetworkProxy proxy = SystemProxyFactory::proxyFor(target.scheme(), target.host(),
                                                                 target.port(80), httpProxy, httpsProxy, noProxy);
        if (expected.isEmpty()) {
            QCOMPARE(proxy.type(), QNetworkProxy::NoProxy);
            return;
        }
        QCOMPARE(proxy.type(), QNetworkProxy::HttpProxy);
        QCOMPARE(QStringLiteral("%1:%2 %3:%4").arg(proxy.hostName()).arg(proxy.port()).arg(proxy.user(), proxy.password()),
                 expected);
    }

    // A download goes through the proxy the environment names, in either case, with the credentials of the
    // proxy's URL; no_proxy sends it direct.
    void downloadsGoThroughTheSystemProxy_data()
    {
        QTest::addColumn<QByteArray>("proxyVariable");
        QTest::addColumn<QByteArray>("noProxyVariable");
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("throughProxy");
        QTest::addColumn<bool>("succeeds");
        QTest::addRow("http_proxy") << QByteArray("http_proxy") << QByteArray() << QByteArray("s3cret") << true << true;
        QTest::addRow("HTTP_PROXY") << QByteArray("HTTP_PROXY") << QByteArray() << QByteArray("s3cret") << true << true;
        QTest::addRow("no_proxy") << QByteArray("http_proxy") << QByteArray("no_proxy") << QByteArray("s3cret")
                                  << false << true;
        QTest::addRow("NO_PROXY") << QByteArray("HTTP_PROXY") << QByteArray("NO_PROXY") << QByteArray("s3cret")
                                  << false << true;
        QTest::addRow("wrong proxy password")
            << QByteArray("http_proxy") << QByteArray() << QByteArray("wrong") << true << false;
    }

    void downloadsGoThroughTheSystemProxy()
    {
        QFETCH(QByteArray, proxyVariable);
        QFETCH(QByteArray, noProxyVariable);
        QFETCH(QByteArray, password);
        QFETCH(bool, throughProxy);
        QFETCH(bool, succeeds);
        if (TinyProxy::binary().isEmpty())
            QSKIP("tinyproxy is not installed (scripts/install-deps installs it)");
        TinyProxy proxy;
        QVERIFY(proxy.start("harkwell", "s3cret"));
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setReply("/a.mp3", {{okHead("Content-Length: 5\r\n") + "proxy"}, 0, false});
        EnvironmentScope environment;
        for (const char *name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY"})
            environment.set(name, QByteArray());
        environment.set(proxyVariable.constData(),
                        "http://harkwell:" + password + "@127.0.0.1:" + QByteArray::number(proxy.port()));
        if (!noProxyVariable.isEmpty())
            environment.set(noProxyVariable.constData(), "localhost,127.0.0.1");
        const QString destination = m_dir->filePath(QStringLiteral("a.mp3"));
        DownloadRequest request(server.url(QStringLiteral("/a.mp3")));
        request.setDownloadDestinationPath(destination);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        if (!succeeds) {
            QCOMPARE(outcome.failed, 1);
            QCOMPARE(server.requests().size(), 0);
            QVERIFY2(!request.errorString().contains(QLatin1String("wrong")), qPrintable(request.errorString()));
            return;
        }
        QVERIFY2(outcome.finished == 1, qPrintable(request.errorString()));
        QCOMPARE(contentOf(destination), QByteArray("proxy"));
        QCOMPARE(server.requests().size(), 1);
        // tinyproxy names itself to the server.
        QCOMPARE(server.requests().first().toLower().contains("(tinyproxy/"), throughProxy);
    }

    // The disk fills while a large body arrives: the write fails on the worker, the request fails with the
    // system's reason, its connection is closed and no part of the file stays.
    void diskFillingUpDuringTheBodyFails()
    {
        ScratchDisk disk(m_dir->filePath(QStringLiteral("disk")), 3 * 1024 * 1024);
        if (!disk.fullDiskUnavailable().isEmpty())
            QSKIP(qPrintable(disk.fullDiskUnavailable()));
        const QString path = QStringLiteral("/bench/one-hour.mp3");
        DownloadRequest request(m_server->url(path));
        request.setDownloadDestinationPath(disk.path() + QStringLiteral("/long.mp3"));
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 10000);
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(int(outcome.error), int(DownloadRequest::Error::FileWrite));
        QVERIFY2(request.errorString().contains(QStringLiteral("No space left on device")),
                 qPrintable(request.errorString()));
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 20000);
        QCOMPARE(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
    }

    // A program that ends with a request still running exits cleanly, and nothing of the request calls back
    // once the application object is gone, even when the request itself goes only after it.
    void quittingWithARequestRunningExitsCleanly_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addRow("event loop quits") << "quit";
        QTest::addRow("application destroyed without quitting") << "destroy";
    }

    void quittingWithARequestRunningExitsCleanly()
    {
        QFETCH(QString, mode);
        QProcess helper;
        helper.start(QStringLiteral(DOWNLOAD_TEARDOWN_HELPER),
                     {mode, m_server->url(trackPath + QStringLiteral("?stallAfter=4000")).toString()});
        // The server runs in this process's event loop, which must go on while the helper runs.
        QSignalSpy finished(&helper, &QProcess::finished);
        QVERIFY(finished.wait(60000));
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput().trimmed(), QByteArray("progressed 1 running 1 late 0"));
    }

    // Every folder below the root and the destination itself are taken as they are, never through a link,
    // however late the link appears.
    void linksBelowTheRootAreNotFollowed_data()
    {
        QTest::addColumn<QString>("linkAt");
        QTest::addColumn<QString>("destination");
        QTest::addRow("folder") << "book"
                                << "book/track.mp3";
        QTest::addRow("folder deeper down") << "book/inner"
                                            << "book/inner/track.mp3";
        QTest::addRow("destination file") << "book/track.mp3"
                                          << "book/track.mp3";
    }

    void linksBelowTheRootAreNotFollowed()
    {
        QFETCH(QString, linkAt);
        QFETCH(QString, destination);
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        writeFile(outside.filePath(QStringLiteral("victim.mp3")), "precious");
        const QString link = m_dir->filePath(linkAt);
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
        QVERIFY(QFile::link(linkAt.endsWith(QLatin1String(".mp3"))
                                ? outside.filePath(QStringLiteral("victim.mp3"))
                                : outside.path(),
                            link));
        DownloadRequest request(m_server->url(trackPath));
        request.setDownloadDestinationPath(m_dir->filePath(destination));
        request.setDestinationRoot(m_dir->path());
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 20000);
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(int(outcome.error), int(DownloadRequest::Error::RefusedPath));
        QCOMPARE(request.errorString(), QStringLiteral("Refused symbolic link ") + link);
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("victim.mp3")});
        QCOMPARE(contentOf(outside.filePath(QStringLiteral("victim.mp3"))), QByteArray("precious"));
    }

    // A link put at the destination while the body arrives is refused when the file would be moved there.
    void linkAppearingDuringTheTransferIsRefused()
    {
        QTemporaryDir outside;
        QVERIFY(outside.isValid());
        writeFile(outside.filePath(QStringLiteral("victim.mp3")), "precious");
        const QString destination = m_dir->filePath(QStringLiteral("track.mp3"));
        DownloadRequest request(m_server->url(trackPath + QStringLiteral("?rate=20000")));
        request.setDownloadDestinationPath(destination);
        request.setDestinationRoot(m_dir->path());
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.progress.isEmpty(), 20000);
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim.mp3")), destination));
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 15000);
        QCOMPARE(int(outcome.error), int(DownloadRequest::Error::RefusedPath));
        QCOMPARE(contentOf(outside.filePath(QStringLiteral("victim.mp3"))), QByteArray("precious"));
        QVERIFY(QFileInfo(destination).isSymLink());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"track.mp3"});
    }

private:
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // A port on which nothing listens.
    static quint16 closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    std::unique_ptr<SampleServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

QTEST_GUILESS_MAIN(TestDownloadRequest)
#include "tst_downloadrequest.moc"
