// The text forms, names and addresses the catalogue maker gives a user's files.
#include "collection/CatalogueTexts.h"

#include "TestMain.h"

// Except for lyricsFromLrcDropsTags, the tests come in pairs: Qt Test runs the _data slot first
// and then calls its partner once for each row. QFETCH finds a column by name and checks its type
// only at run time, so a column renamed or retyped in one slot must change in the other too.
class TestCatalogueTexts : public QObject
{
    Q_OBJECT

private slots:
    void timeText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::addRow("nothing") << 0.0 << "00:00";
        QTest::addRow("unknown") << -1.0 << "00:00";
        // Seconds are cut, not rounded: 9.99 s reads 00:09, and 599.99 s below reads 09:59 where
        // rounding would carry to 10:00.
        QTest::addRow("just under ten seconds") << 9.99 << "00:09";
        QTest::addRow("a minute and one") << 61.0 << "01:01";
        QTest::addRow("just under ten minutes") << 599.99 << "09:59";
        QTest::addRow("an hour stays in minutes") << 3600.0 << "60:00";
        QTest::addRow("past a hundred minutes") << 6005.4 << "100:05";
    }

    void timeText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(CatalogueTexts::timeText(seconds), text);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addRow("empty") << qint64(0) << "0.00";
        QTest::addRow("rounds to two places") << qint64(62915) << "0.06";
        // Decimal megabytes would make this 1.05, so the row pins the divisor at 1048576; the
        // 62915 bytes above are then just over 0.06.
        QTest::addRow("one megabyte is 2^20 bytes") << qint64(1048576) << "1.00";
        QTest::addRow("large") << qint64(1536) * 1048576 << "1536.00";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(CatalogueTexts::sizeText(bytes), text);
    }

    void naturalOrder_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::addRow("2 before 10") << "track 2.mp3" << "track 10.mp3";
        // 007 counts as 7 and comes before 8, so the digits settle it before the letters b and a
        // are reached.
        QTest::addRow("leading zeros count by value") << "007 b" << "8 a";
        QTest::addRow("case does not decide") << "chapter 2" << "Chapter 10";
        QTest::addRow("a prefix first") << "Part" << "Part 1";
        // 01 and 1 have the same value, so the comparison falls back to the plain text, where the
        // character 0 sorts before 1. Without such a tie-break neither name would be less and
        // their order in a sorted list would be open.
        QTest::addRow("equal values: plain order decides") << "01.mp3" << "1.mp3";
        QTest::addRow("equal but for case: plain order") << "Book" << "book";
        // Both runs are past the range of a 64-bit integer, so they have to be compared without
        // converting them to such a number.
        QTest::addRow("digit runs longer than any number")
            << "99999999999999999999999" << "100000000000000000000000";
    }

    void naturalOrder()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        QVERIFY(CatalogueTexts::naturalLess(before, after));
        // A sort needs a strict order: if a comes before b then b may not come before a, and a
        // name may not come before itself. std::sort has undefined behaviour with a comparison
        // that breaks this.
        QVERIFY(!CatalogueTexts::naturalLess(after, before));
        QVERIFY(!CatalogueTexts::naturalLess(before, before));
    }

    void folderdownIsOneSafeUniqueComponent_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QStringList>("names");
        QTest::addRow("plain names stay") << QStringList{"lighthouse_ledger", "Book-2.v1"}
                                          << QStringList{"lighthouse_ledger", "Book-2.v1"};
        QTest::addRow("spaces and punctuation become one filler")
            << QStringList{"The Ledger: Vol. 1 (2020)"} << QStringList{"The_Ledger_Vol._1_2020"};
        QTest::addRow("letters of any script stay") << QStringList{"Élodie 東京"} << QStringList{"Élodie_東京"};
        // The names .., *** and … have nothing left after cleaning and fall back to book; the
        // second and third to do so get _2 and _3.
        QTest::addRow("no hidden, dot or empty names")
            << QStringList{"..", ".hidden", "***", "…"} << QStringList{"book", "hidden", "book_2", "book_3"};
        QTest::addRow("separators and controls go")
            << QStringList{"a\\b", "c\td\ne", "x%2Fy"} << QStringList{"a_b", "c_d_e", "x_2Fy"};
        // files is kept back, so it becomes files_2. FILES then clashes with both when case is
        // ignored, so it gets _3.
        QTest::addRow("names the download root keeps are not given")
            << QStringList{"files", "FILES", "CACHEDIR.TAG"} << QStringList{"files_2", "FILES_3", "CACHEDIR.TAG_2"};
        QTest::addRow("same name after cleaning, or in another case")
            << QStringList{"My Book", "My_Book", "my book"} << QStringList{"My_Book", "My_Book_2", "my_book_3"};
        QTest::addRow("long names are cut")
            << QStringList{QString(100, QLatin1Char('a'))} << QStringList{QString(80, QLatin1Char('a'))};
    }

    void folderdownIsOneSafeUniqueComponent()
    {
        QFETCH(QStringList, folders);
        QFETCH(QStringList, names);
        // One set serves the whole row, as a name given to an earlier folder has to count as taken
        // for the later ones.
        QSet<QString> taken;
        QStringList made;
        for (const QString &folder : folders)
            made.append(CatalogueTexts::folderdownFor(folder, taken));
        QCOMPARE(made, names);
    }

    void urlsAreWrittenForThePlayersToEncode_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<QString>("url");
        QTest::addRow("spaces stay") << "http://nas.local/books" << QStringList{"My Book", "01 Intro.mp3"}
                                     << "http://nas.local/books/My Book/01 Intro.mp3";
        QTest::addRow("trailing slash of the base") << "http://127.0.0.1:8000/" << QStringList{"a", "b.mp3"}
                                                    << "http://127.0.0.1:8000/a/b.mp3";
        QTest::addRow("an encoded base is decoded") << "https://cdn.example.org/My%20Books/%C3%89"
                                                    << QStringList{"Q&A; 1", "x.mp3"}
                                                    << "https://cdn.example.org/My Books/É/Q&A; 1/x.mp3";
        QTest::addRow("letters beyond ASCII") << "http://h" << QStringList{"Élodie", "東.mp3"}
                                              << "http://h/Élodie/東.mp3";
    }

    void urlsAreWrittenForThePlayersToEncode()
    {
        QFETCH(QString, base);
        QFETCH(QStringList, pieces);
        QFETCH(QString, url);
        const auto parsed = CatalogueTexts::baseUrl(base);
        QVERIFY(parsed);
        QCOMPARE(CatalogueTexts::urlFor(*parsed, pieces), url);
        for (const QString &piece : pieces)
            QCOMPARE(CatalogueTexts::unservableReason(piece), QString());
        // The file name, the text after the last "/", is the file's own name.
        QCOMPARE(url.mid(url.lastIndexOf(QLatin1Char('/')) + 1), pieces.last());
        // What a web server is asked for, once the players' tolerant parsing has encoded the text.
        QCOMPARE(QUrl(url).path(QUrl::FullyDecoded).section(QLatin1Char('/'), -2), pieces.join(QLatin1Char('/')));
    }

    void namesThePlayersCannotAskForAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addRow("question mark") << "Why?.mp3";
        QTest::addRow("hash") << "Track #1.mp3";
        QTest::addRow("percent") << "100% true.mp3";
        // Tolerant parsing keeps a valid escape, so the server would be asked for a b.mp3, another
        // file.
        QTest::addRow("escape lookalike") << "a%20b.mp3";
        QTest::addRow("control character") << "line\nbreak.mp3";
    }

    void namesThePlayersCannotAskForAreRefused()
    {
        QFETCH(QString, name);
        QVERIFY(!CatalogueTexts::unservableReason(name).isEmpty());
    }

    void refusesBaseUrlsThatCannotServe_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addRow("relative") << "books/";
        QTest::addRow("other scheme") << "ftp://nas.local/books";
        QTest::addRow("file") << "file:///srv/books";
        QTest::addRow("no host") << "http:///books";
        QTest::addRow("query") << "http://nas.local/books?token=1";
        QTest::addRow("fragment") << "http://nas.local/books#x";
        QTest::addRow("empty") << "";
        // %3F is an escaped question mark. Decoded it would start a query, so it cannot be written
        // as plain text and the base is refused.
        QTest::addRow("an escape that stays encoded") << "http://nas.local/a%3Fb";
    }

    void refusesBaseUrlsThatCannotServe()
    {
        QFETCH(QString, base);
        QString error;
        QVERIFY(!CatalogueTexts::baseUrl(base, &error));
        QVERIFY(!error.isEmpty());
    }

    void lyricsFromLrcDropsTags()
    {
        // The three header tags go with their lines, a line with two time tags is kept once, the
        // empty line stays, and brackets inside a line's text are left alone. The last time tag
        // has no fraction and is still removed.
        const QString lrc = "[ar:Someone]\n[ti:A Song]\n[offset:+100]\n[00:01.50]First line\n"
                            "[00:04.00][01:10.25]Sung twice\n\n[00:09]Last [not a tag] line";
        QCOMPARE(CatalogueTexts::lyricsFromLrc(lrc), QStringLiteral("First line\nSung twice\n\nLast [not a tag] line"));
    }
};

QTEST_GUILESS_MAIN(TestCatalogueTexts)
#include "tst_cataloguetexts.moc"
