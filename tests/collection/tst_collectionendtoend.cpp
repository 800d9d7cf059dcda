// A user's own audiobooks from folder to ears: a folder of tagged files made by ffmpeg, its catalogue made by
// harkwell-catalogue, the folder served by python3 -m http.server on loopback, and the real screens browsing
// the catalogue, streaming a track, downloading the book and playing it from the library.
#include "AudioFixtures.h"
#include "Pointer.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/OnlineAudioBookDetailViewController.h"
#include "catalogue/OnlineDetailTableViewCell.h"
#include "catalogue/OnlineTableViewCell.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/audio/AudioFilePlayer.h"
#include "platform/audio/AudioStreamer.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBarController.h"
#include "platform/net/Reachability.h"
#include "platform/plist/PropertyList.h"
#include "player/PlaySongInPlaylist.h"
#include "player/PlayStreamASong.h"
#include "player/PlayerDisplayRules.h"
#include "store/Song.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "TestMain.h"
#include <memory>

namespace {

// Pictures from a label and from a file can differ in pixel format, which QImage's == takes into
// account. Both helpers convert to RGB32, so a comparison is about the pixels alone.
QImage shown(const QLabel *label)
{
    return label->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage fileImage(const QString &path)
{
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

} // namespace

// initTestCase builds the chain once, each link needing the one before: tagged files, the server
// that serves them, the catalogue written with the server's address, and the app's choice of that
// catalogue. The one test then walks through the app and compares what it shows and stores with
// m_books, m_baseUrl and m_catalogueDir.
class TestCollectionEndToEnd : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Test mode has to come before the two removals: it moves the standard locations to test
        // folders, and without it the user's own data and cache would be deleted.
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
        QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
        QVERIFY(m_dir.isValid());
        m_books = m_dir.filePath(QStringLiteral("My Audiobooks"));

        // Two books, track numbers against the file names; one cover embedded, one a cover.png.
        const QString embedded = m_dir.filePath(QStringLiteral("embedded.png"));
        QVERIFY(AudioFixtures::makeImage(embedded, 200, QStringLiteral("#1f6fb2")));
        AudioFixtures::Audio audio;
        audio.seconds = 4;
        // The file named 01 is track 2, so ordering by file name would give the wrong list. The
        // second file changes only title and track and so keeps this album and artist, which makes
        // the two one book.
        audio.tags = {{"album", "Night Walks"}, {"artist", "Nora Field"}, {"title", "The Way Back"}, {"track", "2"}};
        QVERIFY(AudioFixtures::make(m_books + "/Night Walks/01 way back.mp3", audio));
        audio.tags["title"] = "Setting Out";
        audio.tags["track"] = "1";
        audio.coverImage = embedded;
        QVERIFY(AudioFixtures::make(m_books + "/Night Walks/02 setting out.mp3", audio));
        // A fresh value also drops coverImage; left in place, the Harbour Tales files would carry
        // the blue picture and cover.png would not be the only cover the book has.
        audio = {};
        audio.seconds = 3;
        audio.tags = {{"album", "Harbour Tales"}, {"artist", "Sam Quay"}, {"title", "Low Tide"}, {"track", "3"}};
        QVERIFY(AudioFixtures::make(m_books + "/Harbour Tales/a.mp3", audio));
        audio.tags["title"] = "High Tide";
        audio.tags["track"] = "1";
        QVERIFY(AudioFixtures::make(m_books + "/Harbour Tales/b.mp3", audio));
        audio.tags["title"] = "Slack Water";
        audio.tags["track"] = "2";
        QVERIFY(AudioFixtures::make(m_books + "/Harbour Tales/c.mp3", audio));
        QVERIFY(AudioFixtures::makeImage(m_books + "/Harbour Tales/cover.png", 300, QStringLiteral("#c0392b")));

        // The folder served on loopback; the server says which free port it took.
        m_server.setProgram(QStringLiteral("python3"));
        // -u stops Python from holding the start message in a buffer, which it does when writing
        // to a pipe, and port 0 lets the system pick a free one.
        m_server.setArguments({"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", m_books});
        m_server.start();
        QVERIFY(m_server.waitForStarted(30000));
        static const QRegularExpression serving(QStringLiteral("port (\\d+)"));
        QString banner;
        // The comma expression runs at each poll: it first adds whatever output is new, then looks
        // for the port in all of it. Reading takes the bytes out of the process's buffer and the
        // message may come in pieces, so the text has to be collected.
        QTRY_VERIFY_WITH_TIMEOUT((banner += QString::fromUtf8(m_server.readAllStandardOutput()),
                                  serving.match(banner).hasMatch()),
                                 10000);
        m_baseUrl = QStringLiteral("http://127.0.0.1:%1/").arg(serving.match(banner).captured(1));

        // The catalogue, outside the served folder.
        m_catalogueDir = m_dir.filePath(QStringLiteral("catalogue"));
        QProcess command;
        command.start(QStringLiteral(HARKWELL_CATALOGUE_COMMAND),
                      {m_books, "--base-url", m_baseUrl, "--output", m_catalogueDir});
        QVERIFY(command.waitForFinished(60000));
        QCOMPARE(command.exitCode(), 0);
        m_catalogueFile = m_catalogueDir + QStringLiteral("/ListAlbum.plist");
        // The callback replaces this text, with an empty one if the file is accepted. If it were
        // not called before the check, the text would still be here and the comparison would fail.
        QString refused = QStringLiteral("not decided");
        CatalogueChoice::shared()->choose(m_catalogueFile,
                                          [&refused](const QString &alert) { refused = alert; });
        QCOMPARE(refused, QString());
        Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    }

    // The network status and the catalogue choice are shared by the whole process, so they are set
    // back here. terminate only asks the server to end, hence the wait.
    void cleanupTestCase()
    {
        Reachability::setStatusOverrideForTesting(std::nullopt);
        CatalogueChoice::shared()->choose(QString(), [](const QString &) {});
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

    // The steps build on each other: the detail screen opened while browsing is used to stream and
    // to download, and the library later shows what that download recorded. The delegate lives on
    // the stack, so the screen pointers taken from it are for use within this function only.
    void browseStreamDownloadAndPlay()
    {
        AppDelegate delegate;
        QVERIFY(Application::shared()->launch(&delegate));
        TabBarController *tabs = delegate.tabBarController();
        auto *onlineTab = qobject_cast<NavigationController *>(tabs->viewControllers().at(0));
        auto *catalogue = qobject_cast<AudiobookViewController *>(onlineTab->viewControllers().first());

        // Browse: the books in name order, with the texts and covers the command made.
        auto *harbourRow = static_cast<OnlineTableViewCell *>(catalogue->tableview()->cellForRowAtIndexPath({0, 0}));
        auto *nightRow = static_cast<OnlineTableViewCell *>(catalogue->tableview()->cellForRowAtIndexPath({0, 1}));
        QVERIFY(harbourRow && nightRow);
        QCOMPARE(harbourRow->titleAudio()->text(), QStringLiteral("Harbour Tales"));
        QCOMPARE(harbourRow->author()->text(), QStringLiteral("Author: Sam Quay"));
        QCOMPARE(nightRow->titleAudio()->text(), QStringLiteral("Night Walks"));
        const AudiobookInfo harbour = catalogue->bookAtRow(0);
        const AudiobookInfo night = catalogue->bookAtRow(1);
        QCOMPARE(shown(harbourRow->cover_small()), fileImage(m_catalogueDir + "/" + harbour.value("cover").toString()));
        // One pixel is enough to tell the books apart: red from cover.png, blue from the picture
        // embedded in a track.
        QCOMPARE(shown(harbourRow->cover_small()).pixelColor(90, 90), QColor("#c0392b"));
        QCOMPARE(shown(nightRow->cover_small()).pixelColor(90, 90), QColor("#1f6fb2"));

        // The detail screen lists the tracks in track-number order.
        QVERIFY(Pointer::click(nightRow->titleAudio()));
        QTRY_VERIFY(qobject_cast<OnlineAudioBookDetailViewController *>(onlineTab->topViewController()));
        auto *detail = qobject_cast<OnlineAudioBookDetailViewController *>(onlineTab->topViewController());
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 2);
        auto *first = static_cast<OnlineDetailTableViewCell *>(detail->tableview()->cellForRowAtIndexPath({0, 0}));
        auto *second = static_cast<OnlineDetailTableViewCell *>(detail->tableview()->cellForRowAtIndexPath({0, 1}));
        // Track 1 is in the file 02 setting out.mp3, so this row shows that the tag decides.
        QCOMPARE(first->nameFile()->text(), QStringLiteral("Setting Out"));
        QCOMPARE(second->nameFile()->text(), QStringLiteral("The Way Back"));
        QCOMPARE(shown(detail->coverLarge()), fileImage(m_catalogueDir + "/" + night.value("cover_large").toString()));

        // Stream the second track from the server.
        // Once the push has settled, the play button is what a finger at its place reaches.
        QTRY_VERIFY(Pointer::reaches(second->playFile()));
        QVERIFY(Pointer::click(second->playFile()));
        auto *stream = qobject_cast<PlayStreamASong *>(detail->modalViewController());
        QVERIFY(stream);
        // The address keeps its spaces, as the catalogue writes plain text; m_baseUrl already ends
        // in a slash.
        QCOMPARE(stream->sourceUrl(), m_baseUrl + QStringLiteral("Night Walks/01 way back.mp3"));
        QTRY_COMPARE_WITH_TIMEOUT(PlayerDisplayRules::buttonImage(stream->button()), QStringLiteral("stopbutton.png"),
                                  10000);
        // The stop button alone shows only that the player counts itself as playing; the progress
        // has to move as well.
        QTRY_VERIFY_WITH_TIMEOUT(stream->streamer() && stream->streamer()->progress() > 0.5, 10000);
        QTRY_VERIFY(Pointer::reaches(stream->navigationBar()->backButton()));
        QVERIFY(Pointer::click(stream->navigationBar()->backButton()));
        // The modal player has to be gone before the download button beneath can be clicked.
        QTRY_VERIFY(!detail->modalViewController());

        // Download the whole book from its detail screen.
        QTRY_VERIFY(Pointer::reaches(detail->btnDownlaodAll()));
        QVERIFY(Pointer::click(detail->btnDownlaodAll()));
        // The badge counts queue entries, and a book of two tracks is one entry.
        QCOMPARE(tabs->viewControllers().at(2)->tabBarItem()->badgeValue(), QStringLiteral("1"));
        tabs->setSelectedIndex(2);
        // An empty list is not enough, since the running flag is a separate value, here the text
        // "0".
        QTRY_VERIFY_WITH_TIMEOUT(Singleton::sharedVars()->audiobookDownload().isEmpty() &&
                                     delegate.isDownloading() == QStringLiteral("0"),
                                 60000);
        QStringList localPaths;
        // Written in track order, not file-name order, because localPaths is compared further down
        // with the order in which the player lists the songs.
        for (const char *file : {"02 setting out.mp3", "01 way back.mp3"}) {
            const QString served = m_books + "/Night Walks/" + file;
            const QString local =
                Common::getDocumentsDirectory() + "/" + night.value("folderdown").toString() + "/" + file;
            QVERIFY2(QFileInfo(local).isFile(), qPrintable(local));
            QCOMPARE(QFileInfo(local).size(), QFileInfo(served).size());
            localPaths.append(local);
        }

        // The library lists it with its own cover, and its play button plays the local files in order.
        tabs->setSelectedIndex(1);
        auto *libraryTab = qobject_cast<NavigationController *>(tabs->viewControllers().at(1));
        auto *library = qobject_cast<LibraryViewController *>(libraryTab->viewControllers().first());
        QCOMPARE(library->listAudioBooks().size(), 1);
        auto *bookRow = static_cast<LibraryTableViewCell *>(library->tableview()->cellForRowAtIndexPath({0, 0}));
        QVERIFY(bookRow);
        QCOMPARE(bookRow->titleAudio()->text(), QStringLiteral("Night Walks"));
        QCOMPARE(shown(bookRow->cover_small()).pixelColor(90, 90), QColor("#1f6fb2"));
        QTRY_VERIFY(Pointer::reaches(bookRow->playFile()));
        QVERIFY(Pointer::click(bookRow->playFile()));
        auto *player = qobject_cast<PlaySongInPlaylist *>(library->modalViewController());
        QVERIFY(player);
        QStringList songPaths;
        for (Song *song : player->listSongInPlaylist())
            songPaths.append(song->url());
        QCOMPARE(songPaths, localPaths);
        QTRY_VERIFY_WITH_TIMEOUT(player->audioPlayer() && player->audioPlayer()->isPlaying(), 10000);
        library->dismissModalViewControllerAnimated(false);
    }

private:
    // Declared before m_server and so destroyed after it: the folder outlives the process that
    // serves files from it.
    QTemporaryDir m_dir;
    QString m_books;
    QString m_catalogueDir;
    QString m_catalogueFile;
    QString m_baseUrl;
    QProcess m_server;
};

QTEST_MAIN(TestCollectionEndToEnd)
#include "tst_collectionendtoend.moc"
