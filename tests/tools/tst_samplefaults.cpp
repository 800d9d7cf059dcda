// The sample server's fault modes, pacing and limits, driven over real sockets on 127.0.0.1 with Qt Network.
#include "SampleContent.h"
#include "SampleHttp.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QStandardPaths>
#include <QtTest>
#include "TestMain.h"

using namespace SampleHttp;

// Most slots share one server and one network manager. Those that count open connections or change
// the idle timeout make a server of their own, and those that leave a connection stalled, cut or
// aborted make a manager of their own, so that nothing spills over into the next test.
class TestSampleFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void statusAndHtmlFaults_data();
    void statusAndHtmlFaults();
    void redirects_data();
    void redirects();
    void stallKeepsTheConnectionOpen();
    void repeatedStallsComeBack();
    void dropAndWrongLength_data();
    void dropAndWrongLength();
    void pacedStreams_data();
    void pacedStreams();
    void liveStreamLoops();
    void malformedRequests_data();
    void malformedRequests();
    void pipelinedRequestsOnOneConnection();
    void closesIdleConnections_data();
    void closesIdleConnections();

private:
    std::unique_ptr<SampleServer> m_server;
    QNetworkAccessManager m_manager;
};

void TestSampleFaults::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    // Silences the server's informational messages, which would otherwise mix with the test
    // output.
    QLoggingCategory::setFilterRules(QStringLiteral("harkwell.sampleserver.info=false"));
    m_server = TestSupport::startSampleServer();
    QVERIFY(m_server);
    QVERIFY(m_server->port() != 0);
    // fileBytes gives empty bytes for a missing file, and comparisons against those would mislead,
    // so the content is checked before the tests run.
    QVERIFY2(!fileBytes(firstEntry).isEmpty(), "sample content missing: build harkwell_sample_content");
}

// The first three rows ask for a fault and get it. The others carry a value the server must refuse
// with 400 instead of ignoring it and sending the audio.
void TestSampleFaults::statusAndHtmlFaults_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addRow("not found") << "status=404" << 404 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("server error") << "status=500" << 500 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("HTML error page with 200") << "html=1" << 200 << QByteArray("text/html; charset=utf-8");
    // 200 is a valid HTTP status but not one that can be asked for as a fault.
    QTest::addRow("status out of range") << "status=200" << 400 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("malformed number") << "stallAfter=ten" << 400 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("stallEvery of zero") << "stallEvery=0" << 400 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("stallFor over the limit")
        << "stallEvery=10&stallFor=999999" << 400 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("unknown ICY fault") << "icyFault=loud" << 400 << QByteArray("text/html; charset=utf-8");
}

void TestSampleFaults::statusAndHtmlFaults()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    // The path names a real audio file, so a fault that was ignored would show up as audio in the
    // body.
    const auto reply = fetch(m_manager, m_server->url("/" + firstEntry + "?" + query));
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(reply->headers.value("content-type"), contentType);
    QVERIFY(reply->body.startsWith("<!DOCTYPE html>"));
    // ID3 is the mark of the tag at the start of an MP3; finding it would mean that audio was sent
    // along with the page.
    QVERIFY(!reply->body.contains("ID3"));
}

void TestSampleFaults::redirects_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location"); // "@" stands for the server's own address
    QTest::addRow("another path") << "redirect=/" + firstEntry << 302 << "@/" + firstEntry;
    // The status in the query replaces the 302 that a redirect has by default.
    QTest::addRow("permanent") << "redirect=/ListAlbum.plist&status=301" << 301 << "@/ListAlbum.plist";
    // A target outside HTTP must come back in the Location header unchanged. It is not followed,
    // since the test goes on only for addresses that start with "http".
    QTest::addRow("file URL") << "redirect=file:///etc/passwd" << 302 << "file:///etc/passwd";
}

void TestSampleFaults::redirects()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, location);
    location.replace(QLatin1String("@"), m_server->url(QString()).toString());
    // The default policy of fetch leaves redirects alone, so the redirect reply itself can be
    // examined here.
    const auto reply = fetch(m_manager, m_server->url("/anything?" + query));
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(QString::fromUtf8(reply->headers.value("location")), location);
    if (location.startsWith(QLatin1String("http"))) {
        // The same request again, now followed to its target, which has to deliver the file named
        // in the address.
        const auto followed = fetch(m_manager, m_server->url("/anything?" + query), {}, false,
                                    QNetworkRequest::NoLessSafeRedirectPolicy);
        QVERIFY(followed);
        QCOMPARE(followed->status, 200);
        // mid(1) drops the leading slash: /ListAlbum.plist becomes ListAlbum.plist, a path within
        // the sample content.
        QVERIFY(followed->body == fileBytes(QUrl(location).path().mid(1)));
    }
}

// Uses a server of its own, because the counts of open connections below must not include those
// kept alive by the shared manager.
void TestSampleFaults::stallKeepsTheConnectionOpen()
{
    SampleServer server(TestSupport::sampleContentDir());
    QVERIFY(server.listen());
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(server.url("/" + firstEntry + "?stallAfter=3000")));
    QByteArray received;
    connect(reply, &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
    // The size has to come to rest at exactly 3000; the checks further down show that it also
    // stays there.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3000, 10000);
    QVERIFY(received == fileBytes(firstEntry).left(3000));

    // Whole requests on other connections come and go meanwhile; the stalled one stays open, silent.
    for (int i = 0; i < 3; ++i) {
        // This manager is destroyed at the end of each round and its connection with it; otherwise
        // the count could not fall back to one.
        QNetworkAccessManager other;
        const auto full = fetch(other, server.url("/" + firstEntry));
        QVERIFY(full && full->status == 200);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, 20000);
    // Bytes that have arrived but were not read yet are counted too, so late data cannot hide in
    // the reply's buffer.
    QCOMPARE(received.size() + reply->bytesAvailable(), 3000);
    QVERIFY(!reply->isFinished());

    // Giving up on the client's side must also free the connection on the server's side.
    reply->abort();
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 20000);
    reply->deleteLater();
}

void TestSampleFaults::repeatedStallsComeBack()
{
    // Pauses of 500 ms after every 2000 bytes: the whole range still arrives on the one connection, with a
    // silence after each 2000 bytes.
    const int stallsBefore = m_server->stallsMade();
    QNetworkAccessManager manager;
    QNetworkRequest request(m_server->url("/" + firstEntry + "?stallEvery=2000&stallFor=500"));
    // Both ends of a range are included, so this asks for 8000 bytes, four portions of 2000.
    request.setRawHeader("Range", "bytes=0-7999");
    QNetworkReply *reply = manager.get(request);
    QByteArray received;
    QList<qint64> silentAt; // bytes received when a silence of over 250 ms ended
    QElapsedTimer sinceData;
    sinceData.start();
    connect(reply, &QNetworkReply::readyRead, this, [&] {
        // The silence is judged before the new bytes are added, so the entry is the count at which
        // sending paused: after 2000 bytes and 500 ms of quiet, the next data records 2000. The
        // limit of 250 ms is half the pause, which leaves room for delays either way.
        if (sinceData.elapsed() > 250)
            silentAt << received.size();
        received += reply->readAll();
        sinceData.restart();
    });
    QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    QVERIFY(received == fileBytes(firstEntry).left(8000));
    // No 8000 here: a silence is noted when data follows it, and nothing follows the last portion.
    QCOMPARE(silentAt, (QList<qint64>{2000, 4000, 6000}));
    // The server counts each of them, and the one after the last 2000 bytes, before the reply ends.
    QCOMPARE(m_server->stallsMade() - stallsBefore, 4);
    reply->deleteLater();
}

void TestSampleFaults::dropAndWrongLength_data()
{
    // The last row claims 4000 bytes more than the file has, so its real size is needed before the
    // rows are made.
    const qsizetype size = fileBytes(firstEntry).size();
    QTest::addColumn<QString>("query");
    QTest::addColumn<qsizetype>("received");
    QTest::addColumn<bool>("failed");
    QTest::addRow("dropped after 5000 bytes") << "dropAfter=5000" << qsizetype(5000) << true;
    QTest::addRow("dropped before any byte") << "dropAfter=0" << qsizetype(0) << true;
    // The client stops at the announced length and sees a complete reply, so a length that is too
    // small shortens the body without an error.
    QTest::addRow("length claims too little") << "length=100" << qsizetype(100) << false;
    // The whole file arrives, but the connection ends before the announced length is reached,
    // which the client reports as an error.
    QTest::addRow("length claims too much") << "length=" + QString::number(size + 4000) << size << true;
}

void TestSampleFaults::dropAndWrongLength()
{
    QFETCH(QString, query);
    QFETCH(qsizetype, received);
    QFETCH(bool, failed);
    QNetworkAccessManager manager; // a fresh one: these replies spoil their connection
    const auto reply = fetch(manager, m_server->url("/" + firstEntry + "?" + query));
    QVERIFY(reply);
    QCOMPARE(reply->body.size(), received);
    // What arrives before the cut must be the true start of the file, not just the right number of
    // bytes.
    QVERIFY(reply->body == fileBytes(firstEntry).left(received));
    QCOMPARE(reply->error != QNetworkReply::NoError, failed);
}

void TestSampleFaults::pacedStreams_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<qsizetype>("offset"); // sent as a range when above 0
    QTest::addColumn<qint64>("bytesPerSecond");
    QTest::addColumn<qint64>("burst");
    // The one-hour track at 24 kbit/s: a second's worth at once, then 3000 bytes a second.
    QTest::addRow("real-time stream")
        << "/stream/" + longTrack << qsizetype(0) << qint64(3000) << qint64(3000);
    QTest::addRow("real-time stream from an offset")
        << "/stream/" + longTrack << qsizetype(1000000) << qint64(3000) << qint64(3000);
    // A rate set on a plain file has no burst: the pace holds from the first byte.
    QTest::addRow("slow rate on a file")
        << "/" + longTrack + "?rate=20000" << qsizetype(0) << qint64(20000) << qint64(0);
}

// Reads the start of a paced reply and checks that it is neither stuck after the burst nor sent at
// full speed, then gives up on the rest.
void TestSampleFaults::pacedStreams()
{
    QFETCH(QString, path);
    QFETCH(qsizetype, offset);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(qint64, burst);
    const QByteArray file = fileBytes(longTrack);
    // The offset row starts at byte 1000000, which has to lie within the file.
    QVERIFY(file.size() > 1000000);
    QNetworkAccessManager manager;
    QNetworkRequest request(m_server->url(path));
    // Without an offset no Range is sent and the answer is a plain 200; with one it is a 206.
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
    QNetworkReply *reply = manager.get(request);
    QByteArray received;
    connect(reply, &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
    QElapsedTimer clock;
    clock.start();
    // More than the burst arrives, so sending goes on after it...
    QTRY_VERIFY_WITH_TIMEOUT(received.size() > burst + bytesPerSecond / 5, 10000);
    // Taken right after the wait, so that it belongs to the bytes counted. With a burst and rate
    // of 3000, the wait ends above 3600 bytes; after 200 ms the bound below is 3000 + 10 * 3000 *
    // 1200 / 1000 = 39000.
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), offset > 0 ? 206 : 200);
    // ...but nowhere near full speed: an unpaced reply would have sent the whole file by now. The bound is
    // loose (ten times the rate) so that a slow machine cannot fail it.
    QVERIFY2(received.size() <= burst + 10 * bytesPerSecond * (elapsed + 1000) / 1000,
             qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(received.size()).arg(elapsed)));
    // This limit does not depend on the clock, so it holds even if a slow machine has stretched
    // the bound above.
    QVERIFY(received.size() < file.size() / 10);
    // Pacing must not lose or repeat bytes, and with an offset the data starts at that offset.
    QVERIFY(received == file.mid(offset, received.size()));
    reply->abort();
    reply->deleteLater();
}

// Asks for an endless stream at a high rate and checks that it repeats the file's audio without a
// seam.
void TestSampleFaults::liveStreamLoops()
{
    const QByteArray file = fileBytes(firstEntry);
    QNetworkAccessManager manager;
    QNetworkReply *reply =
        manager.get(QNetworkRequest(m_server->url("/stream/" + firstEntry + "?loop=1&rate=2000000")));
    QByteArray received;
    connect(reply, &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
    // A round is shorter than the file, so more than twice the file's size is sure to hold two
    // full rounds.
    QTRY_VERIFY_WITH_TIMEOUT(received.size() > 2 * file.size() + 1000, 10000);
    // A stream without an end has no length to announce.
    QVERIFY(!reply->hasRawHeader("Content-Length"));
    // Audio frames only, as a radio sends them: no tag, no encoder header frame, round after round.
    QVERIFY(!received.startsWith("ID3"));
    // An MPEG audio frame begins with a byte of eight set bits.
    QCOMPARE(uchar(received[0]), uchar(0xFF));
    // Finds where the audio begins by looking up the first 64 bytes received in the file. A result
    // of 0 would mean that nothing was skipped, and -1 that the bytes are not from this file.
    const qsizetype audioStart = file.indexOf(received.left(64));
    QVERIFY(audioStart > 0);
    // An encoder header frame carries one of these words near its start, within the 64 bytes
    // looked at.
    QVERIFY(!file.mid(audioStart, 64).contains("Info") && !file.mid(audioStart, 64).contains("Xing"));
    const QByteArray round = file.mid(audioStart);
    QVERIFY(received.left(round.size()) == round);
    // The second round has to begin right where the first one ends, with the same bytes.
    QVERIFY(received.mid(round.size(), round.size()) == round);
    reply->abort();
    reply->deleteLater();
}

void TestSampleFaults::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addRow("request line too long") << "GET /" + QByteArray(5000, 'a') + " HTTP/1.1\r\n\r\n"
                                           << QByteArray("HTTP/1.1 414 ");
    // This line has no end, so the server must answer once it has grown too long instead of
    // waiting for the rest.
    QTest::addRow("endless request line") << "GET /" + QByteArray(9000, 'a') << QByteArray("HTTP/1.1 414 ");
    // Three headers of about 3000 bytes each: shorter than the refused request line above, but
    // over 9000 together, so it is the block as a whole that is too large.
    QTest::addRow("header block too large")
        << "GET / HTTP/1.1\r\n" + QByteArray("X-Filler: ") + QByteArray(3000, 'b') +
               "\r\nX-More: " + QByteArray(3000, 'c') + "\r\nX-Last: " + QByteArray(3000, 'd') + "\r\n\r\n"
        << QByteArray("HTTP/1.1 431 ");
    QTest::addRow("not HTTP") << QByteArray("HELLO THERE\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
    QTest::addRow("header without a colon")
        << QByteArray("GET / HTTP/1.1\r\nbroken\r\n\r\n") << QByteArray("HTTP/1.1 400 ");
    QTest::addRow("other method") << QByteArray("POST /ListAlbum.plist HTTP/1.1\r\nContent-Length: 0\r\n"
                                                "Connection: close\r\n\r\n")
                                  << QByteArray("HTTP/1.1 405 ");
    // A well-formed request that does not ask for the connection to close; under HTTP/1.0 closing
    // is the default.
    QTest::addRow("HTTP/1.0 closes after the reply")
        << QByteArray("GET /ListAlbum.plist HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 200 ");
}

void TestSampleFaults::malformedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    // exchange returns once the server has closed the connection, so the last check holds the
    // server to closing it in every row.
    const QByteArray answer = exchange(m_server->port(), request);
    QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
    QVERIFY(!answer.endsWith("<still open>"));
}

// Sends three requests in one write and reads the replies as one run of bytes. They must come in
// the order asked, with nothing between or after them; the last request closes the connection,
// which ends the exchange.
void TestSampleFaults::pipelinedRequestsOnOneConnection()
{
    const QByteArray catalogue = fileBytes("ListAlbum.plist");
    const QByteArray answer =
        exchange(m_server->port(), "HEAD /ListAlbum.plist HTTP/1.1\r\nHost: x\r\n\r\n"
                                   "GET /ListAlbum.plist HTTP/1.1\r\nHost: x\r\nRange: bytes=0-4\r\n\r\n"
                                   "GET /ListAlbum.plist HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const QByteArrayList heads = {"HTTP/1.1 200 ", "HTTP/1.1 206 ", "HTTP/1.1 200 "};
    // The reply to HEAD has no body although its header announces a length. Bytes 0-4 of the
    // second are the first five, and the third is the whole catalogue.
    const QByteArrayList bodies = {QByteArray(), catalogue.left(5), catalogue};
    qsizetype at = 0;
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(answer.mid(at).startsWith(heads[i]), answer.mid(at, 100).constData());
        const qsizetype headEnd = answer.indexOf("\r\n\r\n", at);
        QVERIFY(headEnd > 0);
        // Steps over the blank line to the body; adding the body's size then leads to the next
        // status line.
        at = headEnd + 4;
        QVERIFY(answer.mid(at, bodies[i].size()) == bodies[i]);
        at += bodies[i].size();
    }
    // Any byte beyond the three replies would leave the end short of the answer's size.
    QCOMPARE(at, answer.size());
}

// The three states in which a client can fall silent: before a request, in the middle of one, and
// after a finished reply on a connection that is kept open.
void TestSampleFaults::closesIdleConnections_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addRow("nothing sent") << QByteArray();
    QTest::addRow("half a request line") << QByteArray("GET /ListAl");
    QTest::addRow("after a whole reply") << QByteArray("GET /ListAlbum.plist HTTP/1.1\r\nHost: x\r\n\r\n");
}

void TestSampleFaults::closesIdleConnections()
{
    QFETCH(QByteArray, sent);
    SampleServer server(TestSupport::sampleContentDir());
    // 300 ms is far below the time exchange is ready to wait, so a server that failed to close
    // would be noticed as "<still open>".
    server.setIdleTimeout(300);
    QVERIFY(server.listen());
    const QByteArray answer = exchange(server.port(), sent);
    QVERIFY(!answer.endsWith("<still open>"));
    // A request that ends in a blank line is answered before the timeout; the unfinished ones must
    // not get a 200.
    QCOMPARE(answer.startsWith("HTTP/1.1 200 "), !sent.isEmpty() && sent.endsWith("\r\n\r\n"));
    // The server has to forget the connection as well, not just close its socket.
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 20000);
}

QTEST_GUILESS_MAIN(TestSampleFaults)
#include "tst_samplefaults.moc"
