// The sample catalogue made at build time: its sizes and times match the audio files, every URL is served,
// and the application bundles the same catalogue and its covers.
#include "SampleContent.h"
#include "platform/plist/PropertyList.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QtTest>
#include "TestMain.h"

namespace {

// The address the catalogue's URLs are built on. It ends in a slash, so cutting off its length
// leaves a path relative to the content folder, such as audio/x.mp3.
const QString defaultOrigin = QStringLiteral("http://127.0.0.1:%1/").arg(HARKWELL_TEST_SAMPLE_PORT);

// An unreadable file and a root that is no dictionary both give an empty map, which initTestCase
// reports as a missing catalogue.
QVariantMap readCatalogue(const QString &path)
{
    const std::optional<QVariant> root = PropertyList::readFile(path);
    return root ? root->toMap() : QVariantMap();
}

// The catalogue's way of writing sizes: units of 1048576 bytes with two decimals, so 1572864 bytes
// become "1.50".
QString sizeText(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 2);
}

} // namespace

// The slots share the catalogue that initTestCase reads once and leave it unchanged, so each can
// also be run alone.
class TestSampleContent : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void catalogueShape();
    void tracksMatchTheirFiles();
    void timesMatchTheAudio();
    void bundledCatalogueIsTheGeneratedOne();
    void coversAreBundled();
    void executableServesTheContent();

private:
    QVariantMap m_catalogue;
};

void TestSampleContent::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    m_catalogue = readCatalogue(TestSupport::sampleContentDir() + "/ListAlbum.plist");
    // A failure here makes Qt Test skip the test functions, which would otherwise loop over an
    // empty catalogue and pass without checking anything.
    QVERIFY2(!m_catalogue.isEmpty(), "no generated catalogue: build harkwell_sample_content");
}

void TestSampleContent::catalogueShape()
{
    // Six entries, together with the search for audiobook0 to audiobook5 below, leave no room for
    // a key outside that numbering.
    QCOMPARE(m_catalogue.size(), 6);
    QSet<QString> folders;
    int longDescriptions = 0;
    int trackTotal = 0;
    QList<int> trackCounts;
    for (int i = 0; i < m_catalogue.size(); ++i) {
        const QString key = QStringLiteral("audiobook%1").arg(i);
        QVERIFY2(m_catalogue.contains(key), qPrintable(key));
        const QVariantMap book = m_catalogue.value(key).toMap();
        for (const char *field : {"key", "name", "author", "number", "size", "cover", "cover_large",
                                  "description", "folderdown"}) {
            // Numbers and sizes are text in the catalogue too; a property list integer would fail
            // here even if its value were right.
            QVERIFY2(book.value(field).typeId() == QMetaType::QString, field);
            QVERIFY2(!book.value(field).toString().isEmpty(), field);
        }
        QCOMPARE(book.value("key").toString(), key);
        const QString folder = book.value("folderdown").toString();
        // The name has to be a single path part other than "files", and no two books may share
        // one.
        QVERIFY(!folder.contains('/') && folder != QLatin1String("files"));
        QVERIFY2(!folders.contains(folder), qPrintable(folder));
        folders.insert(folder);
        // A description of 200 characters counts as long, one of 199 does not.
        if (book.value("description").toString().size() >= 200)
            ++longDescriptions;

        const QVariantMap elements = book.value("elements").toMap();
        // The count is checked against the tracks present, and these must be numbered without a
        // gap: three tracks are song0, song1 and song2.
        QCOMPARE(book.value("number").toString(), QString::number(elements.size()));
        for (int j = 0; j < elements.size(); ++j)
            QVERIFY(elements.contains(QStringLiteral("song%1").arg(j)));
        trackCounts.append(elements.size());
        trackTotal += elements.size();
    }
    // Some descriptions get the read-more button, some do not; books of one to twelve tracks.
    QVERIFY(longDescriptions >= 2 && longDescriptions <= 4);
    // The list holds six counts by now, so the iterators point at real elements.
    QCOMPARE(*std::min_element(trackCounts.begin(), trackCounts.end()), 1);
    QCOMPARE(*std::max_element(trackCounts.begin(), trackCounts.end()), 12);
    QVERIFY(trackTotal > 12);
}

// Follows each track's URL back to its file on disk, and checks the sizes shown for the track and
// for the whole book against the bytes found there.
void TestSampleContent::tracksMatchTheirFiles()
{
    for (auto book = m_catalogue.cbegin(); book != m_catalogue.cend(); ++book) {
        const QVariantMap elements = book->toMap().value("elements").toMap();
        qint64 total = 0;
        for (const QVariant &value : elements) {
            const QVariantMap track = value.toMap();
            for (const char *field : {"name", "time", "size", "url", "lyrics"})
                QVERIFY2(track.value(field).typeId() == QMetaType::QString, field);
            const QString url = track.value("url").toString();
            // The prefix has to be checked first, because the next step cuts it off by length
            // alone and would make a wrong path out of a URL with another origin.
            QVERIFY2(url.startsWith(defaultOrigin + "audio/"), qPrintable(url));
            const QFileInfo file(TestSupport::sampleContentDir() + '/' + url.mid(defaultOrigin.size()));
            QVERIFY2(file.isFile(), qPrintable(file.filePath()));
            QCOMPARE(track.value("size").toString(), sizeText(file.size()));
            QVERIFY(!track.value("lyrics").toString().isEmpty());
            QVERIFY(QRegularExpression("^\\d\\d:\\d\\d$").match(track.value("time").toString()).hasMatch());
            // The bytes are added up, not the rounded texts: three files of 4194 bytes show "0.00"
            // each, while their book shows "0.01".
            total += file.size();
        }
        QCOMPARE(book->toMap().value("size").toString(), sizeText(total));
    }
}

// Measures each file with ffprobe and compares the catalogue's minutes and seconds with it. Where
// ffprobe is missing the test is skipped, not failed.
void TestSampleContent::timesMatchTheAudio()
{
    const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
    if (ffprobe.isEmpty())
        QSKIP("ffprobe is not installed");
    // These starting values make the first track set both bounds.
    int longest = 0;
    int shortest = INT_MAX;
    for (const QVariant &book : std::as_const(m_catalogue)) {
        for (const QVariant &value : book.toMap().value("elements").toMap()) {
            const QVariantMap track = value.toMap();
            const QString path = TestSupport::sampleContentDir() + '/' +
                                 track.value("url").toString().mid(defaultOrigin.size());
            QProcess probe;
            // With these options ffprobe prints the bare duration in seconds, such as 154.6. That
            // rounds to 155 and has to equal "02:35", as 2 * 60 + 35 = 155.
            probe.start(ffprobe, {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path});
            QVERIFY(probe.waitForFinished(20000));
            const int seconds = qRound(probe.readAllStandardOutput().trimmed().toDouble());
            const QStringList time = track.value("time").toString().split(':');
            QCOMPARE(time[0].toInt() * 60 + time[1].toInt(), seconds);
            longest = qMax(longest, seconds);
            shortest = qMin(shortest, seconds);
        }
    }
    // From a few seconds to a few minutes.
    QVERIFY2(shortest >= 3 && shortest <= 15, qPrintable(QString::number(shortest)));
    QVERIFY2(longest >= 120 && longest <= 600, qPrintable(QString::number(longest)));
}

// Compares the catalogue built into the program byte for byte with the generated one. For the copy
// in the sources the book keys are enough, as its other values are not looked at.
void TestSampleContent::bundledCatalogueIsTheGeneratedOne()
{
    QFile bundled(QStringLiteral(":/ListAlbum.plist"));
    QVERIFY(bundled.open(QIODevice::ReadOnly));
    QFile generated(TestSupport::sampleContentDir() + "/ListAlbum.plist");
    QVERIFY(generated.open(QIODevice::ReadOnly));
    QVERIFY(bundled.readAll() == generated.readAll());
    // The copy kept in the sources, used when the audio cannot be made, names the same books and files.
    QCOMPARE(readCatalogue(QStringLiteral(HARKWELL_SOURCE_DIR "/resources/ListAlbum.plist")).keys(),
             m_catalogue.keys());
}

void TestSampleContent::coversAreBundled()
{
    for (const QVariant &value : std::as_const(m_catalogue)) {
        const QVariantMap book = value.toMap();
        // QImage is null for a missing resource as well as for one it cannot decode, so the checks
        // below cover both.
        const QImage small(":/images/" + book.value("cover").toString());
        const QImage large(":/images/" + book.value("cover_large").toString());
        QVERIFY2(!small.isNull(), qPrintable(book.value("cover").toString()));
        QVERIFY2(!large.isNull(), qPrintable(book.value("cover_large").toString()));
        QVERIFY(large.width() > small.width());
    }
}

// Runs the real server program as a separate process, learns its port from what it prints, and
// asks for the catalogue over a plain socket.
void TestSampleContent::executableServesTheContent()
{
    const QString program = QStringLiteral(HARKWELL_TEST_SAMPLE_SERVER);
    QVERIFY(QFileInfo(program).isExecutable());
    QProcess server;
    // A failed check returns from the function at once; the guard still stops the server then, and
    // before the QProcess is destroyed.
    const auto stop = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(5000);
    });
    // Banner and request log are read through one channel, whichever stream the server writes them
    // to.
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(program, {"--port", "0", "--root", TestSupport::sampleContentDir()});
    QString banner;
    // The condition is evaluated again at each try, so the text builds up across reads. Waiting
    // for the slash and line end keeps the port from being read while half its digits are missing.
    QTRY_VERIFY_WITH_TIMEOUT((banner += QString::fromUtf8(server.readAll())).contains("/\n"), 10000);
    const QRegularExpressionMatch port = QRegularExpression("127\\.0\\.0\\.1:(\\d+)/").match(banner);
    QVERIFY2(port.hasMatch(), qPrintable(banner));

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port.captured(1).toUInt()));
    QVERIFY(socket.waitForConnected(20000));
    socket.write("HEAD /ListAlbum.plist HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    connect(&socket, &QTcpSocket::readyRead, this, [&] { answer += socket.readAll(); });
    QTRY_VERIFY_WITH_TIMEOUT(answer.contains("\r\n\r\n"), 10000);
    QVERIFY2(answer.startsWith("HTTP/1.1 200 "), answer.constData());
    const qint64 size = QFileInfo(TestSupport::sampleContentDir() + "/ListAlbum.plist").size();
    // A HEAD reply announces the size of the file although no body follows.
    QVERIFY(answer.contains("Content-Length: " + QByteArray::number(size) + "\r\n"));
    // One log line per request.
    QTRY_VERIFY_WITH_TIMEOUT(
        (banner += QString::fromUtf8(server.readAll())).contains("\"HEAD /ListAlbum.plist HTTP/1.1\" 200"),
        10000);
}

// The tests need no window system: QImage loads the covers under a plain QCoreApplication.
QTEST_GUILESS_MAIN(TestSampleContent)
#include "tst_samplecontent.moc"
