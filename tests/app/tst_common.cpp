/*
 * Checks where downloads are kept and how a catalogue property list becomes an ordered list of
 * books. The catalogue tests point CatalogueReader at a file, read it through Common or through
 * the reader, and mostly compare the result with a plain PropertyList read of the same data. The
 * file set in the reader is shared by the whole run, so cleanup resets it after each row. Helpers
 * at the top build catalogues that are large, or made byte by byte, and readerView gathers what
 * the reader gives and reports for one file, so that two forms can be compared. Warnings are
 * announced before the read that causes them, as Qt Test requires.
 */
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "platform/plist/PropertyList.h"
#include "platform/system/FileAttributes.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

namespace {

QString plistFixture(const QString &name)
{
    return TestSupport::fixturePath(QStringLiteral("plist/") + name);
}

// The reference for other reads: it goes straight to the property list and not through
// CatalogueReader. A file that cannot be read, or whose root is not a dictionary, gives an empty
// map, so a test comparing two results should also know that they are not both empty.
QVariantMap freshRead(const QString &path)
{
    return PropertyList::readFile(path).value_or(QVariant()).toMap();
}

// A catalogue too large to be read while a screen waits: `books` records with their tracks, where book 3 has a
// track of the wrong kind and book 5 is not a dictionary at all.
QVariantMap largeCatalogue(int books)
{
    QVariantMap root;
    for (int b = 0; b < books; ++b) {
        const QString key = QStringLiteral("audiobook%1").arg(b);
        QVariantMap tracks;
        for (int t = 0; t < 4; ++t)
            tracks.insert(QStringLiteral("song%1").arg(t),
                          QVariantMap{{"name", QStringLiteral("Chapter %1").arg(t)},
                                      {"url", QStringLiteral("http://127.0.0.1:1/%1/%2.mp3").arg(b).arg(t)}});
        // Replaces the track the loop has just put there, so the book still has four entries, one
        // of them plain text.
        if (b == 3)
            tracks.insert(QStringLiteral("song1"), QStringLiteral("not a track"));
        // The description makes up most of the size: 700 books hold 1,400,000 letters of it, past
        // the 1 << 20 bytes (1,048,576) the tests ask of a large file.
        root.insert(key, QVariantMap{{"key", key},
                                     {"name", QStringLiteral("Grosse Straße, Band %1").arg(b)},
                                     {"description", QString(2000, QLatin1Char('d'))},
                                     {"elements", tracks}});
    }
    // Takes the place of the dictionary built in the loop, so with more than five books the root
    // still has `books` entries.
    root.insert(QStringLiteral("audiobook5"), QStringLiteral("not a book"));
    return root;
}

// Asks by place in the list, not by key. A gap has a place too and gives an empty book, so the
// result is as long as the list and can be compared index by index.
QList<AudiobookInfo> wholeBooks(const CatalogueBooks &books)
{
    QList<AudiobookInfo> whole;
    for (qsizetype i = 0; i < books.books.size(); ++i)
        whole.append(books.wholeBook(i));
    return whole;
}

// A binary property list of the given objects, object 0 the root, with one-byte references; `patch` may
// change the bytes (the trailer is the last 32) before they are returned.
QByteArray binaryDocument(const QList<QByteArray> &objects, const std::function<void(QByteArray &)> &patch = {})
{
    QByteArray out = "bplist00";
    QList<quint64> offsets;
    for (const QByteArray &object : objects) {
        offsets.append(quint64(out.size()));
        out.append(object);
    }
    const quint64 tableOffset = quint64(out.size());
    // The objects lie before the table, so when the table starts below 256 each offset fits in one
    // byte. A row that patches a table entry by its position relies on this size.
    const int offsetSize = tableOffset < 256 ? 1 : 4;
    for (const quint64 offset : offsets) {
        // Numbers in this format have their high byte first, so the loop shifts down from the top
        // byte.
        for (int k = offsetSize - 1; k >= 0; --k)
            out.append(char((offset >> (8 * k)) & 0xFF));
    }
    // The trailer is 32 bytes: six zeros, the size of an offset, the size of a reference, then
    // three numbers of eight bytes each, the object count, the root's number and the table's
    // offset. Counted back from the end of the file, these three begin at 24, 16 and 8.
    out.append(QByteArray(6, '\0'));
    out.append(char(offsetSize));
    out.append(char(1));
    for (const quint64 value : {quint64(objects.size()), quint64(0), tableOffset}) {
        for (int k = 7; k >= 0; --k)
            out.append(char((value >> (8 * k)) & 0xFF));
    }
    // Comes last, so the patch can make the trailer or the table disagree with the objects;
    // nothing is worked out again after it.
    if (patch)
        patch(out);
    return out;
}

// The high half of the marker byte is the kind and the low half the length: "name" becomes 0x54
// and four letters. The text may have at most 14 characters, since 15 in the low half says that a
// separate length follows. It also ends at the first NUL, so texts holding one are written out as
// bytes in the rows.
QByteArray asciiObject(const char *text)
{
    const QByteArray bytes(text);
    return char(0x50 | bytes.size()) + bytes;
}

// The objects of a one-book catalogue whose one track's "url" is the object given (object 10):
// {audiobook0: {name: "Book 0", elements: {song0: {url: track}}}}.
QList<QByteArray> oneBookObjects(const QByteArray &track)
{
    // The rows replace objects by number, so this order must stay. A dictionary's marker holds its
    // number of entries, followed by the key references and then the value references: 0xD2 3 4 5
    // 6 pairs "name" (3) with "Book 0" (5) and "elements" (4) with the dictionary at 6. The
    // explicit lengths keep the byte count independent of what the literal contains.
    return {QByteArray("\xD1\x01\x02", 3), asciiObject("audiobook0"), QByteArray("\xD2\x03\x04\x05\x06", 5),
            asciiObject("name"), asciiObject("elements"), asciiObject("Book 0"), QByteArray("\xD1\x07\x08", 3),
            asciiObject("song0"), QByteArray("\xD1\x09\x0A", 3), asciiObject("url"), track};
}

// What the catalogue reader gives for a file, and what it reports: the books as listed, each book whole, the
// book read by its key, and the warnings with the file's path taken out.
struct ReaderView
{
    QList<AudiobookInfo> listed;
    QList<AudiobookInfo> whole;
    // In step with `listed`: the name at an index belongs to the book at that index, and a gap has
    // an empty one.
    QStringList folded;
    // Empty when the reader finds no book under the key, which is different from a book without
    // fields.
    std::optional<AudiobookInfo> byKey;
    QStringList warnings;
};

// A message handler is a plain function with no place for its own data, so the list to fill is
// reached through this pointer. While it is null, nothing is collected.
QStringList *capturedWarnings = nullptr;

// While installed, this stands in for Qt Test's own handler: announcements made with ignoreMessage
// do not apply, and messages other than warnings are dropped.
void captureWarning(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (capturedWarnings && type == QtWarningMsg)
        capturedWarnings->append(message);
}

// Reads one file in each way the reader offers and fills `view`. The result goes into a parameter
// because the QTRY checks leave the function with a plain return, which needs a void function. For
// the same reason a failure in here does not stop the calling test, which has to ask
// currentTestFailed before it uses the view.
void readerView(const QString &path, bool background, ReaderView &view)
{
    capturedWarnings = &view.warnings;
    const QtMessageHandler previous = qInstallMessageHandler(captureWarning);
    CatalogueReader::setCatalogueFile(path);
    CatalogueBooks books;
    if (background) {
        // The books are delivered on behalf of this object, so it has to outlive the wait below.
        QObject screen;
        bool arrived = false;
        // The early outline is ignored here; the view is about the finished books, the same thing
        // the plain read returns.
        CatalogueReader::readPlistGetAudioBookInBackground(
            QStringLiteral("ListAlbum"), &screen, [](const CatalogueBooks &) {},
            [&](const CatalogueBooks &b) {
                books = b;
                arrived = true;
            });
        // Waiting runs the event loop, and the callback cannot come on this thread without it.
        QTRY_VERIFY_WITH_TIMEOUT(arrived, 20000);
        if (!arrived) {
            qInstallMessageHandler(previous);
            return;
        }
    } else {
        books = CatalogueReader::readPlistGetAudioBookInOrder(QStringLiteral("ListAlbum"));
    }
    view.listed = books.books;
    view.whole = wholeBooks(books);
    view.folded = books.foldedNames;
    // Still under the capturing handler, so the warnings of this read are kept too, after those of
    // the list. Two views agree only if both reads report alike and in the same order.
    view.byKey = CatalogueReader::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook0"));
    qInstallMessageHandler(previous);
    capturedWarnings = nullptr;
    // The two forms of a catalogue lie in different files. With the path taken out, their warnings
    // can be compared as text.
    for (QString &warning : view.warnings)
        warning.replace(path, QStringLiteral("FILE"));
}

// Announces one warning that names the file and, somewhere after it, the reason. Both are escaped,
// as a path has dots and a reason may hold other pattern characters. One call covers one message,
// so a read that reports twice needs two calls, and an announced warning that does not come fails
// the test.
void expectCatalogueWarning(const QString &path, const QString &reason)
{
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QRegularExpression::escape(path) + QStringLiteral(".*") +
                                            QRegularExpression::escape(reason)));
}

} // namespace

class TestCommon : public QObject
{
    Q_OBJECT

private slots:
    // Moves the standard folders to test locations before a path is asked for. Tests here delete
    // folders below them, which would otherwise be the user's own downloads.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // Runs after each row, a failed one too, so no test starts with the file of another.
    // bundledCatalogueIsTheDefault depends on it, since many files have been set by then.
    void cleanup() { CatalogueReader::setCatalogueFile(QString()); }

    // Cache cleaners empty the cache folder; a listener's downloads must not go with it.
    void downloadRootIsATaggedFolderOfTheDataFolder()
    {
        const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QString root = data + QStringLiteral("/downloads");
        // With the folder gone, the call below has to make it, tag it and mark it again; what an
        // earlier run left cannot satisfy the checks.
        QDir(root).removeRecursively();
        QCOMPARE(Common::getDocumentsDirectory(), root);
        QVERIFY(QFileInfo(root).isDir());
        QVERIFY(root != data);
        QVERIFY(!root.startsWith(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));
        QVERIFY(root != QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
        QFile tag(root + QStringLiteral("/CACHEDIR.TAG"));
        QVERIFY(tag.open(QIODevice::ReadOnly));
        // Tools that follow the cache directory tagging convention look for this very line at the
        // start of the file. readLine keeps the line break, so it is part of the comparison.
        QCOMPARE(tag.readLine(), QByteArray("Signature: 8a477f597d28d172789f06886806bc55\n"));
        QVERIFY(FileAttributes::isExcludedFromBackup(root));
        // The library store beside it is not in the tagged folder.
        QVERIFY(!QFileInfo::exists(data + QStringLiteral("/CACHEDIR.TAG")));
    }

    // Downloads of earlier builds, under the cache folder, still play from there until downloaded anew.
    void playablePathFallsBackToAnEarlierBuildsDownload_data()
    {
        QTest::addColumn<bool>("atLegacyRoot");
        QTest::addColumn<bool>("atRoot");
        QTest::addColumn<bool>("expectLegacy");
        QTest::addRow("only an earlier build's file") << true << false << true;
        QTest::addRow("both: the new one") << true << true << false;
        QTest::addRow("only the new one") << false << true << false;
        QTest::addRow("neither: where it would go") << false << false << false;
    }

    void playablePathFallsBackToAnEarlierBuildsDownload()
    {
        QFETCH(bool, atLegacyRoot);
        QFETCH(bool, atRoot);
        QFETCH(bool, expectLegacy);
        const QString url = QStringLiteral("http://127.0.0.1:8765/audio/old/03_old.mp3");
        const QString legacy = Common::legacyDownloadRoot() + QStringLiteral("/old_book/03_old.mp3");
        const QString current = Common::localPathOfTrack(QStringLiteral("old_book"), url);
        QCOMPARE(current, Common::getDocumentsDirectory() + QStringLiteral("/old_book/03_old.mp3"));
        QCOMPARE(Common::legacyDownloadRoot(),
                 QStandardPaths::writableLocation(QStandardPaths::CacheLocation));
        for (const QString &path : {legacy, current}) {
            // Files of the row before are cleared first, so that "neither" really starts with
            // neither. The two paths lie in different folders, so clearing the second does not
            // undo what was written for the first.
            QDir(QFileInfo(path).absolutePath()).removeRecursively();
            const bool wanted = path == legacy ? atLegacyRoot : atRoot;
            if (!wanted)
                continue;
            QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("mp3") == 3);
        }
        QCOMPARE(Common::playablePathOfTrack(QStringLiteral("old_book"), url),
                 expectLegacy ? legacy : current);
    }

    void trackPaths_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("fileName");
        QTest::addRow("book track") << "lighthouse"
                                    << "http://127.0.0.1:8765/audio/a/01_first.mp3"
                                    << "01_first.mp3";
        QTest::addRow("single track") << "files"
                                      << "http://h/x/Harbour Walk.mp3"
                                      << "Harbour Walk.mp3";
        QTest::addRow("no slash") << "files"
                                  << "track.mp3"
                                  << "track.mp3";
        // With nothing after the last slash the name is empty, and the local path is then the
        // book's folder with a slash at its end.
        QTest::addRow("trailing slash") << "files"
                                        << "http://h/dir/"
                                        << "";
        QTest::addRow("plain URL keeps its escapes") << "files"
                                                     << "http://h/x/Harbour%20Walk.mp3"
                                                     << "Harbour%20Walk.mp3";
        QTest::addRow("query leaves the name") << "files"
                                               << "http://h/x/01.mp3?token=abc"
                                               << "01.mp3";
        // The last slash of the whole address is in the query, and cutting there would give
        // ".bashrc". The query has to go before the name is looked for.
        QTest::addRow("slash in the query") << "files"
                                            << "http://h/x/a.mp3?x=/.bashrc"
                                            << "a.mp3";
        QTest::addRow("fragment leaves the name") << "files"
                                                  << "http://h/x/a.mp3#t=/../b"
                                                  << "a.mp3";
        // Unlike the plain address above, one with a query has its escapes decoded.
        // "Harbour%20Walk.mp3" thus keeps its name when it stands alone and becomes "Harbour
        // Walk.mp3" when "?x=1" follows.
        QTest::addRow("escapes decoded beside a query") << "files"
                                                        << "http://h/x/Harbour%20Walk.mp3?x=1"
                                                        << "Harbour Walk.mp3";
        QTest::addRow("decoded slash stays in the name") << "files"
                                                         << "http://h/x/a%2Fb.mp3?x=1"
                                                         << "a/b.mp3";
    }

    void trackPaths()
    {
        QFETCH(QString, folder);
        QFETCH(QString, url);
        QFETCH(QString, fileName);
        QCOMPARE(Common::fileNameOfURL(url), fileName);
        QCOMPARE(Common::localPathOfTrack(folder, url),
                 QStringLiteral("%1/%2/%3").arg(Common::getDocumentsDirectory(), folder, fileName));
    }

    void removeFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addRow("file") << "file";
        QTest::addRow("folder with content") << "folder";
        QTest::addRow("missing path") << "missing";
        QTest::addRow("link to a folder") << "link";
    }

    void removeFile()
    {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("kept"));
        // A folder outside the item to be removed. In the link row the item points here, so the
        // folder inside shows whether the removal followed the link.
        QVERIFY(QDir().mkpath(target + QStringLiteral("/inner")));
        const QString path = dir.filePath(QStringLiteral("item"));
        if (kind == QLatin1String("file")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("audio") == 5);
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/sub")));
            QFile file(path + QStringLiteral("/sub/track.mp3"));
            QVERIFY(file.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("link")) {
            QVERIFY(QFile::link(target, path));
        }
        // A message naming the path is expected for each kind, the missing path included; without
        // one the row fails.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QRegularExpression::escape(path)));
        Common::removeFile(path);
        // exists follows a link to its target, so a link left behind with its target gone would
        // look removed. isSymLink looks at the link itself.
        QVERIFY(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink());
        QVERIFY(QFileInfo(target + QStringLiteral("/inner")).isDir());
    }

    void addSkipBackupAttribute_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("expected");
        QTest::addRow("existing folder") << "folder" << true;
        QTest::addRow("missing folder") << "missing" << false;
        QTest::addRow("web address") << "http" << false;
        QTest::addRow("empty address") << "empty" << false;
    }

    void addSkipBackupAttribute()
    {
        QFETCH(QString, kind);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = dir.filePath(QStringLiteral("book0"));
        // Stays empty for the "empty" kind, which no branch below handles.
        QUrl url;
        if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkpath(folder));
            url = QUrl::fromLocalFile(folder);
        } else if (kind == QLatin1String("missing")) {
            url = QUrl::fromLocalFile(folder);
        } else if (kind == QLatin1String("http")) {
            url = QUrl(QStringLiteral("http://127.0.0.1/book0"));
        }
        QCOMPARE(Common::addSkipBackupAttributeToItemAtURL(url), expected);
        // The returned value alone could be wrong, so the mark is read back from the folder. In
        // the three rows that expect false the folder was not made.
        QCOMPARE(FileAttributes::isExcludedFromBackup(folder), expected);
    }

    void readsCatalogue_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addRow("xml") << plistFixture(QStringLiteral("catalogue.xml.plist"));
        QTest::addRow("binary") << plistFixture(QStringLiteral("catalogue.binary.plist"));
    }

    void readsCatalogue()
    {
        QFETCH(QString, file);
        CatalogueReader::setCatalogueFile(file);
        const QVariantMap books = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
        QCOMPARE(books.size(), 3);
        const QVariantMap first = books.value(QStringLiteral("audiobook0")).toMap();
        QCOMPARE(first.value("key").toString(), QStringLiteral("audiobook0"));
        // Both forms have to decode this text: in XML the characters < and & must be written as
        // escapes, and a binary property list stores text with an accented letter as UTF-16.
        QCOMPARE(first.value("name").toString(), QStringLiteral("Éloge de l'ombre <&>"));
        QCOMPARE(first.value("folderdown").toString(), QStringLiteral("book0"));
        const QVariantMap tracks = first.value("elements").toMap();
        QCOMPARE(tracks.size(), 3);
        QCOMPARE(tracks.value("song2").toMap().value("url").toString(),
                 QStringLiteral("http://127.0.0.1:8765/audio/book0/track2.mp3"));
        QCOMPARE(books.value("audiobook1").toMap().value("elements").toMap().size(), 0);

        const auto byKey =
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook2"));
        QVERIFY(byKey);
        QCOMPARE(*byKey, books.value(QStringLiteral("audiobook2")).toMap());
        // The catalogue has three books, 0 to 2. A key just past the end gives no value at all,
        // not an empty book.
        QCOMPARE(
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook3")),
            std::nullopt);
    }

    // A large catalogue read for a screen comes later, on this thread: an outline without tracks first, then
    // the books whole, both in list order with their names folded for searching. A plain read meanwhile waits
    // for it and gives the same books; a screen gone before they arrive gets nothing.
    void largeCatalogueArrivesLaterInListOrder()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const int count = 700;
        const QVariantMap root = largeCatalogue(count);
        QList<AudiobookInfo> expected;
        // Built by number, since the map would give audiobook10 before audiobook2. Book 5 is a gap
        // because it is no dictionary; book 3 is one as a whole, though just one of its four
        // tracks is wrong.
        for (int b = 0; b < count; ++b)
            expected.append(b == 3 || b == 5 ? AudiobookInfo() : root.value(QStringLiteral("audiobook%1").arg(b)).toMap());

        for (const bool waitInBetween : {true, false}) {
            // Each pass has a file of its own; otherwise the second would be answered from what
            // the first had read, with nothing left to arrive later.
            const QString path = dir.filePath(QStringLiteral("large-%1.plist").arg(waitInBetween));
            QVERIFY(PropertyList::writeFile(path, root, PropertyList::Format::Xml));
            QVERIFY(QFileInfo(path).size() > 1 << 20);
            CatalogueReader::setCatalogueFile(path);

            QObject screen;
            // On the heap, so that it can be destroyed between the request and the delivery.
            auto gone = std::make_unique<QObject>();
            QList<CatalogueBooks> outlines, wholes;
            int goneArrivals = 0;
            // Serves as both callbacks of the screen that goes away, so one counter catches an
            // outline as well as the whole books.
            const auto countArrival = [&](const CatalogueBooks &) { ++goneArrivals; };
            CatalogueReader::readPlistGetAudioBookInBackground(
                QStringLiteral("ListAlbum"), &screen, [&](const CatalogueBooks &b) { outlines.append(b); },
                [&](const CatalogueBooks &b) { wholes.append(b); });
            CatalogueReader::readPlistGetAudioBookInBackground(QStringLiteral("ListAlbum"), gone.get(), countArrival,
                                                      countArrival);
            gone.reset();
            // The event loop has not run since the requests, so a result present here would have
            // been delivered from inside the call, before the screen had finished asking.
            QVERIFY(outlines.isEmpty() && wholes.isEmpty());

            if (waitInBetween) {
                // One report for each of the two that asked, one for this read.
                for (int report = 0; report < 3; ++report) {
                    expectCatalogueWarning(path, QStringLiteral("audiobook3: track song1 is not a dictionary"));
                    expectCatalogueWarning(path, QStringLiteral("audiobook5: not a dictionary"));
                }
                // Returns finished books although the background read was asked for first and none
                // of its results has been delivered yet.
                const CatalogueBooks now = CatalogueReader::readPlistGetAudioBookInOrder(QStringLiteral("ListAlbum"));
                QCOMPARE(wholeBooks(now), expected);
            } else {
                // Two reports, though only one screen is left to receive books: the request of the
                // destroyed one is reported too.
                for (int report = 0; report < 2; ++report) {
                    expectCatalogueWarning(path, QStringLiteral("audiobook3: track song1 is not a dictionary"));
                    expectCatalogueWarning(path, QStringLiteral("audiobook5: not a dictionary"));
                }
            }
            QTRY_COMPARE_WITH_TIMEOUT(wholes.size(), 1, 20000);
            QCOMPARE(wholeBooks(wholes.first()), expected);
            // The list itself holds the books' own fields; their tracks are read when a book is wanted whole.
            QCOMPARE(wholes.first().books.at(7).value("elements"), QVariant(QVariantMap()));
            QCOMPARE(wholes.first().books.at(7).value("name"), expected.at(7).value("name"));
            QCOMPARE(wholes.first().foldedNames.size(), count);
            // Folding lowers the case and keeps ß as it is; it does not become "ss".
            QCOMPARE(wholes.first().foldedNames.at(7), QString::fromUtf8("grosse straße, band 7"));
            // The gap keeps its place with an empty name. Without it, the names after book 5 would
            // each belong to the book before.
            QCOMPARE(wholes.first().foldedNames.at(5), QString());
            // Nothing is asked about outlines in the other pass, where the plain read had the
            // books finished before the event loop could deliver one.
            if (!waitInBetween) {
                // Without a wait in between, the outline always comes first.
                QCOMPARE(outlines.size(), 1);
                const QList<AudiobookInfo> &outline = outlines.first().books;
                QCOMPARE(outline.size(), count);
                QCOMPARE(outline.at(7).value("name"), expected.at(7).value("name"));
                QCOMPARE(outline.at(7).value("elements"), QVariant(QVariantMap()));
                QCOMPARE(outline.at(5), AudiobookInfo());
            }
            QCOMPARE(goneArrivals, 0);
            // Read once: what follows is the cached read, reported again as a fresh one would be.
            expectCatalogueWarning(path, QStringLiteral("audiobook3: track song1 is not a dictionary"));
            expectCatalogueWarning(path, QStringLiteral("audiobook5: not a dictionary"));
            // The records of the wrong type count as well: the size is 700, not 698.
            QCOMPARE(Common::readPlistGetAudioBook(QStringLiteral("ListAlbum")).size(), count);
        }
    }

    // A catalogue of more books than the early part, written in list order, shows its first books before the
    // end of the file is read: the list's first books, in order, then every book whole.
    void largeCatalogueShowsItsFirstBooksEarly()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Above the 2000 books that the early part is checked to hold, so some are left for later.
        // With 600 letters of description each they make 1,260,000 bytes, enough for a large file.
        const int count = 2100;
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        // Written by hand to get list order: a QVariantMap would put audiobook10 right after
        // audiobook1. The first arg call fills the four %1 of a record at once, the second the
        // description.
        for (int b = 0; b < count; ++b) {
            xml += QStringLiteral("<key>audiobook%1</key><dict><key>key</key><string>audiobook%1</string>"
                                  "<key>name</key><string>Book %1</string><key>description</key><string>%2</string>"
                                  "<key>elements</key><dict><key>song0</key><dict><key>url</key>"
                                  "<string>http://h/%1.mp3</string></dict></dict></dict>\n")
                       .arg(b)
                       .arg(QString(600, QLatin1Char('d')))
                       .toUtf8();
        }
        xml += "</dict>\n</plist>\n";
        const QString path = dir.filePath(QStringLiteral("early.plist"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(xml) == xml.size());
        // Writes out what is still buffered; before that, the size on disk and the reader's view
        // of the file could fall short.
        file.close();
        QVERIFY(QFileInfo(path).size() > 1 << 20);
        CatalogueReader::setCatalogueFile(path);
        QObject screen;
        QList<CatalogueBooks> outlines, wholes;
        CatalogueReader::readPlistGetAudioBookInBackground(
            QStringLiteral("ListAlbum"), &screen, [&](const CatalogueBooks &b) { outlines.append(b); },
            [&](const CatalogueBooks &b) { wholes.append(b); });
        QTRY_COMPARE_WITH_TIMEOUT(wholes.size(), 1, 20000);
        QCOMPARE(outlines.size(), 1);
        const CatalogueBooks &early = outlines.first();
        // The lower bound asks for a useful first part. The upper one shows that it came before
        // the end: an outline of all 2100 books would mean that the whole file had been gone
        // through first.
        QVERIFY2(early.books.size() >= 2000 && early.books.size() < count,
                 qPrintable(QString::number(early.books.size())));
        for (qsizetype b = 0; b < early.books.size(); ++b)
            QCOMPARE(early.books.at(b).value("key").toString(), QStringLiteral("audiobook%1").arg(b));
        // The highest index certain to be there, as the early part may hold just 2000 books.
        QCOMPARE(early.foldedNames.at(1999), QStringLiteral("book 1999"));
        QCOMPARE(wholes.first().books.size(), count);
        // This book is beyond the early part, so its track shows that the final list does not stop
        // where the outline did.
        const AudiobookInfo last = wholes.first().wholeBook(count - 1);
        QCOMPARE(last.value("elements").toMap().value("song0").toMap().value("url").toString(),
                 QStringLiteral("http://h/2099.mp3"));
        QCOMPARE(PropertyList::readFile(path)->toMap().value(QStringLiteral("audiobook2099")).toMap(), last);
    }

    // A binary catalogue is read as its XML form is: the same books listed, whole and by key, the same names
    // for the search and the same reports, read at once or, when large, on the worker with an early part.
    void binaryCatalogueReadsAsItsXmlForm_data()
    {
        QTest::addColumn<QVariantMap>("root");
        QTest::addColumn<bool>("background");
        QTest::addRow("the sample catalogue") << freshRead(plistFixture(QStringLiteral("catalogue.xml.plist")))
                                              << false;
        QTest::addRow("records of the wrong type")
            << freshRead(plistFixture(QStringLiteral("wrong-records.plist"))) << false;
        QTest::addRow("a gap in the numbering") << freshRead(plistFixture(QStringLiteral("gap.plist"))) << false;
        // Starts from the sample and gives one book a field of each further type. The XML and
        // binary forms store these in quite different ways, and both must come back as equal
        // values.
        QVariantMap kinds = freshRead(plistFixture(QStringLiteral("catalogue.xml.plist")));
        QVariantMap book = kinds.value(QStringLiteral("audiobook0")).toMap();
        book.insert(QStringLiteral("size"), qint64(-7));
        book.insert(QStringLiteral("rating"), 2.5);
        book.insert(QStringLiteral("added"), QDateTime(QDate(2020, 2, 29), QTime(12, 30), Qt::UTC));
        // The first byte is not valid UTF-8 on its own, so a form that treated the field as text
        // would change it.
        book.insert(QStringLiteral("cover"), QByteArray("\x89PNG", 4));
        book.insert(QStringLiteral("free"), true);
        book.insert(QStringLiteral("tags"), QStringList{QStringLiteral("sea"), QStringLiteral("night")});
        kinds.insert(QStringLiteral("audiobook0"), book);
        QTest::addRow("book fields other than text") << kinds << false;
        // The binary writer keeps one copy of a text that repeats: each book has its own description here.
        const auto distinct = [](QVariantMap root) {
            // The key in front makes each text unique, as in "audiobook7ddd...". The binary form
            // of 700 books then holds over 1,400,000 bytes as well and passes the size check of
            // the background rows.
            for (auto it = root.begin(); it != root.end(); ++it) {
                QVariantMap record = it->toMap();
                if (record.contains(QStringLiteral("description")))
                    record.insert(QStringLiteral("description"), it.key() + QString(2000, QLatin1Char('d')));
                // toMap turns the text at audiobook5 into an empty map. Writing that back would
                // make the wrong record a dictionary, and the row would no longer cover its
                // warning.
                if (it->typeId() == QMetaType::QVariantMap)
                    it.value() = record;
            }
            return root;
        };
        QTest::addRow("large, on the worker") << distinct(largeCatalogue(700)) << true;
        // Enough books for an early part to be delivered. readerView skips it, so this row checks
        // that the finished list is not changed by having shown one.
        QTest::addRow("large, with an early part") << distinct(largeCatalogue(2100)) << true;
    }

    void binaryCatalogueReadsAsItsXmlForm()
    {
        QFETCH(QVariantMap, root);
        QFETCH(bool, background);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString xmlPath = dir.filePath(QStringLiteral("catalogue.xml.plist"));
        const QString binaryPath = dir.filePath(QStringLiteral("catalogue.binary.plist"));
        // Both files come from the same map, so a difference between the views can only stem from
        // how the forms are written or read.
        QVERIFY(PropertyList::writeFile(xmlPath, root, PropertyList::Format::Xml));
        QVERIFY(PropertyList::writeFile(binaryPath, root, PropertyList::Format::Binary));
        QFile binaryFile(binaryPath);
        QVERIFY(binaryFile.open(QIODevice::ReadOnly));
        // Makes sure that the second file is binary; two XML files would agree without testing
        // anything.
        QVERIFY(binaryFile.read(8) == "bplist00");
        if (background)
            QVERIFY(binaryFile.size() > 1 << 20);
        ReaderView xml, binary;
        readerView(xmlPath, background, xml);
        readerView(binaryPath, background, binary);
        // A failed wait ended readerView but not this test, and comparing views filled halfway
        // would only add misleading failures.
        if (QTest::currentTestFailed())
            return;
        // Two readers that both found nothing would agree on each comparison below.
        QVERIFY(!xml.listed.isEmpty());
        QCOMPARE(binary.listed, xml.listed);
        QCOMPARE(binary.whole, xml.whole);
        QCOMPARE(binary.folded, xml.folded);
        QCOMPARE(binary.byKey, xml.byKey);
        QCOMPARE(binary.warnings, xml.warnings);
    }

    // A writer that puts the root's keys in text order writes "audiobook10000" among the first entries: every
    // book still takes its place in the list, in either form.
    void booksWrittenInTextOrderKeepTheirPlaces_data()
    {
        QTest::addColumn<PropertyList::Format>("format");
        QTest::addRow("xml") << PropertyList::Format::Xml;
        QTest::addRow("binary") << PropertyList::Format::Binary;
    }

    void booksWrittenInTextOrderKeepTheirPlaces()
    {
        QFETCH(PropertyList::Format, format);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Enough for numbers of five digits. The map sorts its keys as text, so audiobook10000
        // comes right after audiobook1000 and before audiobook1001, as the sixth entry of the
        // file. A place in the file says little about a place in the list.
        const int count = 10010;
        QVariantMap root;
        for (int b = 0; b < count; ++b)
            root.insert(QStringLiteral("audiobook%1").arg(b), QVariantMap{{"name", QStringLiteral("Book %1").arg(b)}});
        const QString path = dir.filePath(QStringLiteral("ListAlbum.plist"));
        QVERIFY(PropertyList::writeFile(path, root, format));
        CatalogueReader::setCatalogueFile(path);
        const CatalogueBooks books = CatalogueReader::readPlistGetAudioBookInOrder(QStringLiteral("ListAlbum"));
        QCOMPARE(books.books.size(), count);
        // The places include both sides of the step from four digits to five, 9999 and 10000, and
        // both ends of the list.
        for (const int b : {0, 1, 999, 1034, 2000, 9999, 10000, 10009})
            QCOMPARE(books.foldedNames.at(b), QStringLiteral("book %1").arg(b));
        // A book put in a wrong place would leave its own empty, and a gap has an empty name. No
        // empty name means that the places not sampled above are filled too.
        QCOMPARE(std::count(books.foldedNames.cbegin(), books.foldedNames.cend(), QString()), 0);
    }

    // Small hand-made binary catalogues, damaged or unusual: the catalogue reader refuses what the whole read
    // refuses, for the same reason, and reads what it reads as it reads it, whatever object of the book the
    // damage lies in (a track's too, though the list does not read tracks).
    void binaryCatalogueKeepsTheWholeReadsRules_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<QString>("reason");
        const QString damaged = QStringLiteral("damaged binary property list");
        const QString invalid = QStringLiteral("not a valid property list");
        const QString deep = QStringLiteral("nested deeper than 64 levels");
        const QByteArray text = asciiObject("http://h/0.mp3");
        // Makes a patch that writes an eight-byte number, high byte first, beginning `fromEnd`
        // bytes before the end: 24 is the object count, 16 the root's number, 8 the table's
        // offset. The values are captured by copy because the patch runs after this call has
        // returned.
        const auto patchAt = [](qsizetype fromEnd, quint64 value) {
            return [fromEnd, value](QByteArray &bytes) {
                for (int k = 0; k < 8; ++k)
                    bytes[bytes.size() - fromEnd + k] = char((value >> (8 * (7 - k))) & 0xFF);
            };
        };
        // The table really starts at 79 and the file has 122 bytes, so 4096 points outside it.
        QTest::addRow("table past the objects")
            << binaryDocument(oneBookObjects(text), patchAt(8, 4096)) << damaged;
        QTest::addRow("more objects than the table holds")
            << binaryDocument(oneBookObjects(text), patchAt(24, 200)) << damaged;
        // The eleven objects are numbered 0 to 10, which makes 11 the first number that does not
        // exist.
        QTest::addRow("root number out of range")
            << binaryDocument(oneBookObjects(text), patchAt(16, 11)) << damaged;
        // Counting back over the 32 trailer bytes and the 11 table entries gives the table's
        // start; entry 10 is the track. Its new offset, 240, is past the end of the file.
        QTest::addRow("a track's offset outside the objects") << binaryDocument(oneBookObjects(text), [](QByteArray &b) {
            b[b.size() - 32 - 11 + 10] = char(0xF0);
        }) << damaged;
        QList<QByteArray> objects = oneBookObjects(text);
        // Object 8 is the dictionary of song0. Its value reference becomes 0x40, or 64, while the
        // highest object is 10.
        objects[8] = QByteArray("\xD1\x09\x40", 3);
        QTest::addRow("a reference out of range") << binaryDocument(objects) << damaged;
        objects = oneBookObjects(text);
        // Object 6 holds the tracks, and song0 now refers to object 2, the book that contains it.
        // Each reference is valid by itself, so it is the depth limit that ends the walk and gives
        // the reason.
        objects[6] = QByteArray("\xD1\x07\x02", 3);
        QTest::addRow("a book holding itself") << binaryDocument(objects) << deep;
        // The track is an array holding object 11. Objects 11 to 80 are arrays too, each holding
        // the next one, and 81 is the text at the bottom: 70 more levels against a limit of 64.
        objects = oneBookObjects(QByteArray("\xA1\x0B", 2));
        for (int k = 0; k < 70; ++k)
            objects.append(QByteArray(1, char(0xA1)) + char(12 + k));
        objects.append(asciiObject("leaf"));
        QTest::addRow("nested past the limit in a track") << binaryDocument(objects) << deep;
        // Each array names the next object twice, so the number of values doubles per level: 41
        // doublings make over two million million leaves out of 52 stored objects. The nesting
        // stays below 64 levels, so the depth limit does not catch this and the count has to.
        objects = oneBookObjects(QByteArray("\xA2\x0B\x0B", 3));
        for (int k = 0; k < 40; ++k)
            objects.append(QByteArray(1, char(0xA2)) + char(12 + k) + char(12 + k));
        objects.append(asciiObject("leaf"));
        QTest::addRow("shared objects doubling per level")
            << binaryDocument(objects) << QStringLiteral("more than %1 objects").arg(PropertyList::maxExpandedObjects);
        objects = oneBookObjects(text);
        // Object 9 is the track's key "url". The rows down to the UTF-16 key with a NUL replace
        // this one object and leave the others good. The reasons differ: a key that is not text,
        // or is empty UTF-16, makes the list invalid, while a NUL inside a key counts as damage.
        objects[9] = QByteArray("\x10\x05", 2);
        QTest::addRow("a key that is a number") << binaryDocument(objects) << invalid;
        objects[9] = QByteArray("\x41u", 2);
        QTest::addRow("a key that is data") << binaryDocument(objects) << invalid;
        objects[9] = QByteArray(1, char(0x60));
        QTest::addRow("a key that is an empty UTF-16 text") << binaryDocument(objects) << invalid;
        // The length is given because the text has a NUL inside; without it the array would end
        // after "u".
        objects[9] = QByteArray("\x53u\0l", 4);
        QTest::addRow("a key with a NUL character") << binaryDocument(objects) << damaged;
        objects[9] = QByteArray("\x62\0u\0\0", 5);
        QTest::addRow("a UTF-16 key with a NUL character") << binaryDocument(objects) << damaged;
        // For integers, reals and dates the low half of the marker is a power of two: 0x15 means
        // 32 bytes, 0x13 means 8 where two are present. 0x4F and 0x5F take their length from the
        // integer that follows, here 64 for two letters. The track is the last object, so one that
        // runs on reads into the offset table. Literals are split before "ab" because a hex escape
        // would swallow those letters.
        const QList<std::pair<const char *, QByteArray>> badTracks{
            {"an integer of 32 bytes", QByteArray(1, char(0x15)) + QByteArray(32, '\0')},
            {"an integer cut off by the table", QByteArray("\x13\x01\x02", 3)},
            {"a date of four bytes", QByteArray("\x32\x3f\x80\0\0", 5)},
            {"a real of two bytes", QByteArray("\x21\x01\x02", 3)},
            {"data running past the objects", QByteArray("\x4F\x10\x40" "ab", 5)},
            {"text running past the objects", QByteArray("\x5F\x10\x40" "ab", 5)},
            {"UTF-16 text cut off", QByteArray("\x63\0a\0b", 5)},
            {"empty UTF-16 text", QByteArray(1, char(0x60))},
            {"a null", QByteArray(1, '\0')},
            {"a fill byte", QByteArray(1, char(0x0F))},
            {"a kind the format does not have", QByteArray(1, char(0x90))},
        };
        for (const auto &[name, track] : badTracks)
            QTest::addRow("a track holding %s", name) << binaryDocument(oneBookObjects(track)) << invalid;
        objects = oneBookObjects(text);
        // Object 5 is the value of "name", a field the list itself shows, where the rows above
        // damage the track.
        objects[5] = QByteArray(1, '\0');
        QTest::addRow("a book's name that is a null") << binaryDocument(objects) << invalid;

        // Unusual but readable values. Sixteen bytes ending in 7 are the integer 7, eight bytes of
        // 0xFF are -1, the real is 2.25, and the date is 1.75 seconds after the start of 2001. The
        // set refers to object 9, the text "url". In the row with a length of sixteen bytes, that
        // length is 3.
        const QList<std::pair<const char *, QByteArray>> goodTracks{
            {"an integer of sixteen bytes", QByteArray(1, char(0x14)) + QByteArray(15, '\0') + '\x07'},
            {"a negative integer", QByteArray(1, char(0x13)) + QByteArray(8, char(0xFF))},
            {"a real", QByteArray("\x23\x40\x02\0\0\0\0\0\0", 9)},
            {"a date", QByteArray("\x33\x3f\xfc\0\0\0\0\0\0", 9)},
            {"data", QByteArray("\x43" "abc", 4)},
            {"a UID", QByteArray("\x80\x05", 2)},
            {"a boolean", QByteArray(1, char(0x09))},
            {"a set", QByteArray("\xC1\x09", 2)},
            {"text with a NUL in it", QByteArray("\x53" "a\0c", 4)},
            {"text beyond ASCII in an ASCII object", QByteArray("\x53" "a\xE9" "c", 4)},
            {"a length of sixteen bytes", QByteArray("\x5F\x14", 2) + QByteArray(15, '\0') + "\x03" "abc"},
            {"UTF-16 text with a surrogate pair", QByteArray("\x62\xD8\x3D\xDE\x00", 5)},
            {"UTF-16 text with a lone surrogate", QByteArray("\x61\xD8\x3D", 3)},
            {"UTF-16 text with a NUL in it", QByteArray("\x63\0a\0\0\0b", 7)},
        };
        // An empty reason marks a document that must be read; the test then compares the reader
        // with the whole read and does not look for a warning.
        for (const auto &[name, track] : goodTracks)
            QTest::addRow("a track holding %s", name) << binaryDocument(oneBookObjects(track)) << QString();
        objects = oneBookObjects(text);
        // Three entries with the keys 3, 4 and 3 again: "name" is first "Book 0" and then object
        // 11. The row does not say which one wins, just that the reader and the whole read choose
        // alike.
        objects[2] = QByteArray("\xD3\x03\x04\x03\x05\x06\x0B", 7);
        objects.append(asciiObject("Book 0 again"));
        QTest::addRow("a book's key written twice") << binaryDocument(objects) << QString();
        objects = oneBookObjects(text);
        // Adds the pair of object 11, the key "size", and object 12, a two-byte integer with the
        // value 256.
        objects[2] = QByteArray("\xD3\x03\x04\x0B\x05\x06\x0C", 7);
        objects.append(asciiObject("size"));
        objects.append(QByteArray("\x11\x01\x00", 3));
        QTest::addRow("a book's field that is a number") << binaryDocument(objects) << QString();
        objects = oneBookObjects(text);
        // Six UTF-16 units after the marker, "Böok 0". The final zero digit is written as \x30
        // because "\00" would be read as a single octal escape and lose a byte.
        objects[5] = QByteArray("\x66\0B\0\xF6\0o\0k\0 \0\x30", 13);
        QTest::addRow("a book's name in UTF-16") << binaryDocument(objects) << QString();
    }

    void binaryCatalogueKeepsTheWholeReadsRules()
    {
        QFETCH(QByteArray, document);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ListAlbum.plist"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(document) == document.size());
        file.close();
        QString wholeError;
        // Decodes the same bytes without the catalogue reader. The reason it gives is checked
        // first, then used to judge the reader's warnings.
        const std::optional<QVariant> whole = PropertyList::readData(document, &wholeError);
        ReaderView view;
        readerView(path, false, view);
        if (QTest::currentTestFailed())
            return;
        if (!reason.isEmpty()) {
            QVERIFY(!whole);
            QCOMPARE(wholeError, reason);
            QVERIFY(view.listed.isEmpty());
            QCOMPARE(view.byKey, std::nullopt);
            // The loop below would pass over an empty list without checking anything, so a silent
            // refusal has to fail here.
            QVERIFY(!view.warnings.isEmpty());
            for (const QString &warning : std::as_const(view.warnings))
                QCOMPARE(warning, QStringLiteral("Catalogue FILE cannot be read: %1").arg(reason));
            return;
        }
        QVERIFY2(whole, qPrintable(wholeError));
        QVERIFY(view.warnings.isEmpty());
        // The whole read of the same file, as the reader gave it before it read binary catalogues itself.
        const QVariantMap books = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
        QCOMPARE(books.size(), 1);
        // The document has one book, so the reader's list must be that book alone, equal in each
        // field and in its track to what the property list holds.
        QCOMPARE(view.whole, QList<AudiobookInfo>{books.value(QStringLiteral("audiobook0")).toMap()});
        QCOMPARE(view.byKey, std::optional<AudiobookInfo>(view.whole.first()));
        QCOMPARE(view.listed.first().value("elements"), QVariant(QVariantMap()));
        QCOMPARE(view.listed.first().value("name"), view.whole.first().value("name"));
    }

    void emptyCatalogueGivesNoBooks()
    {
        CatalogueReader::setCatalogueFile(plistFixture(QStringLiteral("empty.plist")));
        QVERIFY(Common::readPlistGetAudioBook(QStringLiteral("ListAlbum")).isEmpty());
        QCOMPARE(
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook0")),
            std::nullopt);
    }

    // A missing number differs from a record of the wrong type. Here the key is absent from the
    // map; in recordsOfTheWrongTypeReadAsGaps the key is there and its book is empty.
    void gapInTheNumberingGivesNoRecordForThatIndex()
    {
        CatalogueReader::setCatalogueFile(plistFixture(QStringLiteral("gap.plist")));
        const QVariantMap books = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
        QCOMPARE(books.keys(), (QStringList{"audiobook0", "audiobook2"}));
        QCOMPARE(
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook1")),
            std::nullopt);
        QVERIFY(
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook2")));
    }

    void unusableCatalogueGivesNothingAndSaysWhy_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        QTest::addRow("missing file") << "/nonexistent/ListAlbum.plist"
                                      << "no such file";
        QTest::addRow("damaged xml") << plistFixture(QStringLiteral("damaged.plist"))
                                     << "not a valid property list";
        QTest::addRow("damaged binary")
            << plistFixture(QStringLiteral("damaged-binary.plist")) << "damaged binary property list";
        QTest::addRow("root is an array")
            << plistFixture(QStringLiteral("root-array.plist")) << "the root is not a dictionary";
    }

    void unusableCatalogueGivesNothingAndSaysWhy()
    {
        QFETCH(QString, file);
        QFETCH(QString, reason);
        CatalogueReader::setCatalogueFile(file);
        // Every read reports, as a fresh read would, the cached one included.
        for (int read = 0; read < 2; ++read) {
            expectCatalogueWarning(file, reason);
            QVERIFY(Common::readPlistGetAudioBook(QStringLiteral("ListAlbum")).isEmpty());
        }
        // Reading by key reports for itself, so it needs a third announcement after the two of the
        // loop.
        expectCatalogueWarning(file, reason);
        QCOMPARE(
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook0")),
            std::nullopt);
    }

    void deeplyNestedCatalogueGivesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("deep.plist"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>audiobook0</key>");
        // Far beyond the limit of 64 levels, and deep enough to exhaust the stack of a reader that
        // called itself once per level. The closing tags are written as well, so the depth is the
        // one thing wrong with the file.
        for (int k = 0; k < 200000; ++k)
            file.write("<array>");
        for (int k = 0; k < 200000; ++k)
            file.write("</array>");
        file.write("</dict></plist>");
        file.close();
        CatalogueReader::setCatalogueFile(path);
        expectCatalogueWarning(path, QStringLiteral("nested deeper"));
        QVERIFY(Common::readPlistGetAudioBook(QStringLiteral("ListAlbum")).isEmpty());
    }

    // Records of the wrong type still count as books: they read as gaps, and the books after them stay.
    // A book with tracks of the wrong type is listed without them.
    void recordsOfTheWrongTypeReadAsGaps()
    {
        const QString file = plistFixture(QStringLiteral("wrong-records.plist"));
        CatalogueReader::setCatalogueFile(file);
        // Two rounds for the two reads below, the list and the book by key. The second asks only
        // for audiobook4, which is in order, yet the warnings about the other books come again.
        for (int call = 0; call < 2; ++call) {
            expectCatalogueWarning(file, QStringLiteral("audiobook1: not a dictionary"));
            expectCatalogueWarning(
                file, QStringLiteral("audiobook2: its elements are not a dictionary, shown with no tracks"));
            expectCatalogueWarning(file, QStringLiteral("audiobook3: track song0 is not a dictionary"));
        }
        const QVariantMap books = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
        QCOMPARE(books.size(), 5);
        QCOMPARE(books.value(QStringLiteral("audiobook0")).toMap().value("name").toString(), "Book 0");
        QCOMPARE(books.value(QStringLiteral("audiobook4")).toMap().value("name").toString(), "Book 4");
        // One wrong track empties the whole of audiobook3, while audiobook2, whose elements are
        // wrong altogether, keeps its other fields.
        for (const char *gap : {"audiobook1", "audiobook3"})
            QVERIFY2(books.value(QString::fromLatin1(gap)).toMap().isEmpty(), gap);
        // A book whose tracks are not a dictionary keeps its own fields, with no tracks.
        const QVariantMap trackless = books.value(QStringLiteral("audiobook2")).toMap();
        QCOMPARE(trackless.value("name").toString(), "Book 2");
        QCOMPARE(trackless.value("author").toString(), "Author 2");
        QCOMPARE(trackless.value("elements"), QVariant(QVariantMap()));
        const auto last =
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook4"));
        QVERIFY(last);
        QCOMPARE(last->value(QStringLiteral("key")).toString(), QStringLiteral("audiobook4"));
    }

    void everyCallerGetsItsOwnCopyOfAFreshRead()
    {
        const QString file = plistFixture(QStringLiteral("catalogue.xml.plist"));
        CatalogueReader::setCatalogueFile(file);
        QVariantMap first = Common::readPlistGetAudioBook(QStringLiteral("ListAlbum"));
        QCOMPARE(first, freshRead(file));

        // Changes by one caller, deep ones included, do not reach the next.
        QVariantMap book = first.value(QStringLiteral("audiobook0")).toMap();
        // toMap returns a copy, so a change deep inside has to be put back level by level: the
        // tracks into the book, then the book into the list.
        QVariantMap tracks = book.value(QStringLiteral("elements")).toMap();
        tracks.remove(QStringLiteral("song0"));
        book.insert(QStringLiteral("elements"), tracks);
        book.insert(QStringLiteral("name"), QStringLiteral("changed"));
        first.insert(QStringLiteral("audiobook0"), book);
        first.remove(QStringLiteral("audiobook1"));
        auto byKey =
            Common::readPlistGetAudioBookBykey(QStringLiteral("ListAlbum"), QStringLiteral("audiobook2"));
        QVERIFY(byKey);
        byKey->insert(QStringLiteral("name"), QStringLiteral("changed too"));

        // Both changed results are still alive here. A reader that shared its kept data with them
        // would now return the changed names and lack a book and a track.
        QCOMPARE(Common::readPlistGetAudioBook(QStringLiteral("ListAlbum")), freshRead(file));
    }

    void replacedFileIsReadAgain()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("ListAlbum.plist"));
        QVERIFY(QFile::copy(plistFixture(QStringLiteral("gap.plist")), path));
        CatalogueReader::setCatalogueFile(path);
        QCOMPARE(Common::readPlistGetAudioBook(QStringLiteral("ListAlbum")).size(), 2);

        // QFile::copy does not overwrite, so the old file has to go first.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(plistFixture(QStringLiteral("catalogue.binary.plist")), path));
        // The path is the same and setCatalogueFile is not called again, so the reader itself has
        // to notice that the file behind it is another one.
        QCOMPARE(Common::readPlistGetAudioBook(QStringLiteral("ListAlbum")), freshRead(path));
    }

    void bundledCatalogueIsTheDefault()
    {
        QCOMPARE(CatalogueReader::catalogueFile(), QStringLiteral(":/ListAlbum.plist"));
        QVERIFY(QFileInfo::exists(QStringLiteral(":/ListAlbum.plist")));
        const auto bundled = PropertyList::readFile(QStringLiteral(":/ListAlbum.plist"));
        // Announced only when the bundled file cannot be read, since a warning that is announced
        // and does not come fails the test. In that case both sides of the comparison are empty.
        if (!bundled)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(":/ListAlbum.plist")));
        QCOMPARE(Common::readPlistGetAudioBook(QStringLiteral("ListAlbum")),
                 bundled.value_or(QVariant()).toMap());
    }
};

// No window is needed, but the core application's event loop is: the background reads deliver
// their books through it.
QTEST_GUILESS_MAIN(TestCommon)
#include "tst_common.moc"
