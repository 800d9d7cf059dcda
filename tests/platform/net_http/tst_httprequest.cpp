/*
 * Downloads files from a local sample server and checks what reaches the disk, what the callbacks
 * report and in which order. The first tests drive one HttpRequest, the next ones a NetworkQueue
 * that runs several, and the last ones cover large bodies, program exit and symbolic links. Query
 * parameters in the url make the server stall, drop, slow down or redirect, which holds a transfer
 * in a known state while the test acts. init() gives each data row its own server and empty
 * folder, so connection counts and folder listings can be compared exactly.
 */
#include "SampleContent.h"
#include "SampleServer.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/NetworkQueue.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// Serves both as the path on the server and, appended to the sample content folder, as the file
// holding the expected bytes.
const QString trackPath = QStringLiteral("/audio/lighthouse_ledger/01_first_entry.mp3");

// A file that cannot be opened gives the same empty array as an empty file.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// What the callbacks of one request reported.
struct Outcome
{
    // Counters instead of flags, so that a second report of the same end shows up as 2.
    int finished = 0;
    int failed = 0;
    // Copied inside the failure callback, so it shows the error as callers see it at that moment;
    // it stays None when no failure is reported.
    HttpRequest::Error error = HttpRequest::Error::None;
    QList<double> progress;
};

// The callbacks keep the raw pointer, so the outcome must live for as long as the request can
// still call back.
void watch(HttpRequest *request, Outcome *outcome)
{
    request->setDidFinishCallback([outcome](HttpRequest *) { ++outcome->finished; });
    request->setDidFailCallback([outcome](HttpRequest *r) {
        ++outcome->failed;
        outcome->error = r->error();
    });
    request->setDownloadProgressCallback([outcome](HttpRequest *, double p) { outcome->progress.append(p); });
}

} // namespace

class TestHttpRequest : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // A fresh server per test, so that its open connections are this test's own.
        m_server = TestSupport::startSampleServer();
        // A failed check in init() makes Qt Test skip the test function, so the tests use both
        // members without a null check.
        QVERIFY(m_server);
        // Replacing the pointer also deletes the previous folder with its files.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }

    void cleanup()
    {
        // Requests handed to a queue are deleted later, through posted events. Those are delivered
        // here by hand, so that the requests are gone before the server they talk to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_server.reset();
    }

    void downloadLandsWholeAtItsDestination_data()
    {
        // The requested path and the file whose bytes are expected differ only for the redirect,
        // where "/?redirect=" plus the track path must deliver the track itself.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("served");
        QTest::addColumn<bool>("destinationExists");
        QTest::addRow("new file") << trackPath << trackPath << false;
        QTest::addRow("replaces an older file") << trackPath << trackPath << true;
        // The file on disk has a real space in its name, while the url needs it encoded, so this
        // row covers the conversion on the way.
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

        HttpRequest request(m_server->url(path));
        request.setDownloadDestinationPath(destination);
        // Set here as well, to show that the refusal list does not get in the way of an audio
        // response.
        request.setRefusedContentTypes({QStringLiteral("text/html")});
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        // The macro runs the event loop between checks; without it neither the server nor the
        // request would make progress, as both live in this process.
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 5000);

        QCOMPARE(outcome.finished, 1);
        QCOMPARE(outcome.failed, 0);
        const QByteArray expected = contentOf(TestSupport::sampleContentDir() + served);
        // Two unreadable files would compare as equal, so the expected bytes must be there first.
        QVERIFY(!expected.isEmpty());
        QCOMPARE(contentOf(destination), expected);
        QCOMPARE(request.responseStatusCode(), 200);
        QCOMPARE(request.totalBytesRead(), qint64(expected.size()));
        // Progress is bytes over the announced length, rising to exactly 1.
        QVERIFY(!outcome.progress.isEmpty());
        // An exact comparison works because the last value divides a byte count by itself, which
        // is 1.0 without rounding.
        QCOMPARE(outcome.progress.last(), 1.0);
        // Equal neighbours are allowed; only a step backwards fails.
        QVERIFY(std::is_sorted(outcome.progress.cbegin(), outcome.progress.cend()));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("track.mp3")});
    }

    void failedRequestLeavesNothingAtItsDestination_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("error");
        const QString track = trackPath;
        QTest::addRow("not found") << track + "?status=404" << int(HttpRequest::Error::HttpStatus);
        QTest::addRow("server error") << track + "?status=503" << int(HttpRequest::Error::HttpStatus);
        QTest::addRow("no such file")
            << QStringLiteral("/audio/none.mp3") << int(HttpRequest::Error::HttpStatus);
        QTest::addRow("HTML page instead of the file")
            << track + "?html=1" << int(HttpRequest::Error::RefusedContentType);
        // The connection closes after 5000 bytes, before the announced length is reached, so the
        // end of the stream must not pass for success.
        QTest::addRow("connection dropped halfway")
            << track + "?dropAfter=5000" << int(HttpRequest::Error::Incomplete);
        // Here the announced length is the false part: the body ends before 900000 bytes have
        // come.
        QTest::addRow("shorter body than announced")
            << track + "?length=900000" << int(HttpRequest::Error::Incomplete);
        QTest::addRow("stalled") << track + "?stallAfter=5000" << int(HttpRequest::Error::TimedOut);
        // With no byte sent at all, the time-out must also cover the wait for the start of the
        // body.
        QTest::addRow("stalled before any byte")
            << track + "?stallAfter=0" << int(HttpRequest::Error::TimedOut);
        // A redirect away from HTTP is not followed, so the redirect response itself counts as the
        // failure and the local file is never read.
        QTest::addRow("redirect to a local file")
            << QStringLiteral("/?redirect=file:///etc/passwd") << int(HttpRequest::Error::HttpStatus);
    }

    void failedRequestLeavesNothingAtItsDestination()
    {
        QFETCH(QString, path);
        QFETCH(int, error);
        // Each row runs twice in the same folder: first with no file at the destination, then with
        // an older one that has to survive.
        for (const bool destinationExists : {false, true}) {
            const QString destination = m_dir->filePath(QStringLiteral("track.mp3"));
            // Clears whatever the previous pass left; on the first pass there is nothing to remove
            // and the result is ignored.
            QFile::remove(destination);
            if (destinationExists)
                writeFile(destination, "older download");

            HttpRequest request(m_server->url(path));
            request.setDownloadDestinationPath(destination);
            request.setRefusedContentTypes({QStringLiteral("text/html")});
            // Short only where the stall is the point, so that a slow machine gives no false time-out.
            if (error == int(HttpRequest::Error::TimedOut))
                request.setTimeOutSeconds(0.4);
            Outcome outcome;
            watch(&request, &outcome);
            request.startAsynchronous();
            QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 5000);

            QCOMPARE(outcome.finished, 0);
            QCOMPARE(outcome.failed, 1);
            QCOMPARE(int(outcome.error), error);
            QVERIFY(!request.errorString().isEmpty());
            // No partial file, and a complete older file is kept.
            QCOMPARE(QFileInfo::exists(destination), destinationExists);
            if (destinationExists)
                QCOMPARE(contentOf(destination), QByteArray("older download"));
            // The count catches a leftover under another name, which the check of the destination
            // alone would miss.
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
            << trackPath << QStringLiteral("no/such/folder/a.mp3") << int(HttpRequest::Error::FileWrite);
        QTest::addRow("not HTTP") << QStringLiteral("file:///etc/passwd") << QStringLiteral("a.mp3")
                                  << int(HttpRequest::Error::InvalidUrl);
        QTest::addRow("nothing listening")
            << QStringLiteral("http://127.0.0.1:%1/a.mp3").arg(closedPort()) << QStringLiteral("a.mp3")
            << int(HttpRequest::Error::ConnectionFailed);
    }

    void failsWithoutTouchingTheNetwork()
    {
        QFETCH(QString, url);
        QFETCH(QString, destination);
        QFETCH(int, error);
        HttpRequest request(url.startsWith('/') ? m_server->url(url) : QUrl(url));
        // For "no/such/folder/a.mp3" the parent folders do not exist and the request has to fail
        // instead of creating them.
        request.setDownloadDestinationPath(m_dir->filePath(destination));
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        // Never called back from inside the start.
        QCOMPARE(outcome.failed, 0);
        // The failure arrives only once the event loop runs, so a caller can finish its own setup
        // after the start.
        QTRY_COMPARE_WITH_TIMEOUT(outcome.failed, 1, 5000);
        QCOMPARE(int(outcome.error), error);
        QCOMPARE(outcome.finished, 0);
        // Folders are listed too, which would reveal a "no" folder made on the way to the missing
        // path.
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot),
                 QStringList());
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
        // The server stops after 8000 bytes, so the transfer is certain to be still running when
        // it is cancelled.
        HttpRequest request(m_server->url(trackPath + "?stallAfter=8000"));
        request.setDownloadDestinationPath(destination);
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.totalBytesRead(), qint64(8000), 5000);
        if (clearCallbacksFirst)
            request.clearCallbacks();
        // The failure callback runs inside cancel(): the count is compared right after it, with no
        // event loop in between. Callbacks that should stay silent must therefore be cleared
        // before this call.
        request.cancel();
        QCOMPARE(request.error(), HttpRequest::Error::Cancelled);
        QCOMPARE(outcome.failed, clearCallbacksFirst ? 0 : 1);
        QCOMPARE(outcome.finished, 0);
        // The server has to notice the closed connection through the event loop, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 0, 5000);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
        // Cancelling a request that has already ended must not report a second failure.
        request.cancel();
        QCOMPARE(outcome.failed, clearCallbacksFirst ? 0 : 1);
    }

    void queueRunsAtMostFourAndCancelsAllOnFailure()
    {
        NetworkQueue queue;
        // Urls and errors are copied out in the callback, because the queue deletes its requests
        // after they end.
        QList<QVariantMap> failures;
        queue.setRequestDidFailCallback([&failures](HttpRequest *r) {
            failures.append({{"url", r->url().toString()}, {"error", int(r->error())}});
        });
        int finished = 0;
        queue.setRequestDidFinishCallback([&finished](HttpRequest *) { ++finished; });
        // Guarded pointers turn null when the queue deletes a request, where plain ones would
        // dangle.
        QList<QPointer<HttpRequest>> requests;
        for (int i = 0; i < 6; ++i) {
            // The number n makes each url distinct, so a failure can be matched to its request.
            auto *request =
                new HttpRequest(m_server->url(trackPath + QStringLiteral("?stallAfter=1000&n=%1").arg(i)));
            request->setDownloadDestinationPath(m_dir->filePath(QStringLiteral("%1.mp3").arg(i)));
            // The first one gives up soon; the others would wait for the full time-out.
            if (i == 0)
                request->setTimeOutSeconds(0.8);
            requests.append(request);
            queue.addOperation(request);
        }
        // Nothing starts before go().
        QCOMPARE(requests.first()->state(), HttpRequest::State::Ready);
        QCOMPARE(queue.runningCount(), 0);
        queue.go();
        // go() starts the first four directly, before the event loop runs again; the remaining two
        // of the six wait.
        QCOMPARE(queue.runningCount(), 4);
        QCOMPARE(queue.requestsCount(), 6);
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 4, 5000);
        // Index 4 is the fifth request, the first one beyond the limit.
        QCOMPARE(requests.at(4)->state(), HttpRequest::State::Ready);

        // The time-out of the first cancels the three running and the two waiting.
        const QString first = requests.first()->url().toString();
        // One time-out, three running requests cancelled and two waiting ones cancelled make six
        // reports.
        QTRY_COMPARE_WITH_TIMEOUT(failures.size(), 6, 5000);
        // The cause comes first in the list, before the cancels that follow from it.
        QCOMPARE(failures.first().value("url").toString(), first);
        QCOMPARE(failures.first().value("error").toInt(), int(HttpRequest::Error::TimedOut));
        for (int i = 1; i < failures.size(); ++i)
            QCOMPARE(failures.at(i).value("error").toInt(), int(HttpRequest::Error::Cancelled));
        QCOMPARE(finished, 0);
        QCOMPARE(queue.requestsCount(), 0);
        QCOMPARE(queue.progress(), 0.0);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList());
    }

    void queueProgressCountsWholeRequests()
    {
        NetworkQueue queue;
        QList<double> progress;
        // Holds the newest progress value at each finish, or -1 if a finish came before any
        // progress.
        QList<double> progressSeenAtFinish;
        queue.setProgressCallback([&progress](double p) { progress.append(p); });
        queue.setRequestDidFinishCallback(
            [&](HttpRequest *) { progressSeenAtFinish.append(progress.isEmpty() ? -1 : progress.last()); });
        // Eight files make each step 1/8 = 0.125, which a double holds exactly, so the lists can
        // be compared without a tolerance.
        const QStringList files{"chapter_01.mp3", "chapter_02.mp3", "chapter_03.mp3", "chapter_04.mp3",
                                "chapter_05.mp3", "chapter_06.mp3", "chapter_07.mp3", "chapter_08.mp3"};
        for (const QString &file : files) {
            auto *request = new HttpRequest(m_server->url("/audio/clockmaker_lindenfall/" + file));
            request->setDownloadDestinationPath(m_dir->filePath(file));
            queue.addOperation(request);
        }
        queue.go();
        QTRY_COMPARE_WITH_TIMEOUT(queue.finishedCount(), 8, 10000);
        // One value per finished request and none in between: bytes of a running download do not
        // move the queue's progress.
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
        queue.setRequestDidFailCallback([&callbacks](HttpRequest *) { ++callbacks; });
        queue.setRequestDidFinishCallback([&callbacks](HttpRequest *) { ++callbacks; });
        queue.setProgressCallback([&callbacks](double) { ++callbacks; });
        QList<QPointer<HttpRequest>> stalled;
        // Five requests against a limit of four leave one waiting, so the reset meets both kinds.
        for (int i = 0; i < 5; ++i) {
            auto *request =
                new HttpRequest(m_server->url(trackPath + QStringLiteral("?stallAfter=1000&n=%1").arg(i)));
            request->setDownloadDestinationPath(m_dir->filePath(QStringLiteral("%1.mp3").arg(i)));
            stalled.append(request);
            queue.addOperation(request);
        }
        queue.go();
        // Waits until the four transfers are connected, so that the reset interrupts real network
        // traffic.
        QTRY_COMPARE_WITH_TIMEOUT(m_server->openConnections(), 4, 5000);
        queue.reset();
        QCOMPARE(callbacks, 0);
        QCOMPARE(queue.requestsCount(), 0);
        QCOMPARE(queue.addedCount(), 0);
        QVERIFY(queue.isSuspended());
        // Stopped at once (they are deleted later), running and waiting alike.
        for (const QPointer<HttpRequest> &request : stalled) {
            // Still present right after the reset: the deletion waits for the event loop, so a
            // request is not destroyed under code that is using it.
            QVERIFY(request);
            QCOMPARE(request->error(), HttpRequest::Error::Cancelled);
        }

        int finished = 0;
        // Only the finish callback is set again for the second run.
        queue.setRequestDidFinishCallback([&finished](HttpRequest *) { ++finished; });
        auto *request = new HttpRequest(m_server->url(trackPath));
        request->setDownloadDestinationPath(m_dir->filePath(QStringLiteral("again.mp3")));
        queue.addOperation(request);
        queue.go();
        QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 5000);
        QCOMPARE(queue.progress(), 1.0);
        // The second run brought progress to 1.0, yet the old counter is still 0, so the reset has
        // dropped the earlier callbacks.
        QCOMPARE(callbacks, 0);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("again.mp3")});
    }

    // A request whose body has arrived leaves its slot to the next one while its file goes to the disk; it
    // still counts as running, and its finish (the file in place) comes later.
    void queueStartsTheNextWhileAFileIsCommitted()
    {
        NetworkQueue queue;
        // With a single slot, the second request can start only when the first gives its slot up.
        queue.setMaxConcurrentOperationCount(1);
        QList<double> progress;
        queue.setProgressCallback([&progress](double p) { progress.append(p); });
        const QStringList files{"chapter_01.mp3", "chapter_02.mp3"};
        QList<QPointer<HttpRequest>> requests;
        for (const QString &file : files) {
            auto *request = new HttpRequest(m_server->url("/audio/clockmaker_lindenfall/" + file));
            request->setDownloadDestinationPath(m_dir->filePath(file));
            requests.append(request);
            queue.addOperation(request);
        }
        // Connected after the queue, so this sees the queue as it left it.
        QVariantMap seen;
        // Direct connections run in the order they were made. The states are copied here because
        // they change again before the final checks.
        connect(requests.first(), &HttpRequest::transferFinished, this, [&] {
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
        QCOMPARE(seen.value("secondState").toInt(), int(HttpRequest::State::Executing));
        // Only the second is transferring, but the first still counts as running while its file is
        // committed, so running is 2 with a limit of 1.
        QCOMPARE(seen.value("transferring").toInt(), 1);
        QCOMPARE(seen.value("running").toInt(), 2);
        QCOMPARE(seen.value("destination").toBool(), false);
        // The finish moves the progress, not the end of the transfer: one of two files in place
        // gives 0.5, both give 1.0.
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
        queue.setRequestDidFailCallback([&errors](HttpRequest *r) { errors.append(int(r->error())); });
        int finished = 0;
        queue.setRequestDidFinishCallback([&finished](HttpRequest *) { ++finished; });
        const QString destination = m_dir->filePath(QStringLiteral("first.mp3"));
        // Slowed down so that there is time to place the link before the body is complete.
        auto *first = new HttpRequest(m_server->url(trackPath + QStringLiteral("?rate=20000")));
        first->setDownloadDestinationPath(destination);
        // The second never ends on its own.
        auto *second = new HttpRequest(m_server->url(trackPath + QStringLiteral("?stallAfter=1000&n=2")));
        second->setDownloadDestinationPath(m_dir->filePath(QStringLiteral("second.mp3")));
        // The queue may delete the second request during the test, so the lambda checks this
        // pointer before using it.
        QPointer<HttpRequest> secondSeen(second);
        queue.addOperation(first);
        queue.addOperation(second);
        // After the queue's own connection.
        bool secondStartedFirst = false;
        connect(first, &HttpRequest::transferFinished, this,
                [&] { secondStartedFirst = secondSeen && secondSeen->isExecuting(); });
        queue.go();
        // Once bytes have arrived, the request has passed its start, so the link below can only be
        // met at the final move.
        QTRY_VERIFY_WITH_TIMEOUT(first->totalBytesRead() > 0, 5000);
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim.mp3")), destination));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 2, 15000);
        QVERIFY(secondStartedFirst);
        // The order matters: the refused commit is reported first, and the cancel of the second
        // request follows from it.
        QCOMPARE(errors, (QList<int>{int(HttpRequest::Error::RefusedPath), int(HttpRequest::Error::Cancelled)}));
        QCOMPARE(finished, 0);
        QCOMPARE(queue.requestsCount(), 0);
        QCOMPARE(contentOf(outside.filePath(QStringLiteral("victim.mp3"))), QByteArray("precious"));
        // Hidden and system entries are included so that a temporary file under a dotted name
        // would be seen; only the link remains.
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
        // Guards the premise of the test: a smaller sample would not show writing that overlaps
        // with the transfer.
        QVERIFY(expected.size() > 8 * 1024 * 1024);
        const qint64 half = expected.size() / 2;
        // Stalling at exactly half the size gives the cancel a fixed point: the received count
        // stops there and cannot run past it.
        HttpRequest request(m_server->url(cancelHalfway ? path + QStringLiteral("?stallAfter=%1").arg(half)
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
            // Listed straight after cancel() without running the event loop, so the partial file
            // has to be removed before that call returns.
            QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 10000);
        QCOMPARE(outcome.finished, 1);
        QCOMPARE(contentOf(destination), expected);
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"long.mp3"});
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
        // The path of the helper program comes from a macro set by the build. The stall after 4000
        // bytes keeps the request open while the helper shuts down.
        helper.start(QStringLiteral(HTTP_TEARDOWN_HELPER),
                     {mode, m_server->url(trackPath + QStringLiteral("?stallAfter=4000")).toString()});
        // The server runs in this process's event loop, which must go on while the helper runs.
        QSignalSpy finished(&helper, &QProcess::finished);
        // Process signals are delivered through the event loop, so a spy made after the start
        // still sees the end. The helper gives up waiting by itself after 3 seconds, well within
        // this limit.
        QVERIFY(finished.wait(20000));
        // A crash during teardown shows up here as CrashExit, separately from the exit code.
        QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
        QCOMPARE(helper.exitCode(), 0);
        QCOMPARE(helper.readAllStandardOutput().trimmed(), QByteArray("progressed 1 running 1 late 0"));
    }

    // Every folder below the root and the destination itself are taken as they are, never through a link,
    // however late the link appears.
    void linksBelowTheRootAreNotFollowed_data()
    {
        // The link can sit at a folder above the destination or at the destination itself; the
        // test makes the link first and then downloads to the destination.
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
        // Creates only the folders above the link: for "book/inner" that is "book", leaving
        // "inner" free to become the link.
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
        // A name ending in .mp3 links to the outside file, other names to the outside folder, so
        // the link has the type its place in the path calls for.
        QVERIFY(QFile::link(linkAt.endsWith(QLatin1String(".mp3"))
                                ? outside.filePath(QStringLiteral("victim.mp3"))
                                : outside.path(),
                            link));
        HttpRequest request(m_server->url(trackPath));
        request.setDownloadDestinationPath(m_dir->filePath(destination));
        // Marks where the checking of folders begins; the path down to this root is not part of
        // the check.
        request.setDestinationRoot(m_dir->path());
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 5000);
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(int(outcome.error), int(HttpRequest::Error::RefusedPath));
        // The message names the link that was met, which for the folder rows is not the
        // destination.
        QCOMPARE(request.errorString(), QStringLiteral("Refused symbolic link ") + link);
        // A write through a folder link would leave a second entry here, even with the outside
        // file unchanged.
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
        // The limited rate leaves time between the first progress report and the final move.
        HttpRequest request(m_server->url(trackPath + QStringLiteral("?rate=20000")));
        request.setDownloadDestinationPath(destination);
        request.setDestinationRoot(m_dir->path());
        Outcome outcome;
        watch(&request, &outcome);
        request.startAsynchronous();
        // Progress proves that the body is arriving, so the link made next was not there when the
        // request started.
        QTRY_VERIFY_WITH_TIMEOUT(!outcome.progress.isEmpty(), 5000);
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("victim.mp3")), destination));
        QTRY_COMPARE_WITH_TIMEOUT(request.hasEnded(), true, 15000);
        QCOMPARE(int(outcome.error), int(HttpRequest::Error::RefusedPath));
        QCOMPARE(contentOf(outside.filePath(QStringLiteral("victim.mp3"))), QByteArray("precious"));
        // Moving a file onto the link would have replaced it with a regular file, so it must still
        // be a link.
        QVERIFY(QFileInfo(destination).isSymLink());
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"track.mp3"});
    }

private:
    // A failed open is recorded as a test failure and returns from this helper only. The file
    // object closes and flushes on return, so the content is on disk for the caller.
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
        // Port 0 lets the system choose a free port. The server object closes on return, so a
        // later connection to that number is refused.
        probe.listen(QHostAddress::LocalHost, 0);
        return probe.serverPort();
    }

    // Destroyed in cleanup() after each data row, while the folder stays until the next init() or
    // the end of the test object.
    std::unique_ptr<SampleServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Provides a core application without a display, which is enough for the event loop that sockets,
// timers and processes need.
QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"
