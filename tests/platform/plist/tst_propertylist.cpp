/*
 * Builds property lists, both as fixture files and as bytes made by hand, passes them through
 * PropertyList, PropertyListScanner and PropertyListReader, and compares what comes back. The byte
 * builders at the top make documents a writer would not normally give, such as arrays at an exact
 * depth, objects that refer to themselves and keys with NUL characters. Whole reads serve as the
 * yardstick: the scan's entries and the reader's result are checked against readData or readFile
 * on the same document. The tests share no state; those that write do so in a temporary directory
 * of their own. The reader tests also depend on the event loop, since its signals are expected
 * only once a test waits for them.
 */
#include "platform/plist/PropertyList.h"
#include "platform/plist/PropertyListScanner.h"

#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QPointF>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTemporaryDir>
#include "TestMain.h"
#include <QtEndian>

#include <atomic>

namespace {

// Reads a fixture below plist/ and turns a failed read into an invalid QVariant with a warning,
// since a helper that returns a value cannot use QVERIFY. Two failed reads would compare equal, so
// callers first check a type, a size or that the map is not empty.
QVariant readFixture(const QString &name)
{
    QString error;
    const auto value =
        PropertyList::readFile(TestSupport::fixturePath(QStringLiteral("plist/") + name), &error);
    if (!value)
        qWarning() << name << error;
    return value.value_or(QVariant());
}

// `depth` nested arrays around a string, or around nothing when the innermost array is written empty.
QByteArray nestedXml(int depth, bool emptyInnermost = false)
{
    // Depth counts the empty innermost array as a level. For depth 3 the default gives three open
    // arrays around the string, while emptyInnermost gives two open arrays around one self-closing
    // array; nestingOf returns 3 for both.
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">";
    // One level takes 15 bytes, 7 to open and 8 to close, so 16 per level plus 64 for the rest
    // avoids regrowing the buffer even at 200000 levels.
    xml.reserve(xml.size() + depth * 16 + 64);
    const int open = emptyInnermost ? depth - 1 : depth;
    for (int k = 0; k < open; ++k)
        xml += "<array>";
    xml += emptyInnermost ? "<array/>" : "<string>leaf</string>";
    for (int k = 0; k < open; ++k)
        xml += "</array>";
    xml += "</plist>\n";
    return xml;
}

// A binary property list of arrays: object k (k < arrays) holds references to the objects refs(k) names, and
// object `arrays` is the string "leaf".
template <typename Refs> QByteArray binaryArrays(int arrays, Refs refs)
{
    // The eight-byte header comes first, so object 0 starts at offset 8. Objects, offset table and
    // trailer must follow in this order because each later part records positions in the earlier
    // ones.
    QByteArray out = "bplist00";
    QList<quint32> offsets;
    auto append32 = [&](quint32 value) {
        // Integers in a binary property list are big-endian whatever the host's byte order.
        const quint32 big = qToBigEndian(value);
        out.append(reinterpret_cast<const char *>(&big), 4);
    };
    for (int k = 0; k < arrays; ++k) {
        // The offset is taken before the object is written. With one reference per array an object
        // is 5 bytes long, so the arrays start at 8, 13, 18 and so on.
        offsets.append(quint32(out.size()));
        const QList<quint32> children = refs(k);
        // The high four bits mark an array and the low four hold its count. A low half of 15 would
        // mean that a separate count follows, so refs(k) may give at most 14 references.
        out.append(char(0xA0 | children.size()));
        for (quint32 child : children)
            append32(child);
    }
    offsets.append(quint32(out.size()));
    // The marker for an ASCII string, with its length of 4 in the low half; the length must agree
    // with the text appended next.
    out.append(char(0x54));
    out.append("leaf");
    const quint64 tableOffset = quint64(out.size());
    for (quint32 offset : offsets)
        append32(offset);
    // The trailer has a fixed length of 32 bytes and is found from the end of the data: these 6,
    // two size bytes and three 64-bit numbers. Nothing may be appended after it.
    out.append(QByteArray(6, '\0'));
    // Four bytes are needed for the deepest chain: with 200000 arrays the string sits at offset 8
    // + 5 * 200000 = 1000008, which two bytes cannot hold. The same goes for references, as the
    // string is then object 200000.
    out.append(char(4)); // offset size
    out.append(char(4)); // reference size
    auto append64 = [&](quint64 value) {
        const quint64 big = qToBigEndian(value);
        out.append(reinterpret_cast<const char *>(&big), 8);
    };
    append64(quint64(offsets.size()));
    // The index of the root object, so refs(0) describes the outermost array.
    append64(0);
    append64(tableOffset);
    return out;
}

// A binary property list of one dictionary holding the string "leaf" under a key object written as given
// (its marker byte and contents).
QByteArray binaryDictionary(const QByteArray &keyObject)
{
    QByteArray out = "bplist00";
    // The dictionary takes 3 bytes at offset 8, so the key starts at 11 and the value right after
    // the key. A 3-byte key object gives the offsets 8, 11 and 14.
    const QList<int> offsets{8, 11, 11 + int(keyObject.size())};
    out.append(char(0xD1)); // dictionary of one entry: key reference 1, value reference 2
    out.append(char(1));
    out.append(char(2));
    out.append(keyObject);
    out.append(char(0x54));
    out.append("leaf");
    const quint64 tableOffset = quint64(out.size());
    for (int offset : offsets)
        out.append(char(offset));
    // The same trailer as in binaryArrays, but with one-byte offsets and references. That is
    // enough only while the last object starts below 256, so the key object has to stay short.
    out.append(QByteArray(6, '\0'));
    out.append(char(1)); // offset size
    out.append(char(1)); // reference size
    auto append64 = [&](quint64 value) {
        const quint64 big = qToBigEndian(value);
        out.append(reinterpret_cast<const char *>(&big), 8);
    };
    append64(quint64(offsets.size()));
    append64(0);
    append64(tableOffset);
    return out;
}

// Each array refers to the next object and the last one to the string, so a depth of 2 gives the
// same value as nestedXml(2): an array holding an array holding "leaf".
QByteArray binaryChain(int depth)
{
    return binaryArrays(depth, [](int k) { return QList<quint32>{quint32(k + 1)}; });
}

// One row per document format, for the tests that write and read back.
void bothFormats()
{
    QTest::addColumn<PropertyList::Format>("format");
    QTest::addRow("xml") << PropertyList::Format::Xml;
    QTest::addRow("binary") << PropertyList::Format::Binary;
}

// Follows the first element down and counts the lists on the way. An empty list still counts,
// because value(0) then gives an invalid QVariant and ends the loop after the increment. It loops
// instead of recursing, so depth costs no stack.
int nestingOf(QVariant value)
{
    int depth = 0;
    while (value.typeId() == QMetaType::QVariantList) {
        ++depth;
        value = value.toList().value(0);
    }
    return depth;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. Where a slot has a partner ending
// in _data, that one fills the table first and the test then runs once per row, fetching its
// columns by name; the column names in both must match.
class TestPropertyList : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryValueType_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addRow("xml") << QStringLiteral("types.xml.plist");
        QTest::addRow("binary") << QStringLiteral("types.binary.plist");
    }

    void readsEveryValueType()
    {
        QFETCH(QString, file);
        const QVariant root = readFixture(file);
        // Checked before toMap, which gives an empty map for any other type and would blur the
        // cause of a failure.
        QCOMPARE(root.typeId(), QMetaType::QVariantMap);
        const QVariantMap map = root.toMap();
        QCOMPARE(map.value("text"), QVariant(QStringLiteral("héllo wörld")));
        QCOMPARE(map.value("integer"), QVariant(qint64(42)));
        QCOMPARE(map.value("negative"), QVariant(qint64(-7)));
        // 2^40 does not fit in 32 bits, so this value shows that integers keep their full width.
        QCOMPARE(map.value("large"), QVariant(qint64(1) << 40));
        QCOMPARE(map.value("real"), QVariant(2.5));
        QCOMPARE(map.value("yes"), QVariant(true));
        QCOMPARE(map.value("no"), QVariant(false));
        QCOMPARE(map.value("date").toDateTime(), QDateTime(QDate(2020, 5, 17), QTime(8, 30, 15), Qt::UTC));
        // The length is passed because the first byte is zero; without it the array would be built
        // as an empty string.
        QCOMPARE(map.value("data"), QVariant(QByteArray("\x00\x01\xfe\xff", 4)));
        const QVariantList list{QStringLiteral("a"), qint64(1), QVariantList{true}};
        QCOMPARE(map.value("list"), QVariant(list));
        QCOMPARE(map.value("nested").toMap().value("inner").toMap().value("leaf"),
                 QVariant(QStringLiteral("x")));
        // An absent key gives an invalid QVariant, which differs from an empty list, so this also
        // checks that empty containers are not dropped.
        QCOMPARE(map.value("emptyList"), QVariant(QVariantList()));
        QCOMPARE(map.value("emptyDict"), QVariant(QVariantMap()));
    }

    void xmlAndBinaryGiveTheSameValues()
    {
        const QVariant xml = readFixture(QStringLiteral("catalogue.xml.plist"));
        // Makes sure the fixture was really read: had both reads failed, the final comparison
        // would set two invalid values against each other and pass.
        QCOMPARE(xml.toMap().size(), 3);
        QCOMPARE(xml.toMap().value("audiobook0").toMap().value("name"),
                 QVariant(QStringLiteral("Éloge de l'ombre <&>")));
        QCOMPARE(readFixture(QStringLiteral("catalogue.binary.plist")), xml);
    }

    void fileReadGivesTheValuesItWasWrittenFrom_data()
    {
        bothFormats();
    }

    // Many records of one shape, as a catalogue is: the keys they share and the records read from a file,
    // whose tree is released entry by entry, must come back as written and as a read of the same bytes gives.
    void fileReadGivesTheValuesItWasWrittenFrom()
    {
        QFETCH(PropertyList::Format, format);
        QVariantMap root;
        for (int i = 0; i < 300; ++i) {
            QVariantMap tracks;
            for (int j = 0; j < 3; ++j)
                tracks.insert(QStringLiteral("song%1").arg(j),
                              QVariantMap{{"name", QStringLiteral("track %1.%2").arg(i).arg(j)}, {"size", qint64(j)}});
            root.insert(QStringLiteral("audiobook%1").arg(i),
                        QVariantMap{{"key", QStringLiteral("audiobook%1").arg(i)},
                                    {"name", QStringLiteral("Book %1").arg(i)},
                                    {"elements", tracks}});
        }
        // A dictionary inside an array, so that a record is also reached by a way other than
        // straight through the root's dictionaries. It brings the root to 301 entries.
        root.insert(QStringLiteral("z-list"), QVariantList{QVariantMap{{"name", "in a list"}}});
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("records.plist"));
        QString error;
        QVERIFY2(PropertyList::writeFile(path, root, format, &error), qPrintable(error));
        const auto fromFile = PropertyList::readFile(path, &error);
        QVERIFY2(fromFile, qPrintable(error));
        // Comparing sizes first gives a short, readable failure before the comparison of the full
        // maps.
        QCOMPARE(fromFile->toMap().size(), root.size());
        QCOMPARE(*fromFile, QVariant(root));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Both sides are optionals, so this covers the success of the second read as well as its
        // value.
        QCOMPARE(PropertyList::readData(file.readAll()), fromFile);
    }

    void readsQtResources()
    {
        // The path names a resource built into the program, which only Qt's file classes can open,
        // so the reader cannot hand the path straight to the system.
        const auto value = PropertyList::readFile(QStringLiteral(":/fixtures/catalogue.binary.plist"));
        QVERIFY(value);
        QCOMPARE(*value, readFixture(QStringLiteral("catalogue.xml.plist")));
    }

    void refusesWhatIsNotAPropertyList_data()
    {
        QTest::addColumn<QByteArray>("data");
        QFile damaged(TestSupport::fixturePath(QStringLiteral("plist/damaged.plist")));
        QFile damagedBinary(TestSupport::fixturePath(QStringLiteral("plist/damaged-binary.plist")));
        QVERIFY(damaged.open(QIODevice::ReadOnly) && damagedBinary.open(QIODevice::ReadOnly));
        QTest::addRow("empty") << QByteArray();
        QTest::addRow("plain text") << QByteArray("just some words");
        QTest::addRow("truncated xml") << damaged.readAll();
        QTest::addRow("truncated binary") << damagedBinary.readAll();
        QTest::addRow("binary header only") << QByteArray("bplist00");
        QByteArray badReference = binaryChain(3);
        // Byte 8 is the marker of the first array and byte 9 the highest byte of its big-endian
        // reference, so the reference changes from 1 to 0x7f000001 in a document with four
        // objects.
        badReference[9] = char(0x7f); // first array's reference now points far past the object table
        QTest::addRow("binary reference out of range") << badReference;
        // The parser aborts the process on these rather than refusing them.
        QTest::addRow("binary key with a NUL byte") << binaryDictionary(QByteArray("\x53" "a\0b", 4));
        // The marker announces two UTF-16 units, and the bytes 00 61 00 00 are the letter a
        // followed by U+0000. The literal is split after the marker and its length given, as its
        // zero bytes would otherwise end it.
        QTest::addRow("binary UTF-16 key with a NUL character")
            << binaryDictionary(QByteArray("\x62" "\0a\0\0", 5));
    }

    // A refusal has two sides: no value and a reason. The reason's wording is left open here,
    // since the rows fail for different causes.
    void refusesWhatIsNotAPropertyList()
    {
        QFETCH(QByteArray, data);
        QString error;
        QVERIFY(!PropertyList::readData(data, &error));
        QVERIFY(!error.isEmpty());
    }

    void readsBinaryKeysWithZeroBytesThatAreNoNul_data()
    {
        QTest::addColumn<QByteArray>("keyObject");
        QTest::addColumn<QString>("key");
        // Written as two literals because a hex escape takes in all hex digits that follow, and a
        // and b are both hex digits.
        QTest::addRow("ASCII") << QByteArray("\x52" "ab", 3) << QStringLiteral("ab");
        // The bytes 00 68 00 e9 hold two characters whose high bytes are zero. A check for zero
        // bytes instead of zero units would wrongly refuse this key, and with it ordinary Latin
        // text stored as UTF-16.
        QTest::addRow("UTF-16") << QByteArray("\x62" "\0h\0\xe9", 5) << QStringLiteral("h\u00e9");
    }

    void readsBinaryKeysWithZeroBytesThatAreNoNul()
    {
        QFETCH(QByteArray, keyObject);
        QFETCH(QString, key);
        QString error;
        const auto value = PropertyList::readData(binaryDictionary(keyObject), &error);
        QVERIFY2(value, qPrintable(error));
        QCOMPARE(value->toMap(), (QVariantMap{{key, QStringLiteral("leaf")}}));
    }

    // Each root entry found by the scan reads back, from its place in the document, as the value the whole
    // read gives for it; the string fields it reports are those values' texts.
    void scannedEntriesReadBackAsTheWholeDocument_data()
    {
        QTest::addColumn<QByteArray>("data");
        QFile catalogue(TestSupport::fixturePath(QStringLiteral("plist/catalogue.xml.plist")));
        QFile types(TestSupport::fixturePath(QStringLiteral("plist/types.xml.plist")));
        QVERIFY(catalogue.open(QIODevice::ReadOnly) && types.open(QIODevice::ReadOnly));
        QTest::addRow("catalogue") << catalogue.readAll();
        QTest::addRow("every value type") << types.readAll();
        const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n";
        const QByteArray tail = "</dict>\n</plist>\n";
        // Positions into the data must count bytes. The characters here take two, three or four
        // bytes in UTF-8 but only one or two UTF-16 units, so a position counted in characters
        // would fall short, and the entry "after" would be cut from the wrong place.
        const QByteArray multibyte =
            "<key>caf\xc3\xa9</key><dict><key>name</key><string>\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80</string>"
            "<key>elements</key><dict><key>song0</key><dict><key>url</key><string>http://h/\xc3\xa9.mp3</string>"
            "</dict></dict></dict>\n"
            "<key>after</key><dict><key>name</key><string>\xf0\x9f\x8e\xb5 after</string></dict>\n";
        QTest::addRow("characters of two, three and four bytes") << head + multibyte + tail;
        QByteArray crlf = head + multibyte + tail;
        // An XML parser hands on CR LF as a single LF, so positions counted on the parsed text
        // would drift by one byte for each line.
        crlf.replace("\n", "\r\n");
        QTest::addRow("CR LF line ends") << crlf;
        QTest::addRow("comments, CDATA and references")
            << head +
                   "<!-- a comment \xc3\xa9 -->\n<key>a</key>\n<!-- before -->\n<dict><key>name</key>"
                   "<string><![CDATA[<&>\xc3\xa9]]></string><key>n</key><integer>-3</integer></dict>\n"
                   "<key>b</key><string>&lt;&amp;&#x1F600;&#233;</string>\n<key>c</key><dict/>\n"
                   "<key>d</key><array><string>x</string><dict/></array>\n" +
                   tail;
        // The test collects entries with insert, which lets a later one replace an earlier one of
        // the same key. The comparison therefore holds only if the whole read also keeps the
        // second value.
        QTest::addRow("a key written twice") << head +
                                                    "<key>a</key><string>first</string><key>a</key><dict><key>"
                                                    "name</key><string>second</string></dict>" +
                                                    tail;
        QTest::addRow("no wrapper, no declaration")
            << QByteArray("<dict><key>a</key><dict><key>name</key><string>x</string></dict></dict>");
    }

    void scannedEntriesReadBackAsTheWholeDocument()
    {
        QFETCH(QByteArray, data);
        QString error;
        const auto whole = PropertyList::readData(data, &error);
        QVERIFY2(whole, qPrintable(error));
        const QVariantMap root = whole->toMap();
        QVariantMap scanned;
        bool rootIsDictionary = false;
        const auto outcome = PropertyListScanner::scanData(
            data,
            [&](PropertyListScanner::Entry &&entry) {
                const auto value = PropertyListScanner::readValueFromData(data, entry.begin, entry.end, &error);
                // The check macros return from the enclosing function, which here is the callback.
                // A failure is still recorded for the test, but the scan goes on to the next
                // entry.
                QVERIFY2(value, qPrintable(entry.key + QStringLiteral(": ") + error));
                scanned.insert(entry.key, *value);
                for (const PropertyListScanner::Field &field : std::as_const(entry.fields)) {
                    // Text is compared for string fields only; for other kinds this test makes no
                    // demand on it.
                    if (field.kind == PropertyListScanner::Kind::String)
                        QCOMPARE(field.text, value->toMap().value(field.key).toString());
                }
                // Covers root entries that are plain strings and so have no fields, such as b in
                // the row with references.
                if (entry.kind == PropertyListScanner::Kind::String)
                    QCOMPARE(entry.text, value->toString());
            },
            &rootIsDictionary, &error);
        QVERIFY2(outcome == PropertyListScanner::Outcome::Read, qPrintable(error));
        QVERIFY(rootIsDictionary);
        // Equality of the maps catches missing and surplus entries, which the checks inside the
        // callback cannot see.
        QCOMPARE(scanned, root);
    }

    void scanRefusesWhatTheWholeReadRefuses_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        QFile damaged(TestSupport::fixturePath(QStringLiteral("plist/damaged.plist")));
        QVERIFY(damaged.open(QIODevice::ReadOnly));
        QTest::addRow("empty") << QByteArray() << "empty file";
        QTest::addRow("plain text") << QByteArray("just some words") << "not a valid property list";
        QTest::addRow("truncated") << damaged.readAll() << "not a valid property list";
        // The stray value lies inside entry a and not at the root, so the scan has to check the
        // structure within an entry too, not just find where it ends. The unknown element in the
        // next row is placed inside an entry for the same reason.
        QTest::addRow("value without a key")
            << QByteArray("<plist><dict><key>a</key><dict><string>x</string></dict></dict></plist>")
            << "not a valid property list";
        QTest::addRow("unknown element")
            << QByteArray("<plist><dict><key>a</key><dict><key>b</key><widget/></dict></dict></plist>")
            << "not a valid property list";
        QTest::addRow("text between entries")
            << QByteArray("<plist><dict>words<key>a</key><string/></dict></plist>") << "not a valid property list";
        QTest::addRow("two values") << QByteArray("<plist><dict/><dict/></plist>") << "not a valid property list";
        // The root here is an array, so the nesting limit has to hold even for a document without
        // root entries to report.
        QTest::addRow("one past the nesting limit")
            << nestedXml(PropertyList::maxNestingDepth + 1) << "nested deeper";
        QTest::addRow("200000 levels") << nestedXml(200000) << "nested deeper";
    }

    void scanRefusesWhatTheWholeReadRefuses()
    {
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        QString error;
        int entries = 0;
        const auto outcome = PropertyListScanner::scanData(
            data, [&](PropertyListScanner::Entry &&) { ++entries; }, nullptr, &error);
        // Failed has to be told apart from NotScannable, which is the outcome for forms the scan
        // does not handle.
        QCOMPARE(outcome, PropertyListScanner::Outcome::Failed);
        QVERIFY2(error.contains(reason), qPrintable(error));
        // Ties the two readers together: a document the scan calls broken must not be one that the
        // whole read accepts.
        QVERIFY(!PropertyList::readData(data));
    }

    void scanLeavesOtherFormsToTheWholeRead_data()
    {
        QTest::addColumn<QByteArray>("data");
        QFile binary(TestSupport::fixturePath(QStringLiteral("plist/catalogue.binary.plist")));
        QVERIFY(binary.open(QIODevice::ReadOnly));
        QTest::addRow("binary") << binary.readAll();
        const QString xml = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><dict/></plist>");
        // utf16() gives units in the host's byte order and without a byte-order mark. The size is
        // in units, hence the doubling to get bytes.
        QTest::addRow("UTF-16") << QByteArray(reinterpret_cast<const char *>(xml.utf16()), xml.size() * 2);
        QTest::addRow("byte-order mark")
            << QByteArray("\xef\xbb\xbf<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><dict/></plist>");
        // The content is pure ASCII and would read the same as UTF-8, so the declared encoding
        // alone has to decide the outcome.
        QTest::addRow("declared Latin-1")
            << QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><plist><dict/></plist>");
    }

    void scanLeavesOtherFormsToTheWholeRead()
    {
        QFETCH(QByteArray, data);
        const auto outcome = PropertyListScanner::scanData(data, [](PropertyListScanner::Entry &&) {}, nullptr,
                                                           nullptr);
        QCOMPARE(outcome, PropertyListScanner::Outcome::NotScannable);
    }

    void scanTellsARootOtherThanADictionary()
    {
        // Starts out true so that the check below passes only if the scan itself sets it to false.
        bool rootIsDictionary = true;
        int entries = 0;
        const auto outcome = PropertyListScanner::scanData(
            nestedXml(3), [&](PropertyListScanner::Entry &&) { ++entries; }, &rootIsDictionary, nullptr);
        QCOMPARE(outcome, PropertyListScanner::Outcome::Read);
        QVERIFY(!rootIsDictionary);
        QCOMPARE(entries, 0);
    }

    void missingFileIsAnError()
    {
        QString error;
        QVERIFY(!PropertyList::readFile(QStringLiteral("/nonexistent/ListAlbum.plist"), &error));
        QVERIFY(!error.isEmpty());
    }

    void boundsNesting_data()
    {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("depth");
        QTest::addColumn<bool>("accepted");
        const int limit = PropertyList::maxNestingDepth;
        QTest::addRow("xml at the limit") << nestedXml(limit) << limit << true;
        QTest::addRow("xml one past the limit") << nestedXml(limit + 1) << limit + 1 << false;
        QTest::addRow("xml 200000 levels") << nestedXml(200000) << 200000 << false;
        // The self-closing array is the last level: limit - 1 open arrays and this one make
        // exactly the limit. Counting only arrays with content would let the next row through, one
        // level too deep.
        QTest::addRow("xml empty innermost array at the limit") << nestedXml(limit, true) << limit << true;
        QTest::addRow("xml empty innermost array one past the limit")
            << nestedXml(limit + 1, true) << limit + 1 << false;
        QTest::addRow("binary at the limit") << binaryChain(limit) << limit << true;
        QTest::addRow("binary one past the limit") << binaryChain(limit + 1) << limit + 1 << false;
        // A parser that recurses once per level would need 200000 nested calls here, so the depth
        // has to be found out before or without such recursion.
        QTest::addRow("binary 200000 levels") << binaryChain(200000) << 200000 << false;
    }

    void boundsNesting()
    {
        QFETCH(QByteArray, data);
        QFETCH(int, depth);
        QFETCH(bool, accepted);
        QString error;
        const auto value = PropertyList::readData(data, &error);
        QCOMPARE(bool(value), accepted);
        if (accepted)
            QCOMPARE(nestingOf(*value), depth);
        else
            QVERIFY2(error.contains(QStringLiteral("nested deeper")), qPrintable(error));
    }

    void refusesBinaryGraphsTheParserCannotUnfold_data()
    {
        QTest::addColumn<QByteArray>("data");
        // The only array names itself, object 0, so unfolding it would never end. The string is
        // still written as object 1 but nothing refers to it.
        QTest::addRow("array holding itself") << binaryArrays(1, [](int) { return QList<quint32>{0}; });
        QTest::addRow("two arrays holding each other")
            << binaryArrays(2, [](int k) { return QList<quint32>{quint32(1 - k)}; });
        // Forty levels of shared halves expand to 2^41 nodes.
        QTest::addRow("shared objects doubling per level") << binaryArrays(40, [](int k) {
            // Both references name the same next object. The whole document takes only 569 bytes,
            // so its size gives no hint of how far it would expand.
            return QList<quint32>{quint32(k + 1), quint32(k + 1)};
        });
    }

    void refusesBinaryGraphsTheParserCannotUnfold()
    {
        QFETCH(QByteArray, data);
        QString error;
        QVERIFY(!PropertyList::readData(data, &error));
        QVERIFY(!error.isEmpty());
    }

    void unfoldsSharedBinaryObjects()
    {
        // Shared but small: every reference becomes its own copy.
        const auto value = PropertyList::readData(binaryArrays(3, [](int k) {
            // Objects 0, 1 and 2 each hold the next object twice, so three arrays and one string
            // unfold to 2 * 2 * 2 = 8 leaves. Sharing as such must not be refused, only cycles and
            // excessive growth.
            return QList<quint32>{quint32(k + 1), quint32(k + 1)};
        }));
        QVERIFY(value);
        const QVariant leaf(QStringLiteral("leaf"));
        const QVariant level2(QVariantList{leaf, leaf});
        const QVariant level1(QVariantList{level2, level2});
        QCOMPARE(*value, QVariant(QVariantList{level1, level1}));
    }

    void writtenDocumentsReadBackTheSameValues_data()
    {
        bothFormats();
    }

    void writtenDocumentsReadBackTheSameValues()
    {
        QFETCH(PropertyList::Format, format);
        // Every kind the reader gives, with text that needs escaping in XML and falls outside Latin-1.
        const QVariant original = readFixture(QStringLiteral("types.xml.plist"));
        QVariantMap map = original.toMap();
        // Guards against a fixture that could not be read, which would leave just the entry added
        // below and test hardly anything.
        QVERIFY(!map.isEmpty());
        // Markup stands in the key as well as in the value, since both become element text in XML.
        // The sequence at the end of the value may not appear unescaped in such text.
        map.insert(QStringLiteral("markup <&> \"quoted\""), QStringLiteral("Éloge <&> 東京 ]]>"));
        QString error;
        const auto data = PropertyList::toData(map, format, &error);
        QVERIFY2(data, qPrintable(error));
        // Checks both directions: the binary form carries this header and the XML form does not,
        // so a writer that ignored the format would fail in one of the rows.
        QCOMPARE(data->startsWith("bplist00"), format == PropertyList::Format::Binary);
        QCOMPARE(PropertyList::readData(*data), std::optional<QVariant>(map));
        // The same value gives the same bytes.
        QCOMPARE(PropertyList::toData(map, format), data);
    }

    void writesQtScalarsAsTheirPropertyListKinds()
    {
        const QVariantMap value{{"int", 3}, {"uint", 4u}, {"strings", QStringList{"a", "b"}}};
        const auto read = PropertyList::readData(PropertyList::toData(value, PropertyList::Format::Xml).value());
        QVERIFY(read);
        // The expected map uses the forms the reader gives: 64-bit integers, and a QVariantList
        // where a QStringList went in.
        const QVariantMap expected{{"int", qint64(3)}, {"uint", qint64(4)}, {"strings", QVariantList{"a", "b"}}};
        QCOMPARE(read->toMap(), expected);
    }

    void refusesValuesWithoutAPropertyListForm()
    {
        QString error;
        // The map's keys are sorted, so a valid entry comes before the one without a form; one bad
        // value must still refuse the whole map, and the error has to name its type.
        const QVariantMap value{{"fine", "text"}, {"point", QPointF(1, 2)}};
        QVERIFY(!PropertyList::toData(value, PropertyList::Format::Binary, &error));
        QVERIFY2(error.contains(QStringLiteral("QPointF")), qPrintable(error));
        QVERIFY(!PropertyList::toData(QVariant(), PropertyList::Format::Xml));
    }

    void writeFileReplacesTheFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("out.plist"));
        QVERIFY(PropertyList::writeFile(path, QVariantMap{{"a", "first"}}, PropertyList::Format::Xml));
        QVERIFY(PropertyList::writeFile(path, QVariantMap{{"b", "second"}}, PropertyList::Format::Binary));
        // The two writes use different keys and formats, so anything left over from the first
        // would show up as an extra entry or an unreadable file.
        QCOMPARE(PropertyList::readFile(path), std::optional<QVariant>(QVariantMap{{"b", "second"}}));
        // A value that cannot be written leaves the earlier file as it was.
        QVERIFY(!PropertyList::writeFile(path, QVariantMap{{"c", QPointF()}}, PropertyList::Format::Xml));
        QCOMPARE(PropertyList::readFile(path), std::optional<QVariant>(QVariantMap{{"b", "second"}}));
        QString error;
        // The directory in this path does not exist, and writing is expected to report that rather
        // than create it.
        QVERIFY(!PropertyList::writeFile(dir.filePath(QStringLiteral("missing/out.plist")), QVariantMap{},
                                         PropertyList::Format::Xml, &error));
        QVERIFY(!error.isEmpty());
    }

    // The worker's reader: the outline first, cut at the level asked for with deeper containers kept as empty
    // values of their kind, then the whole value exactly as readFile gives it, both on this thread.
    void readerGivesTheOutlineThenTheWholeValue_data()
    {
        bothFormats();
    }

    void readerGivesTheOutlineThenTheWholeValue()
    {
        QFETCH(PropertyList::Format, format);
        const QVariantMap root{
            {"book", QVariantMap{{"name", "A book"},
                                 {"tracks", QVariantMap{{"song0", QVariantMap{{"url", "http://a/0.mp3"}}}}},
                                 {"tags", QVariantList{"one", QVariantList{"two"}}}}},
            {"count", qint64(3)},
            {"list", QVariantList{QVariantMap{{"deep", "value"}}}}};
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.plist"));
        QVERIFY(PropertyList::writeFile(path, root, format));

        // At level 2 the root and the containers directly in it keep their entries, and containers
        // further down become empty. So book keeps its name, while tracks and tags are emptied but
        // remain present with their kind.
        PropertyListReader reader(path, 2);
        QList<QVariant> outlines;
        QThread *outlineThread = nullptr;
        // The reader is already at work once constructed, and the handlers are connected
        // afterwards. This relies on signals arriving through the event loop, which does not run
        // before the wait below.
        connect(&reader, &PropertyListReader::outlineReady, this, [&](const QVariant &outline) {
            outlines.append(outline);
            outlineThread = QThread::currentThread();
        });
        QSignalSpy finished(&reader, &PropertyListReader::finished);
        QVERIFY(finished.wait(30000));
        QCOMPARE(outlines.size(), 1);
        QCOMPARE(outlineThread, QThread::currentThread());
        const QVariantMap outline{
            {"book", QVariantMap{{"name", "A book"}, {"tracks", QVariantMap()}, {"tags", QVariantList()}}},
            {"count", qint64(3)},
            {"list", QVariantList{QVariantMap()}}};
        QCOMPARE(outlines.first(), QVariant(outline));
        QVERIFY(reader.isFinished());
        const PropertyListReader::Result result = reader.waitForResult();
        // Comparing with readFile rather than with root holds the reader to the plain read,
        // whatever form that gives the values.
        QCOMPARE(result.value, PropertyList::readFile(path));
        QVERIFY(result.error.isEmpty());
    }

    // The step given to the reader runs on each value before it is handed over, off this thread; waiting for
    // the result works before the signals have come; a file that cannot be read gives its reason and no
    // outline.
    void readerPreparesOnItsWorkerAndReportsFailures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.plist"));
        QVERIFY(PropertyList::writeFile(path, QVariantMap{{"a", QVariantMap{{"b", "c"}}}},
                                        PropertyList::Format::Xml));
        QThread *const here = QThread::currentThread();
        std::atomic<int> preparedHere = 0;
        PropertyListReader reader(path, 1, [&](const QVariant &value) {
            if (QThread::currentThread() == here)
                ++preparedHere;
            // Turns a value into the number of entries under a. At level 1 the outline holds a as
            // an empty map and gives "0", while the whole value gives "1", so the two results show
            // which value the step was given.
            return QVariant(QString::number(value.toMap().value("a").toMap().size()));
        });
        QSignalSpy outlines(&reader, &PropertyListReader::outlineReady);
        // Blocks without running the event loop, so the result is available while the signals are
        // still to be delivered; that is why isFinished is false right after it.
        const PropertyListReader::Result result = reader.waitForResult();
        QCOMPARE(result.value, std::optional<QVariant>(QStringLiteral("1")));
        QVERIFY(!reader.isFinished());
        // Even a spy attached after the result was fetched must see the signal: waiting for the
        // result does not use it up.
        QSignalSpy finished(&reader, &PropertyListReader::finished);
        QVERIFY(finished.wait(30000));
        QCOMPARE(outlines.size(), 1);
        QCOMPARE(outlines.first().first(), QVariant(QStringLiteral("0")));
        QCOMPARE(preparedHere.load(), 0);

        const QString broken = dir.filePath(QStringLiteral("broken.plist"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<?xml version=\"1.0\"?><plist><dict><key>a</key>");
        // Closing writes out the buffered bytes, so the reader started below sees the complete
        // fragment.
        file.close();
        // Covers two kinds of failure, a document that ends before its value and a file that
        // cannot be opened. In both, finished must still come, or whoever waits for it would hang.
        for (const QString &unreadable : {broken, dir.filePath(QStringLiteral("missing.plist"))}) {
            PropertyListReader failing(unreadable, 2);
            QSignalSpy failingOutlines(&failing, &PropertyListReader::outlineReady);
            QSignalSpy failingFinished(&failing, &PropertyListReader::finished);
            QVERIFY(failingFinished.wait(30000));
            QCOMPARE(failingOutlines.size(), 0);
            const PropertyListReader::Result failed = failing.waitForResult();
            QVERIFY(!failed.value);
            QVERIFY2(!failed.error.isEmpty(), qPrintable(unreadable));
        }
    }

    // A reader that goes before its worker is done leaves the worker to end on its own; nothing arrives.
    void readerDestroyedEarlyIsHarmless()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("doc.plist"));
        QVariantMap root;
        // With 20000 entries the worker is very likely still busy when the reader leaves its
        // scope, which is the case under test.
        for (int i = 0; i < 20000; ++i)
            root.insert(QStringLiteral("k%1").arg(i), QVariantMap{{"v", QVariantList{i, "x"}}});
        QVERIFY(PropertyList::writeFile(path, root, PropertyList::Format::Binary));
        // Declared outside the inner block because the handlers hold a reference to it and it is
        // read after the reader has gone.
        int arrivals = 0;
        {
            PropertyListReader reader(path, 1);
            connect(&reader, &PropertyListReader::outlineReady, this, [&] { ++arrivals; });
            connect(&reader, &PropertyListReader::finished, this, [&] { ++arrivals; });
        }
        // The order matters: once the pool's work has ended, anything it posted is already queued,
        // and processEvents then gives it the chance to arrive. The other way round, a late
        // delivery would go unnoticed.
        QThreadPool::globalInstance()->waitForDone(20000);
        QCoreApplication::processEvents();
        QCOMPARE(arrivals, 0);
    }
};

// Runs the tests without a GUI application; the reader tests need just the event loop. The class
// is declared in this source file, so its generated moc code has to be included below, after the
// declaration.
QTEST_GUILESS_MAIN(TestPropertyList)
#include "tst_propertylist.moc"
