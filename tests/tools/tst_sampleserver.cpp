// The sample content server, driven over real sockets on 127.0.0.1 with Qt Network.
#include "SampleContent.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString firstEntry = QStringLiteral("audio/lighthouse_ledger/01_first_entry.mp3");
const QString harbourWalk = QStringLiteral("audio/harbour_walk/Harbour Walk.mp3");
const QString longTrack = QStringLiteral("bench/one-hour.mp3");

QByteArray fileBytes(const QString &relative)
{
    QFile file(TestSupport::sampleContentDir() + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Fetched
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // names in lower case
};

// One GET (or HEAD) through QNetworkAccessManager, to its end.
std::optional<Fetched>
fetch(QNetworkAccessManager &manager, const QUrl &url,
      const QList<QPair<QByteArray, QByteArray>> &headers = {}, bool head = false,
      QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::ManualRedirectPolicy)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = head ? manager.head(request) : manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    if (!finished.wait(20000)) {
        reply->abort();
        reply->deleteLater();
        return std::nullopt;
    }
    Fetched result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        result.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return result;
}

// Sends raw bytes and reads until the server closes the connection.
QByteArray exchange(quint16 port, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return "no connection";
    socket.write(bytes);
    QByteArray answer;
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    if (!closed.wait(10000))
        return answer + "<still open>";
    return answer + socket.readAll();
}

struct IcyBody
{
    QByteArray audio;
    QList<QByteArray> blocks; // every block's text, NUL padding removed; empty for "unchanged"
    QList<int> lengthBytes;   // every block's length byte
    bool wellFormed = true;   // false when the body ends inside a block
};

IcyBody splitIcy(const QByteArray &body, qsizetype metaInterval)
{
    IcyBody result;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype audio = qMin(metaInterval, body.size() - at);
        result.audio += body.mid(at, audio);
        at += audio;
        if (audio < metaInterval || at >= body.size())
            break;
        const int length = uchar(body[at]) * 16;
        result.lengthBytes.append(uchar(body[at]));
        if (at + 1 + length > body.size()) {
            result.wellFormed = false;
            break;
        }
        QByteArray text = body.mid(at + 1, length);
        while (text.endsWith('\0'))
            text.chop(1);
        result.blocks.append(text);
        at += 1 + length;
    }
    return result;
}

QByteArray streamTitle(const QByteArray &block)
{
    const qsizetype start = block.indexOf("StreamTitle='");
    const qsizetype end = block.indexOf("';StreamUrl=");
    return start < 0 || end < 0 ? QByteArray() : block.mid(start + 13, end - start - 13);
}

} // namespace

class TestSampleServer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void servesFiles_data();
    void servesFiles();
    void head();
    void ranges_data();
    void ranges();
    void refusesPathsOutsideTheRoot_data();
    void refusesPathsOutsideTheRoot();
    void refusesLinksOutOfTheRoot();
    void icyMetadata();
    void icyWithRange_data();
    void icyWithRange();
    void hostileIcy_data();
    void hostileIcy();
    void statusAndHtmlFaults_data();
    void statusAndHtmlFaults();
    void redirects_data();
    void redirects();
    void stallKeepsTheConnectionOpen();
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
    void ffprobeReadsTheIcyStream();

private:
    std::unique_ptr<SampleServer> m_server;
    QNetworkAccessManager m_manager;
};

void TestSampleServer::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("harkwell.sampleserver.info=false"));
    m_server = TestSupport::startSampleServer();
    QVERIFY(m_server);
    QVERIFY(m_server->port() != 0);
    QVERIFY2(!fileBytes(firstEntry).isEmpty(), "sample content missing: build harkwell_sample_content");
}

void TestSampleServer::servesFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addRow("track") << "/" + firstEntry << firstEntry << QByteArray("audio/mpeg");
    QTest::addRow("space in the name")
        << "/audio/harbour_walk/Harbour%20Walk.mp3" << harbourWalk << QByteArray("audio/mpeg");
    QTest::addRow("catalogue") << "/ListAlbum.plist"
                               << "ListAlbum.plist" << QByteArray("application/x-plist");
}

void TestSampleServer::servesFiles()
{
    QFETCH(QString, path);
    QFETCH(QString, file);
    QFETCH(QByteArray, contentType);
    const QByteArray expected = fileBytes(file);
    QVERIFY(!expected.isEmpty());
    const auto reply = fetch(m_manager, m_server->url(path));
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->headers.value("content-type"), contentType);
    QCOMPARE(reply->headers.value("content-length"), QByteArray::number(expected.size()));
    QCOMPARE(reply->headers.value("accept-ranges"), QByteArray("bytes"));
    QVERIFY(!reply->headers.contains("icy-metaint"));
    QVERIFY(reply->body == expected);
}

void TestSampleServer::head()
{
    const auto reply = fetch(m_manager, m_server->url("/" + firstEntry), {{"Icy-MetaData", "1"}}, true);
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->headers.value("icy-metaint"), QByteArray("16000"));
    QVERIFY(reply->body.isEmpty());
    // The same length a GET announces, metadata included.
    const auto get = fetch(m_manager, m_server->url("/" + firstEntry), {{"Icy-MetaData", "1"}});
    QVERIFY(get);
    QCOMPARE(reply->headers.value("content-length"), QByteArray::number(get->body.size()));
}

void TestSampleServer::ranges_data()
{
    const qsizetype size = fileBytes(firstEntry).size();
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qsizetype>("first"); // expected slice, for 200 and 206
    QTest::addColumn<qsizetype>("last");
    QTest::addColumn<QByteArray>("contentRange");
    const QByteArray total = '/' + QByteArray::number(size);
    const QByteArray end = QByteArray::number(size - 1);
    QTest::addRow("first ten bytes") << QByteArray("bytes=0-9") << 206 << qsizetype(0) << qsizetype(9)
                                     << "bytes 0-9" + total;
    QTest::addRow("open end") << QByteArray("bytes=1000-") << 206 << qsizetype(1000) << size - 1
                              << "bytes 1000-" + end + total;
    QTest::addRow("suffix") << QByteArray("bytes=-50") << 206 << size - 50 << size - 1
                            << "bytes " + QByteArray::number(size - 50) + '-' + end + total;
    QTest::addRow("suffix longer than the file") << "bytes=-" + QByteArray::number(size * 2) << 206
                                                 << qsizetype(0) << size - 1 << "bytes 0-" + end + total;
    QTest::addRow("end past the file is clamped")
        << "bytes=" + QByteArray::number(size - 5) + '-' + QByteArray::number(size + 100) << 206 << size - 5
        << size - 1 << "bytes " + QByteArray::number(size - 5) + '-' + end + total;
    QTest::addRow("last byte") << "bytes=" + end + '-' + end << 206 << size - 1 << size - 1
                               << "bytes " + end + '-' + end + total;
    QTest::addRow("start at the end") << "bytes=" + QByteArray::number(size) + '-' << 416 << qsizetype(0)
                                      << qsizetype(-1) << "bytes */" + QByteArray::number(size);
    QTest::addRow("zero-length suffix") << QByteArray("bytes=-0") << 416 << qsizetype(0) << qsizetype(-1)
                                        << "bytes */" + QByteArray::number(size);
    QTest::addRow("several ranges are ignored")
        << QByteArray("bytes=0-1,5-6") << 200 << qsizetype(0) << size - 1 << QByteArray();
    QTest::addRow("malformed range is ignored")
        << QByteArray("bytes=abc") << 200 << qsizetype(0) << size - 1 << QByteArray();
    QTest::addRow("reversed range is ignored")
        << QByteArray("bytes=9-3") << 200 << qsizetype(0) << size - 1 << QByteArray();
    QTest::addRow("other unit is ignored")
        << QByteArray("items=0-3") << 200 << qsizetype(0) << size - 1 << QByteArray();
}

void TestSampleServer::ranges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, last);
    QFETCH(QByteArray, contentRange);
    const QByteArray file = fileBytes(firstEntry);
    const auto reply = fetch(m_manager, m_server->url("/" + firstEntry), {{"Range", range}});
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(reply->headers.value("content-range"), contentRange);
    if (status == 416)
        return;
    const QByteArray expected = file.mid(first, last - first + 1);
    QCOMPARE(reply->headers.value("content-length"), QByteArray::number(expected.size()));
    QCOMPARE(reply->body.size(), expected.size());
    QVERIFY(reply->body == expected);
}

void TestSampleServer::refusesPathsOutsideTheRoot_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addRow("missing file") << QByteArray("/audio/nothing.mp3") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("parent folder") << QByteArray("/../CMakeCache.txt") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("encoded parent folder")
        << QByteArray("/audio/%2e%2e/%2E%2E/CMakeCache.txt") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("encoded slash and parent")
        << QByteArray("/audio%2F..%2F..%2FCMakeCache.txt") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("absolute path") << QByteArray("//etc/passwd") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("folder") << QByteArray("/audio") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("NUL byte") << QByteArray("/ListAlbum.plist%00.mp3") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("index page") << QByteArray("/") << QByteArray("HTTP/1.1 200 ");
}

void TestSampleServer::refusesPathsOutsideTheRoot()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, statusLine);
    const QByteArray answer = exchange(m_server->port(), "GET " + target +
                                                             " HTTP/1.1\r\nHost: x\r\n"
                                                             "Connection: close\r\n\r\n");
    QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
}

void TestSampleServer::refusesLinksOutOfTheRoot()
{
    QTemporaryDir outside;
    QTemporaryDir root;
    QVERIFY(outside.isValid() && root.isValid());
    QFile secret(outside.filePath("secret.txt"));
    QVERIFY(secret.open(QIODevice::WriteOnly));
    secret.write("not for the web");
    secret.close();
    QFile inside(root.filePath("inside.txt"));
    QVERIFY(inside.open(QIODevice::WriteOnly));
    inside.write("served");
    inside.close();
    QVERIFY(QFile::link(secret.fileName(), root.filePath("link.txt")));

    SampleServer server(root.path());
    QVERIFY(server.listen());
    const auto served = fetch(m_manager, server.url("/inside.txt"));
    QVERIFY(served);
    QCOMPARE(served->status, 200);
    QCOMPARE(served->body, QByteArray("served"));
    const auto linked = fetch(m_manager, server.url("/link.txt"));
    QVERIFY(linked);
    QCOMPARE(linked->status, 404);
    QVERIFY(!linked->body.contains("not for the web"));
}

void TestSampleServer::icyMetadata()
{
    const QByteArray file = fileBytes(firstEntry);
    const qsizetype metaint = 1000;
    const auto reply = fetch(m_manager, m_server->url("/" + firstEntry + "?metaint=1000&icyEvery=3"),
                             {{"Icy-MetaData", "1"}});
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->headers.value("icy-metaint"), QByteArray("1000"));
    QCOMPARE(reply->headers.value("icy-br"), QByteArray("32"));
    QCOMPARE(reply->headers.value("content-length"), QByteArray::number(reply->body.size()));

    const IcyBody icy = splitIcy(reply->body, metaint);
    QVERIFY(icy.wellFormed);
    QVERIFY(icy.audio == file);
    QCOMPARE(icy.blocks.size(), file.size() / metaint);
    // Text in the first block and whenever the title changes (every third block), "unchanged" in between.
    QByteArrayList titles;
    for (int i = 0; i < icy.blocks.size(); ++i) {
        QCOMPARE(icy.blocks[i].isEmpty(), i % 3 != 0);
        if (!icy.blocks[i].isEmpty())
            titles.append(streamTitle(icy.blocks[i]));
    }
    QVERIFY(titles.size() >= 3);
    QCOMPARE(titles[0], QByteArray("Marta Quillfeather - The First Entry - The Lighthouse Keeper's Ledger"));
    QCOMPARE(titles[1],
             QByteArray("Marta Quillfeather - The First Entry (part 2) - The Lighthouse Keeper's Ledger"));
    QVERIFY(icy.blocks[0].contains("StreamUrl='" + m_server->url("/" + firstEntry).toEncoded() + "';"));
}

void TestSampleServer::icyWithRange_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("metaint");
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<int>("blocks");
    QTest::addRow("open end") << QByteArray("bytes=5001-") << 700 << qsizetype(5001) << qsizetype(-1) << -1;
    // A block follows the last audio byte too when the audio is a whole number of intervals.
    QTest::addRow("whole intervals") << QByteArray("bytes=100-4099") << 1000 << qsizetype(100)
                                     << qsizetype(4000) << 4;
    QTest::addRow("shorter than one interval")
        << QByteArray("bytes=0-99") << 1000 << qsizetype(0) << qsizetype(100) << 0;
}

void TestSampleServer::icyWithRange()
{
    // A client that seeks reopens with a range and metadata; the blocks count from the start of that reply.
    QFETCH(QByteArray, range);
    QFETCH(int, metaint);
    QFETCH(qsizetype, first);
    QFETCH(qsizetype, length);
    QFETCH(int, blocks);
    const QByteArray file = fileBytes(firstEntry);
    const auto reply =
        fetch(m_manager, m_server->url("/" + firstEntry + "?metaint=" + QString::number(metaint)),
              {{"Icy-MetaData", "1"}, {"Range", range}});
    QVERIFY(reply);
    QCOMPARE(reply->status, 206);
    QCOMPARE(reply->headers.value("content-length"), QByteArray::number(reply->body.size()));
    const IcyBody icy = splitIcy(reply->body, metaint);
    QVERIFY(icy.wellFormed);
    QVERIFY(icy.audio == file.mid(first, length));
    if (blocks >= 0)
        QCOMPARE(icy.blocks.size(), blocks);
    if (blocks != 0)
        QVERIFY(!icy.blocks.isEmpty() && !icy.blocks.first().isEmpty());
}

void TestSampleServer::hostileIcy_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("titleHolds");
    QTest::addRow("largest length byte") << "maxlen" << QByteArray("The First Entry");
    QTest::addRow("equals sign") << "equals" << QByteArray("=");
    QTest::addRow("semicolon") << "semicolon" << QByteArray(";");
    QTest::addRow("quotes") << "quotes" << QByteArray("O'Neill \"Ned\"");
    QTest::addRow("not UTF-8") << "binary" << QByteArray("\xFF\xFE");
}

void TestSampleServer::hostileIcy()
{
    QFETCH(QString, fault);
    QFETCH(QByteArray, titleHolds);
    const QByteArray file = fileBytes(firstEntry);
    const auto reply = fetch(m_manager, m_server->url("/" + firstEntry + "?metaint=2000&icyFault=" + fault),
                             {{"Icy-MetaData", "1"}});
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->headers.value("content-length"), QByteArray::number(reply->body.size()));
    const IcyBody icy = splitIcy(reply->body, 2000);
    QVERIFY(icy.wellFormed);
    QVERIFY(icy.audio == file);
    QVERIFY(!icy.blocks.isEmpty());
    QVERIFY2(icy.blocks.first().contains(titleHolds), icy.blocks.first().constData());
    if (fault == QLatin1String("maxlen")) {
        for (int length : icy.lengthBytes)
            QCOMPARE(length, 255);
    } else {
        QVERIFY(icy.lengthBytes.first() < 255);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8(icy.blocks.first());
    QCOMPARE(utf8.hasError(), fault == QLatin1String("binary"));
}

void TestSampleServer::statusAndHtmlFaults_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addRow("not found") << "status=404" << 404 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("server error") << "status=500" << 500 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("HTML error page with 200") << "html=1" << 200 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("status out of range") << "status=200" << 400 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("malformed number") << "stallAfter=ten" << 400 << QByteArray("text/html; charset=utf-8");
    QTest::addRow("unknown ICY fault") << "icyFault=loud" << 400 << QByteArray("text/html; charset=utf-8");
}

void TestSampleServer::statusAndHtmlFaults()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    const auto reply = fetch(m_manager, m_server->url("/" + firstEntry + "?" + query));
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(reply->headers.value("content-type"), contentType);
    QVERIFY(reply->body.startsWith("<!DOCTYPE html>"));
    QVERIFY(!reply->body.contains("ID3"));
}

void TestSampleServer::redirects_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("location"); // "@" stands for the server's own address
    QTest::addRow("another path") << "redirect=/" + firstEntry << 302 << "@/" + firstEntry;
    QTest::addRow("permanent") << "redirect=/ListAlbum.plist&status=301" << 301 << "@/ListAlbum.plist";
    QTest::addRow("file URL") << "redirect=file:///etc/passwd" << 302 << "file:///etc/passwd";
}

void TestSampleServer::redirects()
{
    QFETCH(QString, query);
    QFETCH(int, status);
    QFETCH(QString, location);
    location.replace(QLatin1String("@"), m_server->url(QString()).toString());
    const auto reply = fetch(m_manager, m_server->url("/anything?" + query));
    QVERIFY(reply);
    QCOMPARE(reply->status, status);
    QCOMPARE(QString::fromUtf8(reply->headers.value("location")), location);
    if (location.startsWith(QLatin1String("http"))) {
        const auto followed = fetch(m_manager, m_server->url("/anything?" + query), {}, false,
                                    QNetworkRequest::NoLessSafeRedirectPolicy);
        QVERIFY(followed);
        QCOMPARE(followed->status, 200);
        QVERIFY(followed->body == fileBytes(QUrl(location).path().mid(1)));
    }
}

void TestSampleServer::stallKeepsTheConnectionOpen()
{
    SampleServer server(TestSupport::sampleContentDir());
    QVERIFY(server.listen());
    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.get(QNetworkRequest(server.url("/" + firstEntry + "?stallAfter=3000")));
    QByteArray received;
    connect(reply, &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3000, 10000);
    QVERIFY(received == fileBytes(firstEntry).left(3000));

    // Whole requests on other connections come and go meanwhile; the stalled one stays open, silent.
    for (int i = 0; i < 3; ++i) {
        QNetworkAccessManager other;
        const auto full = fetch(other, server.url("/" + firstEntry));
        QVERIFY(full && full->status == 200);
    }
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 1, 5000);
    QCOMPARE(received.size() + reply->bytesAvailable(), 3000);
    QVERIFY(!reply->isFinished());

    reply->abort();
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
    reply->deleteLater();
}

void TestSampleServer::dropAndWrongLength_data()
{
    const qsizetype size = fileBytes(firstEntry).size();
    QTest::addColumn<QString>("query");
    QTest::addColumn<qsizetype>("received");
    QTest::addColumn<bool>("failed");
    QTest::addRow("dropped after 5000 bytes") << "dropAfter=5000" << qsizetype(5000) << true;
    QTest::addRow("dropped before any byte") << "dropAfter=0" << qsizetype(0) << true;
    QTest::addRow("length claims too little") << "length=100" << qsizetype(100) << false;
    QTest::addRow("length claims too much") << "length=" + QString::number(size + 4000) << size << true;
}

void TestSampleServer::dropAndWrongLength()
{
    QFETCH(QString, query);
    QFETCH(qsizetype, received);
    QFETCH(bool, failed);
    QNetworkAccessManager manager; // a fresh one: these replies spoil their connection
    const auto reply = fetch(manager, m_server->url("/" + firstEntry + "?" + query));
    QVERIFY(reply);
    QCOMPARE(reply->body.size(), received);
    QVERIFY(reply->body == fileBytes(firstEntry).left(received));
    QCOMPARE(reply->error != QNetworkReply::NoError, failed);
}

void TestSampleServer::pacedStreams_data()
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
    QTest::addRow("slow rate on a file")
        << "/" + longTrack + "?rate=20000" << qsizetype(0) << qint64(20000) << qint64(0);
}

void TestSampleServer::pacedStreams()
{
    QFETCH(QString, path);
    QFETCH(qsizetype, offset);
    QFETCH(qint64, bytesPerSecond);
    QFETCH(qint64, burst);
    const QByteArray file = fileBytes(longTrack);
    QVERIFY(file.size() > 1000000);
    QNetworkAccessManager manager;
    QNetworkRequest request(m_server->url(path));
    if (offset > 0)
        request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');
    QNetworkReply *reply = manager.get(request);
    QByteArray received;
    connect(reply, &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
    QElapsedTimer clock;
    clock.start();
    // More than the burst arrives, so sending goes on after it...
    QTRY_VERIFY_WITH_TIMEOUT(received.size() > burst + bytesPerSecond / 5, 10000);
    const qint64 elapsed = clock.elapsed();
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), offset > 0 ? 206 : 200);
    // ...but nowhere near full speed: an unpaced reply would have sent the whole file by now. The bound is
    // loose (ten times the rate) so that a slow machine cannot fail it.
    QVERIFY2(received.size() <= burst + 10 * bytesPerSecond * (elapsed + 1000) / 1000,
             qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(received.size()).arg(elapsed)));
    QVERIFY(received.size() < file.size() / 10);
    QVERIFY(received == file.mid(offset, received.size()));
    reply->abort();
    reply->deleteLater();
}

void TestSampleServer::liveStreamLoops()
{
    const QByteArray file = fileBytes(firstEntry);
    QNetworkAccessManager manager;
    QNetworkReply *reply =
        manager.get(QNetworkRequest(m_server->url("/stream/" + firstEntry + "?loop=1&rate=2000000")));
    QByteArray received;
    connect(reply, &QNetworkReply::readyRead, this, [&] { received += reply->readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(received.size() > 2 * file.size() + 1000, 10000);
    QVERIFY(!reply->hasRawHeader("Content-Length"));
    // Audio frames only, as a radio sends them: no tag, no encoder header frame, round after round.
    QVERIFY(!received.startsWith("ID3"));
    QCOMPARE(uchar(received[0]), uchar(0xFF));
    const qsizetype audioStart = file.indexOf(received.left(64));
    QVERIFY(audioStart > 0);
    QVERIFY(!file.mid(audioStart, 64).contains("Info") && !file.mid(audioStart, 64).contains("Xing"));
    const QByteArray round = file.mid(audioStart);
    QVERIFY(received.left(round.size()) == round);
    QVERIFY(received.mid(round.size(), round.size()) == round);
    reply->abort();
    reply->deleteLater();
}

void TestSampleServer::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("statusLine");
    QTest::addRow("request line too long") << "GET /" + QByteArray(5000, 'a') + " HTTP/1.1\r\n\r\n"
                                           << QByteArray("HTTP/1.1 414 ");
    QTest::addRow("endless request line") << "GET /" + QByteArray(9000, 'a') << QByteArray("HTTP/1.1 414 ");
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
    QTest::addRow("HTTP/1.0 closes after the reply")
        << QByteArray("GET /ListAlbum.plist HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 200 ");
}

void TestSampleServer::malformedRequests()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, statusLine);
    const QByteArray answer = exchange(m_server->port(), request);
    QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
    QVERIFY(!answer.endsWith("<still open>"));
}

void TestSampleServer::pipelinedRequestsOnOneConnection()
{
    const QByteArray catalogue = fileBytes("ListAlbum.plist");
    const QByteArray answer =
        exchange(m_server->port(), "HEAD /ListAlbum.plist HTTP/1.1\r\nHost: x\r\n\r\n"
                                   "GET /ListAlbum.plist HTTP/1.1\r\nHost: x\r\nRange: bytes=0-4\r\n\r\n"
                                   "GET /ListAlbum.plist HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const QByteArrayList heads = {"HTTP/1.1 200 ", "HTTP/1.1 206 ", "HTTP/1.1 200 "};
    const QByteArrayList bodies = {QByteArray(), catalogue.left(5), catalogue};
    qsizetype at = 0;
    for (int i = 0; i < 3; ++i) {
        QVERIFY2(answer.mid(at).startsWith(heads[i]), answer.mid(at, 100).constData());
        const qsizetype headEnd = answer.indexOf("\r\n\r\n", at);
        QVERIFY(headEnd > 0);
        at = headEnd + 4;
        QVERIFY(answer.mid(at, bodies[i].size()) == bodies[i]);
        at += bodies[i].size();
    }
    QCOMPARE(at, answer.size());
}

void TestSampleServer::closesIdleConnections_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addRow("nothing sent") << QByteArray();
    QTest::addRow("half a request line") << QByteArray("GET /ListAl");
    QTest::addRow("after a whole reply") << QByteArray("GET /ListAlbum.plist HTTP/1.1\r\nHost: x\r\n\r\n");
}

void TestSampleServer::closesIdleConnections()
{
    QFETCH(QByteArray, sent);
    SampleServer server(TestSupport::sampleContentDir());
    server.setIdleTimeout(300);
    QVERIFY(server.listen());
    const QByteArray answer = exchange(server.port(), sent);
    QVERIFY(!answer.endsWith("<still open>"));
    QCOMPARE(answer.startsWith("HTTP/1.1 200 "), !sent.isEmpty() && sent.endsWith("\r\n\r\n"));
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 5000);
}

void TestSampleServer::ffprobeReadsTheIcyStream()
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        QSKIP("ffprobe is not installed");
    QProcess probe;
    probe.start(ffprobe,
                {"-v", "error", "-icy", "1", "-show_entries", "format=duration:format_tags", "-of",
                 "default=noprint_wrappers=1", m_server->url("/" + firstEntry + "?metaint=4000").toString()});
    QTRY_VERIFY_WITH_TIMEOUT(probe.state() == QProcess::NotRunning, 20000);
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    QCOMPARE(probe.exitCode(), 0);
    QVERIFY2(output.contains(
                 "TAG:StreamTitle=Marta Quillfeather - The First Entry - The Lighthouse Keeper's Ledger"),
             qPrintable(output));
    QVERIFY2(output.contains("TAG:icy-name=The Lighthouse Keeper's Ledger"), qPrintable(output));
    const QRegularExpressionMatch duration = QRegularExpression("duration=([0-9.]+)").match(output);
    QVERIFY(duration.hasMatch());
    QVERIFY2(qAbs(duration.captured(1).toDouble() - 14.4) < 1.0, qPrintable(duration.captured(1)));
}

QTEST_GUILESS_MAIN(TestSampleServer)
#include "tst_sampleserver.moc"
