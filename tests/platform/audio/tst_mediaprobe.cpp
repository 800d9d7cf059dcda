// Tags, durations and embedded pictures read from the headers of real files made by ffmpeg.
#include "AudioFixtures.h"
#include "platform/audio/MediaProbe.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include "TestMain.h"
#include <cmath>

using Tags = QMap<QString, QString>;

// All cases write into one temporary folder, so each data row uses file names that no other case
// uses. A clash would let one case read another's file, and QFile::rename would fail on a target
// that is already there.
class TestMediaProbe : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots and skips them all if it fails, so no case
    // works with a folder that could not be made.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void readsTagsAndDuration_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("codec");
        // Without the Xing frame the file states no frame count, so the length has to come from
        // elsewhere. At a constant 32 kbit/s it follows from the size: 7.5 s is about 30000 bytes
        // of sound, and 30000 * 8 / 32000 gives 7.5 again.
        const QStringList cbrNoXing{"-c:a", "libmp3lame", "-b:a", "32k", "-write_xing", "0"};
        QTest::addRow("mp3 with a Xing frame") << QStringLiteral("a.mp3") << QStringList();
        QTest::addRow("mp3 without a Xing frame") << QStringLiteral("b.mp3") << cbrNoXing;
        QTest::addRow("ogg vorbis, tags on the stream")
            << QStringLiteral("c.ogg") << QStringList{"-c:a", "libvorbis"};
        QTest::addRow("flac") << QStringLiteral("d.flac") << QStringList();
        QTest::addRow("m4a") << QStringLiteral("e.m4a") << QStringList{"-c:a", "aac"};
    }

    void readsTagsAndDuration()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, codec);
        const QString path = m_dir.filePath(file);
        // The keys are the lower-case names that tag() is asked for in every format, whatever the
        // container calls them itself. The album holds letters outside ASCII, so a wrong text
        // encoding shows up as a mismatch.
        const Tags tags{{"title", "Chapter Three"},
                        {"artist", "Ann Author"},
                        {"album", "Ünïcode Book"},
                        {"track", "3/12"},
                        {"comment", "A quiet book."}};
        AudioFixtures::Audio audio;
        audio.seconds = 7.5;
        audio.tags = tags;
        audio.codec = codec;
        QVERIFY(AudioFixtures::make(path, audio));
        QString error;
        const auto info = MediaProbe::read(path, &error);
        // The result is tested before it is dereferenced below. A failed QVERIFY2 leaves the
        // function and prints the probe's own error text.
        QVERIFY2(info, qPrintable(error));
        // Only the tags that were written are looked up, so extra ones the encoder adds do not
        // fail the case.
        for (auto it = tags.cbegin(); it != tags.cend(); ++it) {
            QString expected = it.value();
            // MP4 keeps the track number alone in its "trkn" box and writes it back as "3/12" or "3".
            if (file.endsWith(".m4a") && it.key() == "track")
                QVERIFY2(info->tag(it.key()).startsWith("3"), qPrintable(info->tag(it.key())));
            else
                QCOMPARE(info->tag(it.key()), expected);
        }
        // Encoder delay and padding make the stated length a frame or two longer than the tone.
        QVERIFY2(info->duration >= 7.4 && info->duration < 7.8, qPrintable(QString::number(info->duration)));
        QCOMPARE(info->size, QFileInfo(path).size());
        // No coverImage was set, so the picture must be empty rather than filled with something
        // else.
        QVERIFY(info->picture.isEmpty());
    }

    // A file opens first with the container its extension names; one that is something else is probed.
    void readsAFileWhoseNameSaysAnotherContainer_data()
    {
        QTest::addColumn<QString>("made");
        QTest::addColumn<QString>("named");
        QTest::addColumn<QStringList>("codec");
        // The first name carries the true extension for making the file, the second the misleading
        // one it is read under.
        QTest::addRow("m4a named .mp3") << QStringLiteral("f.m4a") << QStringLiteral("f.mp3")
                                        << QStringList{"-c:a", "aac"};
        QTest::addRow("mp3 named .m4b") << QStringLiteral("g.mp3") << QStringLiteral("g.m4b") << QStringList();
        QTest::addRow("flac named .ogg") << QStringLiteral("h.flac") << QStringLiteral("h.ogg") << QStringList();
    }

    void readsAFileWhoseNameSaysAnotherContainer()
    {
        QFETCH(QString, made);
        QFETCH(QString, named);
        QFETCH(QStringList, codec);
        AudioFixtures::Audio audio;
        audio.seconds = 2;
        audio.tags = {{"title", "Misnamed"}};
        audio.codec = codec;
        QVERIFY(AudioFixtures::make(m_dir.filePath(made), audio));
        // Renaming leaves the bytes as they were, so only the name is wrong. Making the file
        // directly under the second name could let the extension choose the format.
        QVERIFY(QFile::rename(m_dir.filePath(made), m_dir.filePath(named)));
        QString error;
        const auto info = MediaProbe::read(m_dir.filePath(named), &error);
        QVERIFY2(info, qPrintable(error));
        QCOMPARE(info->tag("title"), QStringLiteral("Misnamed"));
        QVERIFY2(info->duration >= 1.9 && info->duration < 2.3, qPrintable(QString::number(info->duration)));
    }

    void givesTheEmbeddedFrontCover()
    {
        const QString image = m_dir.filePath(QStringLiteral("front.png"));
        QVERIFY(AudioFixtures::makeImage(image, 64, QStringLiteral("#336699")));
        AudioFixtures::Audio audio;
        audio.coverImage = image;
        const QString path = m_dir.filePath(QStringLiteral("covered.mp3"));
        QVERIFY(AudioFixtures::make(path, audio));
        const auto info = MediaProbe::read(path);
        QVERIFY(info);
        QImage picture;
        // loadFromData recognises the image format from the bytes themselves and fails on empty
        // data, so this also proves that a picture was found.
        QVERIFY(picture.loadFromData(info->picture));
        QCOMPARE(picture.size(), QSize(64, 64));
        // An exact colour match needs the picture to stay lossless, which is why the cover starts
        // as a PNG of one flat colour. Lossy compression could shift the value slightly.
        QCOMPARE(picture.pixelColor(10, 10), QColor("#336699"));
        // The length is left at the fixture's default, which this range expects to be about one
        // second. The cover must not upset it.
        QVERIFY(info->duration > 0.9 && info->duration < 1.2);
    }

    void readsChapters_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("codec");
        QTest::addRow("mp3, ID3 CHAP frames") << QStringLiteral("ch.mp3") << QStringList{"-id3v2_version", "4"};
        // The codec list can carry container options too. Here "-f ipod" names the output format
        // outright instead of leaving it to the extension.
        QTest::addRow("m4b, chapter track") << QStringLiteral("ch.m4b") << QStringList{"-c:a", "aac", "-f", "ipod"};
        QTest::addRow("matroska") << QStringLiteral("ch.mka") << QStringList{"-c:a", "libvorbis"};
        QTest::addRow("ogg vorbis, CHAPTERxx comments") << QStringLiteral("ch.ogg") << QStringList{"-c:a", "libvorbis"};
        QTest::addRow("flac, CHAPTERxx comments") << QStringLiteral("ch.flac") << QStringList();
    }
    void readsChapters()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, codec);
        const QString path = m_dir.filePath(file);
        AudioFixtures::Audio audio;
        audio.seconds = 9;
        audio.codec = codec;
        // Each pair is a title and a start in seconds. The 2.5 catches a start cut to whole
        // seconds: 2 would be off by 0.5, ten times the tolerance below.
        audio.chapters = {{QStringLiteral("Ünïcode Opening"), 0}, {QStringLiteral("Middle"), 2.5},
                          {QStringLiteral("Last"), 6}};
        QVERIFY(AudioFixtures::make(path, audio));
        const auto info = MediaProbe::read(path);
        QVERIFY(info);
        // The count is checked first because at(i) must not go past the end of the list; a
        // mismatch leaves the function here.
        QCOMPARE(info->chapters.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(info->chapters.at(i).title, audio.chapters.at(i).first);
            QVERIFY2(std::abs(info->chapters.at(i).start - audio.chapters.at(i).second) < 0.05,
                     qPrintable(QString::number(info->chapters.at(i).start)));
        }
        // A file without chapters has none.
        const QString plain = m_dir.filePath(QStringLiteral("plain-") + file);
        // Length and codec stay the same, so the second file differs from the first only in its
        // missing chapters and its name.
        audio.chapters.clear();
        QVERIFY(AudioFixtures::make(plain, audio));
        QVERIFY(MediaProbe::read(plain)->chapters.isEmpty());
    }

    void refusesWhatIsNotPlayableAudio_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addRow("text named like an mp3") << QStringLiteral("words.mp3") << QByteArray("just some words\n");
        QTest::addRow("empty file") << QStringLiteral("empty.mp3") << QByteArray();
        // The M3U header makes this a real playlist under an mp3 name, with an entry that points
        // to another file. It must be refused with an error just like plain text.
        QTest::addRow("playlist naming another file")
            << QStringLiteral("list.mp3") << QByteArray("#EXTM3U\n#EXTINF:1,\n/etc/passwd\n");
        QTest::addRow("missing file") << QStringLiteral("missing.mp3") << QByteArray();
    }

    void refusesWhatIsNotPlayableAudio()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        const QString path = m_dir.filePath(file);
        // The "missing file" and "empty file" rows have the same empty content. They differ only
        // here: one path is never created, the other becomes a file of zero bytes.
        if (file != QStringLiteral("missing.mp3")) {
            // The QFile lives only in this block, so it is flushed and closed before the probe
            // opens the path.
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        QString error;
        QVERIFY(!MediaProbe::read(path, &error));
        QVERIFY(!error.isEmpty());
    }

    // Unlike the rows above, this is a valid file that can be decoded, but it holds no sound.
    // Being readable is not enough for read() to succeed.
    void refusesAPictureWithoutSound()
    {
        const QString path = m_dir.filePath(QStringLiteral("picture.png"));
        QVERIFY(AudioFixtures::makeImage(path, 16, QStringLiteral("red")));
        QString error;
        QVERIFY(!MediaProbe::read(path, &error));
        QVERIFY(!error.isEmpty());
    }

private:
    // The folder and everything in it are deleted when the test object is destroyed, so paths made
    // by one case stay valid until the run ends.
    QTemporaryDir m_dir;
};

// A QCoreApplication is enough because QImage and QColor need no GUI application; QPixmap would.
// The moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestMediaProbe)
#include "tst_mediaprobe.moc"
