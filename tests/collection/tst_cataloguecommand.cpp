// harkwell-catalogue run as a user runs it, on a folder of real audio files made by ffmpeg.
#include "AudioFixtures.h"
#include "collection/CatalogueTexts.h"
#include "platform/plist/PropertyList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include "TestMain.h"

namespace {

// The exit code stays at -1 when the command did not finish normally. That fails tests that expect
// 0 as well as the one that expects a code above 0, so a crash never passes for a proper refusal.
struct Run
{
    int exitCode = -1;
    QStringList errorLines;
};

Run runCommand(const QStringList &args)
{
    QProcess process;
    process.start(QStringLiteral(HARKWELL_CATALOGUE_COMMAND), args);
    Run run;
    // waitForFinished() is also false when the program could not be started, so a wrong path and a
    // run of over two minutes both end here.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        qWarning() << "harkwell-catalogue did not finish" << process.errorString();
        return run;
    }
    run.exitCode = process.exitCode();
    // Empty parts are skipped, so the newline at the end does not count as a line and the tests
    // can compare exact numbers of messages.
    run.errorLines = QString::fromUtf8(process.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// Creates the parent folders as needed. Writing no bytes returns 0, which equals the size, so an
// empty file counts as written.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Keyed by bare file name and without going into subfolders, so two output folders at different
// paths compare equal when names and bytes match.
QMap<QString, QByteArray> filesUnder(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.insert(it.fileName(), file.readAll());
    }
    return files;
}

// Tracks are keyed song0, song1 and so on. A missing one gives an empty map, not an error.
QVariantMap track(const QVariantMap &book, int index)
{
    return book.value("elements").toMap().value(QStringLiteral("song%1").arg(index)).toMap();
}

// Asks for as many numbers as there are tracks. A gap in the numbering therefore shows as an empty
// text in the list: with song0 and song2 the second value would be empty.
QStringList trackValues(const QVariantMap &book, const char *key)
{
    QStringList values;
    const int count = book.value("elements").toMap().size();
    for (int i = 0; i < count; ++i)
        values.append(track(book, i).value(key).toString());
    return values;
}

// A file of `seconds` of tone whose tags and chapters come from an FFmpeg metadata text; the container
// follows the extension.
bool makeWithChapters(const QString &path, double seconds, const QByteArray &metadata)
{
    const QString metadataPath = path + ".ffmeta";
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(metadataPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(";FFMETADATA1\n" + metadata) <= 0)
        return false;
    // Closed here so that the text is on disk before ffmpeg opens it.
    file.close();
    // Any name that does not end in .mp3 gets AAC, which suits the .m4b files made here.
    const QStringList codec = path.endsWith(".mp3") ? QStringList{"-c:a", "libmp3lame", "-b:a", "32k"}
                                                    : QStringList{"-c:a", "aac", "-b:a", "32k"};
    QProcess ffmpeg;
    // Input 0 is the generated tone and input 1 the metadata text: the sound is mapped from the
    // first, the tags and chapters from the second.
    ffmpeg.start("ffmpeg",
                 QStringList{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                             QStringLiteral("sine=frequency=440:sample_rate=22050:duration=%1").arg(seconds),
                             "-i", metadataPath, "-map", "0:a", "-map_metadata", "1", "-map_chapters", "1",
                             "-ac", "1"} +
                     codec + QStringList{path});
    const bool made = ffmpeg.waitForFinished(60000) && ffmpeg.exitStatus() == QProcess::NormalExit &&
                      ffmpeg.exitCode() == 0;
    if (!made)
        qWarning().noquote() << "ffmpeg failed for" << path
                             << QString::fromUtf8(ffmpeg.readAllStandardError());
    // Removed whether ffmpeg succeeded or not, so the command does not meet the text file among
    // the files of the book.
    QFile::remove(metadataPath);
    return made;
}

} // namespace

// Data goes one way: audio files are made, the command runs on them in its own process, and the
// tests look at its exit code, its error lines and the files it wrote. The first two tests share
// the collection built in initTestCase and write their output outside it, so neither changes what
// the other reads. The remaining tests build folders of their own.
class TestCatalogueCommand : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_collection = m_dir.filePath("collection");
        const QString zebra = m_collection + "/Zebra Book/";
        const QString front = m_dir.filePath("front.png");
        QVERIFY(AudioFixtures::makeImage(front, 64, "#2060a0"));
        AudioFixtures::Audio audio;
        // Track numbers against the name order; the cover is embedded in the first track.
        audio.tags = {{"title", "Second Chapter"}, {"album", "The Zebra"}, {"artist", "Zed Writer"},
                      {"track", "2"}, {"comment", "Stripes."}};
        QVERIFY(AudioFixtures::make(zebra + "a.mp3", audio));
        // "1/2" is a track number with its total; it has to sort as 1. With a.mp3 as track 2, an
        // order by file name would put the chapters the wrong way round.
        audio.tags = {{"title", "First Chapter"}, {"album", "The Zebra"}, {"artist", "Zed Writer"}, {"track", "1/2"}};
        audio.coverImage = front;
        QVERIFY(AudioFixtures::make(zebra + "b.mp3", audio));

        // No tags: names, natural order, side files, a cover file.
        const QString alpha = m_collection + "/alpha/";
        // Clears the tags and cover of the book before, which would otherwise be written into
        // these files too.
        audio = {};
        // Made in neither the natural nor the alphabetical order, so the expected order cannot
        // come about by time of creation. 61.5 seconds must show as 01:01, with the fraction
        // dropped.
        for (const auto &[name, seconds] : {std::pair{"part 10", 61.5}, {"part 2", 2.0}, {"part 1", 1.0}}) {
            audio.seconds = seconds;
            QVERIFY(AudioFixtures::make(alpha + name + ".mp3", audio));
        }
        // Twice as wide as high: fitted into the 360-pixel square it covers 360 by 180 and leaves
        // 90 rows free above and below. The check of the pixel in row 5 depends on that.
        QImage wide(300, 150, QImage::Format_RGB32);
        wide.fill(Qt::red);
        QVERIFY(wide.save(alpha + "cover.png"));
        QVERIFY(AudioFixtures::makeImage(alpha + "folder.png", 50, "#00ff00"));
        // Starts with a UTF-8 byte order mark and uses CRLF line ends; the catalogue must show
        // neither, nor the last line break. The text after the mark must not begin with a digit or
        // a letter from A to F, since the compiler would read it as part of the hex escape.
        QVERIFY(writeFile(alpha + "description.txt", "\xEF\xBB\xBFOn the letter A.\r\nTwo lines.\r\n"));
        QVERIFY(writeFile(alpha + "part 1.txt", "Words of part one.\n"));
        // The title line and the time stamps must go; only "Sung line" and "Next line" may reach
        // the lyrics.
        QVERIFY(writeFile(alpha + "part 2.lrc", "[ti:Part 2]\n[00:00.50]Sung line\n[00:01.20]Next line\n"));
        // Passed over without a message: the five lines expected below do not name it.
        QVERIFY(writeFile(alpha + "notes.pdf", "%PDF-1.4 not audio"));

        // A folder named as the single tracks' folder, unreadable files, no cover.
        const QString files = m_collection + "/files/";
        audio = {};
        // Only the album artist is given, so the author has to come from this tag.
        audio.tags = {{"album_artist", "Album Artist"}};
        QVERIFY(AudioFixtures::make(files + "only.mp3", audio));
        QVERIFY(writeFile(files + "broken.mp3", "not audio at all"));
        QVERIFY(writeFile(files + "empty.m4a", ""));
        // Real audio in this file and in the "50% off" folder, so what gets them left out is the
        // name and not the content.
        QVERIFY(AudioFixtures::make(files + "what?.mp3", {}));
        QVERIFY(AudioFixtures::make(m_collection + "/50% off/x.mp3", {}));

        // A hidden folder yields neither a book nor a message, unlike the folder without audio
        // below, which is reported.
        QVERIFY(AudioFixtures::make(m_collection + "/.hidden/x.mp3", {}));
        QVERIFY(writeFile(m_collection + "/no audio/readme.txt", "nothing to hear"));
    }

    void buildsTheCatalogueFromTheFiles()
    {
        const QString out = m_dir.filePath("out");
        // The base URL ends in a slash here, while other tests give one without. The track
        // addresses must have a single slash at the join either way.
        const Run run = runCommand({m_collection, "--base-url", "http://127.0.0.1:8000/lib/", "--output", out});
        QCOMPARE(run.exitCode, 0);
        // One line for each file or folder left out, naming it, in folder order.
        QCOMPARE(run.errorLines.size(), 5);
        // Files left out do not make the run fail: the exit code is 0 despite five messages. The
        // colon and space in each comparison make sure that the name ends there.
        QVERIFY(run.errorLines.at(0).startsWith(m_collection + "/50% off: "));
        QVERIFY(run.errorLines.at(1).startsWith(m_collection + "/files/broken.mp3: "));
        QVERIFY(run.errorLines.at(2).startsWith(m_collection + "/files/empty.m4a: "));
        QVERIFY(run.errorLines.at(3).startsWith(m_collection + "/files/what?.mp3: "));
        QVERIFY(run.errorLines.at(4).startsWith(m_collection + "/no audio: "));

        const auto root = PropertyList::readFile(out + "/ListAlbum.plist");
        QVERIFY(root);
        const QVariantMap catalogue = root->toMap();
        // The books are numbered in folder order without regard to case: alpha, files, Zebra Book.
        // A plain comparison of characters would put the capital Z first.
        QCOMPARE(catalogue.keys(), (QStringList{"audiobook0", "audiobook1", "audiobook2"}));
        const QVariantMap alpha = catalogue.value("audiobook0").toMap();
        const QVariantMap files = catalogue.value("audiobook1").toMap();
        const QVariantMap zebra = catalogue.value("audiobook2").toMap();
        const QStringList bookKeys{"author", "cover", "cover_large", "description", "elements", "folderdown",
                                   "key", "name", "number", "size"};
        // The sets of keys are compared whole, so a key too many fails just as a missing one does.
        // Tracks without chapters must not carry an empty "chapters" entry.
        for (const QVariantMap &book : {alpha, files, zebra}) {
            QCOMPARE(book.keys(), bookKeys);
            for (int i = 0; i < book.value("number").toInt(); ++i)
                QCOMPARE(track(book, i).keys(), (QStringList{"lyrics", "name", "size", "time", "url"}));
        }

        QCOMPARE(alpha.value("key").toString(), "audiobook0");
        QCOMPARE(alpha.value("name").toString(), "alpha");
        QCOMPARE(alpha.value("author").toString(), "");
        QCOMPARE(alpha.value("number").toString(), "3");
        QCOMPARE(alpha.value("folderdown").toString(), "alpha");
        QCOMPARE(alpha.value("description").toString(), "On the letter A.\nTwo lines.");
        // Numbers inside names count as numbers: part 2 comes before part 10.
        QCOMPARE(trackValues(alpha, "name"), (QStringList{"part 1", "part 2", "part 10"}));
        QCOMPARE(trackValues(alpha, "time"), (QStringList{"00:01", "00:02", "01:01"}));
        QCOMPARE(trackValues(alpha, "lyrics"), (QStringList{"Words of part one.", "Sung line\nNext line", ""}));
        // The spaces stay as they are in the addresses; the catalogue does not hold them as %20.
        QCOMPARE(trackValues(alpha, "url"), (QStringList{"http://127.0.0.1:8000/lib/alpha/part 1.mp3",
                                                         "http://127.0.0.1:8000/lib/alpha/part 2.mp3",
                                                         "http://127.0.0.1:8000/lib/alpha/part 10.mp3"}));
        // Sizes are taken from the files on disk, because the encoded length depends on ffmpeg.
        // The book's size is the text for the summed bytes, not a sum of the tracks' rounded
        // texts.
        qint64 total = 0;
        QStringList sizes;
        for (const char *name : {"part 1.mp3", "part 2.mp3", "part 10.mp3"}) {
            const qint64 bytes = QFileInfo(m_collection + "/alpha/" + name).size();
            sizes.append(CatalogueTexts::sizeText(bytes));
            total += bytes;
        }
        QCOMPARE(trackValues(alpha, "size"), sizes);
        QCOMPARE(alpha.value("size").toString(), CatalogueTexts::sizeText(total));

        QCOMPARE(files.value("name").toString(), "files");
        QCOMPARE(files.value("author").toString(), "Album Artist");
        QCOMPARE(files.value("number").toString(), "1");
        // "files" is already taken by the folder for single tracks, so the book gets a name with a
        // number added.
        QCOMPARE(files.value("folderdown").toString(), "files_2");
        // The one track left after the broken, the empty and the badly named file are dropped.
        QCOMPARE(trackValues(files, "name"), QStringList{"only"});

        // The name comes from the album tag, while the download folder comes from the folder's
        // name with its space replaced.
        QCOMPARE(zebra.value("name").toString(), "The Zebra");
        QCOMPARE(zebra.value("author").toString(), "Zed Writer");
        QCOMPARE(zebra.value("description").toString(), "Stripes.");
        QCOMPARE(zebra.value("folderdown").toString(), "Zebra_Book");
        QCOMPARE(trackValues(zebra, "name"), (QStringList{"First Chapter", "Second Chapter"}));
        QCOMPARE(trackValues(zebra, "url"), (QStringList{"http://127.0.0.1:8000/lib/Zebra Book/b.mp3",
                                                         "http://127.0.0.1:8000/lib/Zebra Book/a.mp3"}));

        // Covers in both sizes beside the catalogue: the cover file (before folder.png), the embedded
        // picture, a drawn one; small ones as PNG (exact colours), large ones as JPEG (colours within a few
        // steps).
        struct Expected
        {
            // An invalid colour marks the book whose cover the command draws itself. Its colour is
            // not known beforehand, so it is collected and only checked in general terms
            // afterwards.
            QVariantMap book;
            QColor centre;
        };
        QList<QColor> drawnColours;
        for (const Expected &expected : {Expected{alpha, Qt::red}, Expected{zebra, QColor("#2060a0")},
                                         Expected{files, QColor()}}) {
            for (const auto &[key, side, format] :
                 {std::tuple{"cover", 180, "png"}, {"cover_large", 360, "jpeg"}}) {
                const QString name = expected.book.value(key).toString();
                // A bare file name, so the cover lies directly beside the catalogue.
                QVERIFY2(!name.contains('/'), qPrintable(name));
                QImageReader reader(out + "/" + name);
                // Asked before read(), since format() has nothing to report once the only image
                // has been taken.
                QCOMPARE(reader.format(), QByteArray(format));
                const QImage image = reader.read();
                QCOMPARE(image.size(), QSize(side, side));
                // The middle lies inside the picture even for the wide cover, whose free bands are
                // only at the top and bottom.
                const QColor centre = image.pixelColor(side / 2, side / 2);
                if (!expected.centre.isValid())
                    drawnColours.append(centre);
                else if (side == 180)
                    QCOMPARE(centre, expected.centre);
                else
                    QVERIFY2(qAbs(centre.red() - expected.centre.red()) <= 6 &&
                                 qAbs(centre.green() - expected.centre.green()) <= 6 &&
                                 qAbs(centre.blue() - expected.centre.blue()) <= 6,
                             qPrintable(name + ": " + centre.name()));
            }
        }
        // The wide cover file is fitted whole, on a ground above and below it.
        QVERIFY(QImage(out + "/" + alpha.value("cover_large").toString()).pixelColor(180, 5) != QColor(Qt::red));
        // Holds the small and the large cover of the one book without a picture. They must not
        // show another book's cover, and a saturation above 0 rules out black, white and grey.
        for (const QColor &colour : drawnColours) {
            QVERIFY(colour != QColor(Qt::red) && colour != QColor("#2060a0"));
            QVERIFY(colour.saturation() > 0);
        }
    }

    void sameFolderGivesTheSameCatalogue()
    {
        const QString first = m_dir.filePath("first"), second = m_dir.filePath("second");
        const QStringList args{m_collection, "--base-url", "https://books.example.org"};
        QCOMPARE(runCommand(args + QStringList{"--output", first}).exitCode, 0);
        QCOMPARE(runCommand(args + QStringList{"--output", second}).exitCode, 0);
        const QMap<QString, QByteArray> made = filesUnder(first);
        // The catalogue and two covers for each of three books: 1 + 3 * 2 = 7. The exact number
        // also catches a file that could not be read, which filesUnder leaves out.
        QCOMPARE(made.size(), 7);
        // Compared byte for byte, so nothing that differs between runs, such as a time or a random
        // name, may get into the output.
        QCOMPARE(filesUnder(second), made);
        // Again into the same folder: nothing changes.
        QCOMPARE(runCommand(args + QStringList{"--output", first}).exitCode, 0);
        QCOMPARE(filesUnder(first), made);

        // The binary form holds the same catalogue.
        const QString binary = m_dir.filePath("binary");
        QCOMPARE(runCommand(args + QStringList{"--output", binary, "--binary"}).exitCode, 0);
        const QByteArray document = filesUnder(binary).value("ListAlbum.plist");
        QVERIFY(document.startsWith("bplist00"));
        // The bytes of the two forms differ, so the parsed values are compared.
        QCOMPARE(PropertyList::readData(document), PropertyList::readData(made.value("ListAlbum.plist")));
    }

    void writesBesideTheBooksByDefault()
    {
        QTemporaryDir dir;
        QVERIFY(AudioFixtures::make(dir.filePath("Only Book/01.mp3"), {}));
        const QStringList args{dir.path(), "--base-url", "http://h"};
        // Without --output the catalogue and covers land in the collection folder itself, where
        // the next runs find them among the books.
        QCOMPARE(runCommand(args).exitCode, 0);
        // A second run does not take the catalogue, its covers or an output folder inside for books.
        QCOMPARE(runCommand(args + QStringList{"--output", dir.filePath("Only Book/../catalogue")}).exitCode, 0);
        // The same output folder as in the run before, which spelled it by way of "Only Book/..".
        // It now holds a catalogue and covers, yet must be neither reported as a folder without
        // audio nor taken for a book.
        const Run again = runCommand(args + QStringList{"--output", dir.filePath("catalogue")});
        QCOMPARE(again.exitCode, 0);
        QCOMPARE(again.errorLines, QStringList());
        for (const QString &folder : {dir.path(), dir.filePath("catalogue")}) {
            const auto root = PropertyList::readFile(folder + "/ListAlbum.plist");
            QVERIFY(root);
            QCOMPARE(root->toMap().keys(), QStringList{"audiobook0"});
        }
    }

    // Folders as people keep them: an author's folder of books (the author from its name when no tag names
    // one), a book split into disc folders, and books of one long file whose chapters the catalogue carries.
    void readsAuthorFoldersDiscFoldersAndChapters()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString books = dir.filePath("books");
        AudioFixtures::Audio audio;
        // Made without tags, so the author can only come from the folder above the book.
        QVERIFY(AudioFixtures::make(books + "/Jane Roe/Quiet Book/01.mp3", audio));
        // The artist tag must win over the name of the author's folder.
        audio.tags = {{"artist", "Tag Writer"}};
        QVERIFY(AudioFixtures::make(books + "/Jane Roe/Tagged Book/a.mp3", audio));
        QVERIFY(writeFile(books + "/Jane Roe/notes/readme.txt", "no audio"));
        // Disc folders in disc order (2 before 10), each in its track order; a file of the same name as one
        // on another disc would overwrite it when the book is downloaded.
        for (const auto &[file, track] : {std::pair{"CD1/b.mp3", "1"},
                                          {"CD1/c.mp3", "2"},
                                          {"CD 2/a.mp3", "1"},
                                          {"Disc 10/d.mp3", ""},
                                          {"Disc 10/b.mp3", ""}}) {
            // Set afresh for each file, so a track number does not carry over to the next one. An
            // empty text in the list means no track tag at all, as for the two files of Disc 10.
            audio.tags = {{"album", "Split"}};
            if (*track)
                audio.tags.insert("track", track);
            QVERIFY(AudioFixtures::make(books + "/Split Book/" + file, audio));
        }
        // The time base of 1/1000 makes the figures milliseconds: the second chapter starts at
        // 1500, which the catalogue must give as 1.5 seconds.
        const QByteArray chapters = "artist=Lena Long\n"
                                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=Opening\n"
                                    "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=3000\ntitle=The Road\n";
        // The same chapters in an MP4 and an MP3 file, since the two formats store them in
        // different ways and must give the same result.
        QVERIFY(makeWithChapters(books + "/Long Book/long.m4b", 3, chapters));
        QVERIFY(makeWithChapters(books + "/Long Mp3/long.mp3", 3, chapters));

        const QString out = dir.filePath("out");
        const Run run = runCommand({books, "--base-url", "http://h/b", "--output", out});
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.errorLines.size(), 2);
        QVERIFY2(run.errorLines.at(0).startsWith(books + "/Jane Roe/notes: "),
                 qPrintable(run.errorLines.join('\n')));
        // The discs are read in order, so the file on CD1 keeps its name and the one on Disc 10 is
        // left out.
        QVERIFY2(run.errorLines.at(1).startsWith(
                     books + "/Split Book/Disc 10/b.mp3: the same file name as CD1/b.mp3"),
                 qPrintable(run.errorLines.join('\n')));

        const auto root = PropertyList::readFile(out + "/ListAlbum.plist");
        QVERIFY(root);
        const QVariantMap catalogue = root->toMap();
        // Two books of Jane Roe, two of one long file and the split one. The author's folder is no
        // book itself; its books take its place in the order.
        QCOMPARE(catalogue.size(), 5);
        const QVariantMap quiet = catalogue.value("audiobook0").toMap();
        const QVariantMap tagged = catalogue.value("audiobook1").toMap();
        const QVariantMap m4b = catalogue.value("audiobook2").toMap();
        const QVariantMap mp3 = catalogue.value("audiobook3").toMap();
        const QVariantMap split = catalogue.value("audiobook4").toMap();
        QCOMPARE(quiet.value("name").toString(), "Quiet Book");
        QCOMPARE(quiet.value("author").toString(), "Jane Roe");
        QCOMPARE(trackValues(quiet, "url"), QStringList{"http://h/b/Jane Roe/Quiet Book/01.mp3"});
        QCOMPARE(tagged.value("author").toString(), "Tag Writer");

        QCOMPARE(split.value("name").toString(), "Split");
        // Five files were made, less the one with the repeated name.
        QCOMPARE(split.value("number").toString(), "4");
        QCOMPARE(trackValues(split, "url"),
                 (QStringList{"http://h/b/Split Book/CD1/b.mp3", "http://h/b/Split Book/CD1/c.mp3",
                              "http://h/b/Split Book/CD 2/a.mp3", "http://h/b/Split Book/Disc 10/d.mp3"}));
        for (int i = 0; i < 4; ++i)
            QVERIFY(!track(split, i).contains("chapters"));

        // Chapters: titles and starts in seconds, as real numbers.
        const QVariantList expected{QVariantMap{{"title", "Opening"}, {"start", 0.0}},
                                    QVariantMap{{"title", "The Road"}, {"start", 1.5}}};
        for (const QVariantMap &book : {m4b, mp3}) {
            QCOMPARE(book.value("author").toString(), "Lena Long");
            QCOMPARE(book.value("number").toString(), "1");
            const QVariantMap song = track(book, 0);
            QCOMPARE(song.keys(), (QStringList{"chapters", "lyrics", "name", "size", "time", "url"}));
            QCOMPARE(song.value("time").toString(), "00:03");
            const QVariantList chapterList = song.value("chapters").toList();
            QCOMPARE(chapterList.size(), 2);
            for (qsizetype i = 0; i < chapterList.size(); ++i) {
                const QVariantMap chapter = chapterList.at(i).toMap();
                QCOMPARE(chapter.keys(), (QStringList{"start", "title"}));
                QCOMPARE(chapter.value("title").toString(), expected.at(i).toMap().value("title").toString());
                QCOMPARE(chapter.value("start").typeId(), QMetaType::Double);
                // Allows for rounding of the times on their way through the audio file.
                QVERIFY(qAbs(chapter.value("start").toDouble() -
                             expected.at(i).toMap().value("start").toDouble()) < 0.01);
            }
        }
    }

    void failsWhenNothingCanBeRead_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("options");
        // "missing" is a folder the test never makes. In the rows with "good" the book itself can
        // be read, so only the options can be the cause of the failure.
        QTest::addRow("no such folder") << "missing" << QStringList{"--base-url", "http://h"};
        QTest::addRow("no book folders") << "empty" << QStringList{"--base-url", "http://h"};
        QTest::addRow("only unreadable files") << "damaged" << QStringList{"--base-url", "http://h"};
        QTest::addRow("no base URL") << "good" << QStringList();
        QTest::addRow("base URL not http") << "good" << QStringList{"--base-url", "file:///srv"};
    }

    void failsWhenNothingCanBeRead()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, options);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("empty"));
        QVERIFY(writeFile(dir.filePath("damaged/book/a.mp3"), "no"));
        // Begins with the marker of a real FLAC file, so looking at the first bytes is not enough
        // to find it unreadable.
        QVERIFY(writeFile(dir.filePath("damaged/book/b.flac"), "fLaC but no more"));
        QVERIFY(AudioFixtures::make(dir.filePath("good/book/a.mp3"), {}));
        const QString out = dir.filePath("out");
        const Run run = runCommand(QStringList{dir.filePath(folder)} + options + QStringList{"--output", out});
        // Above 0 and not merely different from 0: the -1 of a run that crashed or hung must not
        // count as a refusal.
        QVERIFY(run.exitCode > 0);
        QVERIFY(!run.errorLines.isEmpty());
        // A failed run must leave no catalogue behind that could be taken for a result.
        QVERIFY(!QFile::exists(out + "/ListAlbum.plist"));
    }

private:
    // Removed with all its contents when the test object goes, so the collection and the outputs
    // of the first two tests last for the whole run. The collection's path is empty until
    // initTestCase has set it.
    QTemporaryDir m_dir;
    QString m_collection;
};

QTEST_GUILESS_MAIN(TestCatalogueCommand)
#include "tst_cataloguecommand.moc"
