// The sample content server, driven over real sockets on 127.0.0.1 with Qt Network: files, ranges, ICY.
#include "SampleContent.h"
#include "SampleHttp.h"

#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include "TestMain.h"

using namespace SampleHttp;

// Checks the sample server by asking for content over HTTP and comparing each answer with bytes
// read straight from disk. QtTest runs initTestCase first, and the server it starts is shared by
// nearly all the tests; the link test builds its own over temporary folders. Where a _data
// function exists, its rows are fetched one by one by the test of the same name. Replies with ICY
// metadata go through splitIcy, which parts the audio from the metadata blocks so that each can be
// checked alone. The last test lets ffprobe read the stream as an independent client.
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
    void ffprobeReadsTheIcyStream();

private:
    std::unique_ptr<SampleServer> m_server;
    // Members are destroyed in reverse order, so the manager goes before the server it has been
    // talking to.
    QNetworkAccessManager m_manager;
};

void TestSampleServer::initTestCase()
{
    // Moves the writable standard locations to test folders, so a run leaves the user's own
    // settings and data alone.
    QStandardPaths::setTestModeEnabled(true);
    QLoggingCategory::setFilterRules(QStringLiteral("harkwell.sampleserver.info=false"));
    m_server = TestSupport::startSampleServer();
    // A failure in initTestCase makes QtTest skip the test functions, which is why they use
    // m_server without checking it.
    QVERIFY(m_server);
    QVERIFY(m_server->port() != 0);
    // Several tests compute sizes and slices from this file, so a run without content stops here
    // with a hint instead of failing later in confusing ways.
    QVERIFY2(!fileBytes(firstEntry).isEmpty(), "sample content missing: build harkwell_sample_content");
}

void TestSampleServer::servesFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addRow("track") << "/" + firstEntry << firstEntry << QByteArray("audio/mpeg");
    // The request carries the space as %20, while the file column holds the name used to read the
    // same file from disk.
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
    // The request did not ask for metadata, so the interval must not be announced: a client that
    // saw it would cut blocks out of plain audio.
    QVERIFY(!reply->headers.contains("icy-metaint"));
    QVERIFY(reply->body == expected);
}

void TestSampleServer::head()
{
    // The last argument is the only difference from the GET below. With no metaint in the URL, the
    // interval is expected to be 16000.
    const auto reply = fetch(m_manager, m_server->url("/" + firstEntry), {{"Icy-MetaData", "1"}}, true);
    QVERIFY(reply);
    QCOMPARE(reply->status, 200);
    QCOMPARE(reply->headers.value("icy-metaint"), QByteArray("16000"));
    QVERIFY(reply->body.isEmpty());
    // The same length a GET announces, metadata included.
    const auto get = fetch(m_manager, m_server->url("/" + firstEntry), {{"Icy-MetaData", "1"}});
    QVERIFY(get);
    // The first reply has no body to measure, so its announced length is held against the bytes
    // the GET really delivered.
    QCOMPARE(reply->headers.value("content-length"), QByteArray::number(get->body.size()));
}

void TestSampleServer::ranges_data()
{
    // Rows are built from the real file size, so they stay right when the content changes. For a
    // file of 1000 bytes, total is "/1000" and end is "999".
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
    // A suffix counts back from the end: with 1000 bytes, "bytes=-50" means 950 to 999 and the
    // header reads "bytes 950-999/1000".
    QTest::addRow("suffix") << QByteArray("bytes=-50") << 206 << size - 50 << size - 1
                            << "bytes " + QByteArray::number(size - 50) + '-' + end + total;
    // A suffix longer than the file selects all of it, yet the answer is still 206 with a
    // Content-Range, not a plain 200.
    QTest::addRow("suffix longer than the file") << "bytes=-" + QByteArray::number(size * 2) << 206
                                                 << qsizetype(0) << size - 1 << "bytes 0-" + end + total;
    // With 1000 bytes this asks for 995-1100 and expects 995-999, five bytes.
    QTest::addRow("end past the file is clamped")
        << "bytes=" + QByteArray::number(size - 5) + '-' + QByteArray::number(size + 100) << 206 << size - 5
        << size - 1 << "bytes " + QByteArray::number(size - 5) + '-' + end + total;
    QTest::addRow("last byte") << "bytes=" + end + '-' + end << 206 << size - 1 << size - 1
                               << "bytes " + end + '-' + end + total;
    // Offsets run from 0 to size - 1, so size is the first start that cannot be met. The slice 0
    // to -1 is a filler, since ranges() returns before using it on 416.
    QTest::addRow("start at the end") << "bytes=" + QByteArray::number(size) + '-' << 416 << qsizetype(0)
                                      << qsizetype(-1) << "bytes */" + QByteArray::number(size);
    QTest::addRow("zero-length suffix") << QByteArray("bytes=-0") << 416 << qsizetype(0) << qsizetype(-1)
                                        << "bytes */" + QByteArray::number(size);
    // An ignored range means a 200 with the whole file. The empty contentRange expects no value
    // for that header.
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
    // Both ends are inclusive, hence the + 1: 0 to 9 becomes mid(0, 10).
    const QByteArray expected = file.mid(first, last - first + 1);
    QCOMPARE(reply->headers.value("content-length"), QByteArray::number(expected.size()));
    QCOMPARE(reply->body.size(), expected.size());
    QVERIFY(reply->body == expected);
}

void TestSampleServer::refusesPathsOutsideTheRoot_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("statusLine");
    // The expected text ends in a space after the code, so the comparison does not depend on the
    // reason phrase.
    QTest::addRow("missing file") << QByteArray("/audio/nothing.mp3") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("parent folder") << QByteArray("/../CMakeCache.txt") << QByteArray("HTTP/1.1 404 ");
    // Decoded, this is /audio/../../CMakeCache.txt, one level above the root. Both spellings of
    // the escape are used because hex digits may be in either case.
    QTest::addRow("encoded parent folder")
        << QByteArray("/audio/%2e%2e/%2E%2E/CMakeCache.txt") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("encoded slash and parent")
        << QByteArray("/audio%2F..%2F..%2FCMakeCache.txt") << QByteArray("HTTP/1.1 404 ");
    // Dropping just one leading slash would leave the absolute path /etc/passwd.
    QTest::addRow("absolute path") << QByteArray("//etc/passwd") << QByteArray("HTTP/1.1 404 ");
    QTest::addRow("folder") << QByteArray("/audio") << QByteArray("HTTP/1.1 404 ");
    // Once decoded, a C string would end at the NUL and name ListAlbum.plist, which exists; the
    // request must still get 404.
    QTest::addRow("NUL byte") << QByteArray("/ListAlbum.plist%00.mp3") << QByteArray("HTTP/1.1 404 ");
    // The one row that succeeds, showing that a request written by hand in this form is accepted
    // and that the 404s come from the targets.
    QTest::addRow("index page") << QByteArray("/") << QByteArray("HTTP/1.1 200 ");
}

void TestSampleServer::refusesPathsOutsideTheRoot()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, statusLine);
    // The target is put into the request line byte for byte, so its dots and escapes do not pass
    // through QUrl first. "Connection: close" asks the server to end the connection after the
    // answer, which HTTP/1.1 would otherwise keep open.
    const QByteArray answer = exchange(m_server->port(), "GET " + target +
                                                             " HTTP/1.1\r\nHost: x\r\n"
                                                             "Connection: close\r\n\r\n");
    QVERIFY2(answer.startsWith(statusLine), answer.left(200).constData());
}

void TestSampleServer::refusesLinksOutOfTheRoot()
{
    // Both folders are deleted when they go out of scope. The server is declared after them and so
    // is destroyed before its root disappears.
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
    // The link itself lies inside the root and only its target is outside, so looking at the
    // requested path alone would not reveal it.
    QVERIFY(QFile::link(secret.fileName(), root.filePath("link.txt")));

    SampleServer server(root.path());
    QVERIFY(server.listen());
    // An ordinary file is fetched first, so that the 404 below can be put down to the link and not
    // to a server that serves nothing.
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
    // Integer division, because a block follows only a complete interval: 2500 bytes of audio
    // would give two blocks and a tail of 500 with none after it.
    QCOMPARE(icy.blocks.size(), file.size() / metaint);
    // Text in the first block and whenever the title changes (every third block), "unchanged" in between.
    QByteArrayList titles;
    for (int i = 0; i < icy.blocks.size(); ++i) {
        // Blocks 0, 3, 6 and so on carry text; the others must be empty.
        QCOMPARE(icy.blocks[i].isEmpty(), i % 3 != 0);
        if (!icy.blocks[i].isEmpty())
            titles.append(streamTitle(icy.blocks[i]));
    }
    // Guards the indexing below. Three titles need blocks 0, 3 and 6, so the file must hold at
    // least 7000 bytes.
    QVERIFY(titles.size() >= 3);
    QCOMPARE(titles[0], QByteArray("Marta Quillfeather - The First Entry - The Lighthouse Keeper's Ledger"));
    QCOMPARE(titles[1],
             QByteArray("Marta Quillfeather - The First Entry (part 2) - The Lighthouse Keeper's Ledger"));
    // The stream address is the plain one, without the query that set the interval.
    QVERIFY(icy.blocks[0].contains("StreamUrl='" + m_server->url("/" + firstEntry).toEncoded() + "';"));
}

void TestSampleServer::icyWithRange_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("metaint");
    QTest::addColumn<qsizetype>("first");
    QTest::addColumn<qsizetype>("length");
    QTest::addColumn<int>("blocks");
    // A length of -1 makes mid() run to the end of the file, and -1 blocks turns the exact count
    // off.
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
    // Splitting starts at the first byte of the reply. Were blocks placed by file offset instead,
    // a start at 5001 with interval 700 would put the first one after 599 bytes, and the split
    // would take audio for a length byte.
    const IcyBody icy = splitIcy(reply->body, metaint);
    QVERIFY(icy.wellFormed);
    QVERIFY(icy.audio == file.mid(first, length));
    if (blocks >= 0)
        QCOMPARE(icy.blocks.size(), blocks);
    // The first block must carry text even when the reply starts in the middle of the file, so a
    // client that has just seeked learns the title at once.
    if (blocks != 0)
        QVERIFY(!icy.blocks.isEmpty() && !icy.blocks.first().isEmpty());
}

void TestSampleServer::hostileIcy_data()
{
    // The fault is passed on as the icyFault query value; titleHolds is a run of bytes that the
    // first block must contain.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QByteArray>("titleHolds");
    QTest::addRow("largest length byte") << "maxlen" << QByteArray("The First Entry");
    QTest::addRow("equals sign") << "equals" << QByteArray("=");
    QTest::addRow("semicolon") << "semicolon" << QByteArray(";");
    QTest::addRow("quotes") << "quotes" << QByteArray("O'Neill \"Ned\"");
    // The bytes FF and FE never occur in valid UTF-8, so decoding is bound to report an error.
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
    // Whatever the title holds, the audio between the blocks must come through unchanged.
    QVERIFY(icy.audio == file);
    QVERIFY(!icy.blocks.isEmpty());
    QVERIFY2(icy.blocks.first().contains(titleHolds), icy.blocks.first().constData());
    if (fault == QLatin1String("maxlen")) {
        // The length byte counts units of 16 bytes, so 255 announces 4080 bytes of metadata. Each
        // block must have it, not just the first.
        for (int length : icy.lengthBytes)
            QCOMPARE(length, 255);
    } else {
        QVERIFY(icy.lengthBytes.first() < 255);
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    // The decoder does its work when the result is converted to a QString, so this line must come
    // before hasError() even though the text itself is not used.
    const QString decoded = utf8(icy.blocks.first());
    QCOMPARE(utf8.hasError(), fault == QLatin1String("binary"));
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
    // Keeps handling events for up to 20 seconds while ffprobe reads; a blocking wait would hold
    // up any server work that depends on this thread's event loop.
    QTRY_VERIFY_WITH_TIMEOUT(probe.state() == QProcess::NotRunning, 20000);
    const QString output = QString::fromUtf8(probe.readAllStandardOutput());
    QCOMPARE(probe.exitCode(), 0);
    QVERIFY2(output.contains(
                 "TAG:StreamTitle=Marta Quillfeather - The First Entry - The Lighthouse Keeper's Ledger"),
             qPrintable(output));
    QVERIFY2(output.contains("TAG:icy-name=The Lighthouse Keeper's Ledger"), qPrintable(output));
    const QRegularExpressionMatch duration = QRegularExpression("duration=([0-9.]+)").match(output);
    QVERIFY(duration.hasMatch());
    // Accepts a duration between 13.4 and 15.4 seconds, leaving room for the way ffprobe estimates
    // it.
    QVERIFY2(qAbs(duration.captured(1).toDouble() - 14.4) < 1.0, qPrintable(duration.captured(1)));
}

// Runs the tests under a QCoreApplication, which supplies an event loop without needing a display.
// The moc output is included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestSampleServer)
#include "tst_sampleserver.moc"
