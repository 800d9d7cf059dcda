/*
 * Tests the screen that lists the songs of one playlist: its row texts, its play button, the
 * removal of songs and its answer to the rotation lock. A small catalogue with two books is
 * written once and serves all tests, while the home folder and the application are made afresh for
 * each. A test puts songs in the store through the application's own context, opens the screen
 * through openDetail with a real row tap, and then acts with clicks and swipes. Results are
 * checked on the widgets and, for removals, also on disk through a second store stack, which shows
 * what was really saved.
 */
#include "CatalogueFixture.h"
#include "PlaylistTestSupport.h"
#include "Pointer.h"
#include "SampleContent.h"
#include "StoreRefusal.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "player/PlaySongInPlaylist.h"
#include "playlists/PlaylistDetailTableViewCell.h"
#include "playlists/PlaylistDetailViewController.h"
#include "playlists/PlaylistTableViewCell.h"
#include "playlists/PlaylistViewController.h"
#include "store/ModelDataCenter.h"
#include "store/Playlist.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include "TestMain.h"

using namespace PlaylistTestSupport;

namespace {

// Name and url alone vary between tracks; the other values are fillers, since the tests tell
// tracks apart by title.
QVariantMap track(const QString &name)
{
    return {{"name", name},
            {"time", "1:00"},
            {"size", "1"},
            {"url", "http://127.0.0.1/x/" + name},
            {"lyrics", ""}};
}

// Tracks are keyed by their position: two of them become "song0" and "song1", and "number" holds
// the text "2". The key doubles as the download folder.
QVariantMap book(const QString &key, const QString &name, const QList<QVariantMap> &tracks)
{
    QVariantMap elements;
    for (int i = 0; i < tracks.size(); ++i)
        elements.insert(QStringLiteral("song%1").arg(i), tracks.at(i));
    return {{"key", key},          {"name", name},
            {"author", "Someone"}, {"number", QString::number(tracks.size())},
            {"size", "1"},         {"cover", ""},
            {"cover_large", ""},   {"description", ""},
            {"folderdown", key},   {"elements", elements}};
}

} // namespace

// Each test gets its own application from init and loses it in cleanup, so neither songs nor
// settings carry over; the catalogue is the one thing shared.
class TestPlaylistDetail : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. The catalogue file stays in place for the whole run because
    // m_dir, a member, removes its folder only when it is destroyed.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // "Shared Title" is a track of both books; the later book in catalogue order is the one shown.
        const QVariantMap catalogue{
            {"audiobook0", book("audiobook0", "Book Zero", {track("Shared Title"), track("Only In Zero")})},
            {"audiobook1", book("audiobook1", "Book One", {track("Intro"), track("Shared Title")})},
        };
        const QString path = m_dir.filePath(QStringLiteral("ListAlbum.plist"));
        QVERIFY(TestSupport::writeCatalogue(path, catalogue));
        CatalogueReader::setCatalogueFile(path);
    }

    // The order matters: the home is cleared first, so that the application launched next starts
    // on an empty store.
    void init()
    {
        resetHome();
        m_app = std::make_unique<LaunchedApp>();
    }

    // Closes the application before the next init clears the folder its store file lies in.
    void cleanup() { m_app.reset(); }

    // The row numbers follow the order in which the test adds its four songs, so a new song there
    // must go at the end or shift the numbers here.
    void rowsShowTitleOriginAndTime_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("origin");
        QTest::addRow("title of tracks in two books: the later book") << 0 << "Shared Title"
                                                                      << "Audiobook: Book One";
        QTest::addRow("title of a track in one book") << 1 << "Only In Zero"
                                                      << "Audiobook: Book Zero";
        QTest::addRow("title of no catalogue track: the author") << 2 << "Homemade"
                                                                 << "Author: Jo Penn";
        QTest::addRow("a title differing only in case is no match") << 3 << "shared title"
                                                                    << "Author: Jo Penn";
    }

    // All four songs have the same author and time, so a different origin line can come from the
    // title alone. "Shared Title" in row 0 is found in both books and shows Book One, while
    // "shared title" in row 3 matches neither and falls back to "Author: Jo Penn".
    void rowsShowTitleOriginAndTime()
    {
        QFETCH(int, row);
        QFETCH(QString, title);
        QFETCH(QString, origin);
        for (const char *name : {"Shared Title", "Only In Zero", "Homemade", "shared title"})
            QVERIFY(addSong(m_app->context(), "Road trip", QString::fromLatin1(name),
                            QStringLiteral("/p/%1.mp3").arg(QString::fromLatin1(name)), "Jo Penn", "4:05"));
        PlaylistDetailViewController *detail = openDetail("Road trip");
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 4);
        PlaylistDetailTableViewCell *c = cell(detail, row);
        QCOMPARE(c->nameFile()->text(), title);
        QCOMPARE(c->ownerAudio()->text(), origin);
        QCOMPARE(c->timeFile()->text(), QStringLiteral("Time: 4:05"));
    }

    // Checks both titles, the screen's own and the one the bar shows, then that a row tap does
    // nothing and that the play button presents the player with the songs of this list.
    void theScreenIsNamedAfterThePlaylistAndPlays()
    {
        const QString audio = TestSupport::sampleContentDir() + QStringLiteral("/audio/windowsill_tomatoes/");
        for (int i = 1; i <= 2; ++i)
            QVERIFY(addSong(m_app->context(), "Road trip", QStringLiteral("Track %1").arg(i),
                            audio + QStringLiteral("tomatoes_%1.mp3").arg(i)));
        // Makes a missing sample file fail here, with a plain cause, and not later in the player.
        QVERIFY(QFile::exists(audio + QStringLiteral("tomatoes_2.mp3")));
        PlaylistDetailViewController *detail = openDetail("Road trip");
        QCOMPARE(detail->title(), QStringLiteral("Road trip"));
        QCOMPARE(bar()->title(), QStringLiteral("Road trip"));
        QVERIFY(bar()->rightButton()->isVisible());

        // Rows are not highlighted and a tap opens nothing.
        QCOMPARE(cell(detail, 0)->selectionStyle(), TableViewCell::SelectionStyle::None);
        tapRow(detail->tableview(), 0);
        QVERIFY(!detail->modalViewController());
        QCOMPARE(m_app->playlistTab()->topViewController(), detail);

        // Opening the playlist by a tap has already handed over its name. Another key is put in
        // its place, so that finding "Road trip" after the click proves that the play button set
        // it.
        m_app->delegate()->setKeyPlaylistPass(QStringLiteral("audiobook0"));
        Pointer::click(bar()->rightButton());
        auto *player = qobject_cast<PlaySongInPlaylist *>(detail->modalViewController());
        QVERIFY(player);
        QCOMPARE(player->modalPresentationStyle(), ViewController::ModalPresentationStyle::FormSheet);
        // The view may load a little after the click, so the check repeats while the event loop
        // runs.
        QTRY_VERIFY(player->isViewLoaded());
        QCOMPARE(player->listSongInPlaylist().size(), 2);
        QCOMPARE(m_app->delegate()->keyPlaylistPass(), QStringLiteral("Road trip"));
        // A QPointer turns null when its object is destroyed, which proves that going back deletes
        // the player and does not merely hide it.
        QPointer<PlaySongInPlaylist> guard(player);
        player->hanldeBackScreen();
        QTRY_VERIFY(guard.isNull());
    }

    // Looks at the navigation item and at the button in the bar, because the bar could still show
    // a button the item no longer has.
    void aPlaylistWithoutSongsHasNoPlayButton()
    {
        PlaylistDetailViewController *detail = openDetail("Empty");
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(!detail->navigationItem()->rightBarButtonItem());
        QVERIFY(!bar()->rightButton()->isVisible());
    }

    // The title and file of a removed song go from every list that holds both, play-all lists included.
    void removingASongTakesItFromEveryList()
    {
        ManagedObjectContext *context = m_app->context();
        // Three lists hold the same title and file, so one removal must take three rows. The two
        // songs added next each differ in one part, the file or the title, and must stay.
        for (const char *list : {"Road trip", "Quiet", "audiobook0"})
            QVERIFY(addSong(context, QString::fromLatin1(list), "Shared Title", "/p/1.mp3"));
        QVERIFY(addSong(context, "Other", "Shared Title", "/p/elsewhere.mp3"));
        QVERIFY(addSong(context, "Road trip", "Only In Zero", "/p/2.mp3"));
        PlaylistDetailViewController *detail = openDetail("Road trip");
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 2);
        // Playing a whole book on the library tab meanwhile hands its key over; this screen keeps its own.
        m_app->delegate()->setKeyPlaylistPass(QStringLiteral("audiobook0"));

        // One call covers one message, so three are needed for the three rows. Qt Test also fails
        // the test when an announced message does not come, which makes these lines a count of the
        // deletions.
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Deleting Song")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Deleting Song")));
        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Deleting Song")));
        swipeRow(detail->tableview(), 0);
        QPushButton *remove = swipeDeleteButton(detail->tableview());
        QVERIFY(remove);
        Pointer::click(remove);

        // The rows are compared in store order, with the list name in the middle.
        const QStringList left{"Shared Title|Other|/p/elsewhere.mp3", "Only In Zero|Road trip|/p/2.mp3"};
        QCOMPARE(songRowsOnDisk(m_app->storePath()), left);
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 1);
        QCOMPARE(cell(detail, 0)->nameFile()->text(), QStringLiteral("Only In Zero"));
        QCOMPARE(m_app->playlistTab()->topViewController(), detail);
        QVERIFY(bar()->rightButton()->isVisible());
    }

    // The song is in two lists, yet a refused removal gives one warning and one alert, and both
    // rows stay.
    void aRemovalTheStoreRefusesKeepsTheSong()
    {
        QVERIFY(addSong(m_app->context(), "Road trip", "Homemade", "/p/1.mp3"));
        QVERIFY(addSong(m_app->context(), "Quiet", "Homemade", "/p/1.mp3"));
        PlaylistDetailViewController *detail = openDetail("Road trip");
        {
            // The refusal is tied to this block, so it is over before the checks below read the
            // store file again.
            StoreRefusal refusal(m_app->storePath());
            QVERIFY(refusal.isActive());
            swipeRow(detail->tableview(), 0);
            QPushButton *remove = swipeDeleteButton(detail->tableview());
            QVERIFY(remove);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error deleting Song")));
            Pointer::click(remove);
        }
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QCOMPARE(AlertView::visibleAlerts().first()->message(), QStringLiteral("Cannot save the library"));
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 1);
        QCOMPARE(cell(detail, 0)->nameFile()->text(), QStringLiteral("Homemade"));
        QCOMPARE(m_app->playlistTab()->topViewController(), detail);
        QCOMPARE(songRowsOnDisk(m_app->storePath()),
                 (QStringList{"Homemade|Road trip|/p/1.mp3", "Homemade|Quiet|/p/1.mp3"}));
    }

    // The emptied screen must leave by itself and be destroyed, while the playlist stays in the
    // list with its count gone from 1 to 0.
    void removingTheOnlySongClosesTheScreen()
    {
        QVERIFY(addPlaylist(m_app->context(), "Road trip", "car"));
        QVERIFY(addSong(m_app->context(), "Road trip", "Homemade", "/p/1.mp3"));
        PlaylistViewController *list = m_app->showPlaylistTab();
        QCOMPARE(listCell(list, 0)->numberSongInPlaylist()->text(), QStringLiteral("Tracks: 1"));
        PlaylistDetailViewController *detail = openDetail("Road trip");
        QPointer<PlaylistDetailViewController> guard(detail);

        QTest::ignoreMessage(QtDebugMsg, QRegularExpression(QStringLiteral("^Deleting Song")));
        swipeRow(detail->tableview(), 0);
        Pointer::click(swipeDeleteButton(detail->tableview()));
        // The screen goes away some time after the click, so the list is looked at only once the
        // guard has turned null.
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(m_app->playlistTab()->topViewController(), list);
        QCOMPARE(listCell(list, 0)->numberSongInPlaylist()->text(), QStringLiteral("Tracks: 0"));
        QCOMPARE(songRowsOnDisk(m_app->storePath()), QStringList());
    }

    // Without settings, portrait is allowed. With the lock on and "Lan" stored, both portrait
    // directions are refused and landscape right is accepted. The settings made here are cleared
    // by the next init.
    void followsTheRotationLock()
    {
        PlaylistDetailViewController *detail = openDetail("Empty");
        QVERIFY(detail->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("YES"), QStringLiteral("isLockSreen"));
        UserDefaults::standardUserDefaults().setObject(QStringLiteral("Lan"), QStringLiteral("orientation"));
        QVERIFY(!detail->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::Portrait));
        QVERIFY(!detail->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::PortraitUpsideDown));
        QVERIFY(detail->shouldAutorotateToInterfaceOrientation(InterfaceOrientation::LandscapeRight));
    }

private:
    // Asked for anew at each call, because the application, and the bar with it, is replaced
    // between tests. The screens of this tab share the bar, so its buttons belong to the screen on
    // top.
    NavigationBar *bar() const { return m_app->playlistTab()->navigationBar(); }

    // Opens the playlist as the user does, by a row tap on the playlists screen; the playlist is made first
    // when the store has none of that name.
    PlaylistDetailViewController *openDetail(const QString &name)
    {
        ModelDataCenter center;
        // The name is looked up first, so a playlist the test made itself, such as "Road trip"
        // with the description "car", is not added a second time. Null is returned if adding
        // fails.
        if (!names(center.fetDataFromPlayList(m_app->context())).contains(name) &&
            !addPlaylist(m_app->context(), name, QStringLiteral("made by the test")))
            return nullptr;
        PlaylistViewController *list = m_app->showPlaylistTab();
        // The index in listPlaylist serves as the table row, which holds as no search is on. For a
        // shared name it is the first match; for an unknown one it is -1.
        const int row = int(names(list->listPlaylist()).indexOf(name));
        if (row < 0)
            return nullptr;
        tapRow(list->tableview(), row);
        NavigationController *nav = m_app->playlistTab();
        // QTRY_VERIFY leaves the function with a plain return when it fails, which would not
        // compile in one that returns a pointer; the void lambda takes that return. A failure is
        // still recorded, but the code goes on after it.
        [&] { QTRY_VERIFY(!nav->isAnimating()); }();
        // The cast gives null when the screen on top is of another class, for instance when the
        // tap opened nothing.
        return qobject_cast<PlaylistDetailViewController *>(nav->topViewController());
    }

    static QStringList names(const QList<Playlist *> &playlists)
    {
        QStringList list;
        for (const Playlist *p : playlists)
            list.append(p->name());
        return list;
    }

    // Scrolls the row into view before asking for its cell. The static cast checks nothing, so
    // this is for song tables alone; listCell is its counterpart for the playlists table.
    static PlaylistDetailTableViewCell *cell(PlaylistDetailViewController *detail, int row)
    {
        detail->tableview()->scrollToRowAtIndexPath({0, row});
        return static_cast<PlaylistDetailTableViewCell *>(
            detail->tableview()->cellForRowAtIndexPath({0, row}));
    }

    static PlaylistTableViewCell *listCell(PlaylistViewController *list, int row)
    {
        list->tableview()->scrollToRowAtIndexPath({0, row});
        return static_cast<PlaylistTableViewCell *>(list->tableview()->cellForRowAtIndexPath({0, row}));
    }

    // Declared before m_app, so it is destroyed after it and the catalogue file outlasts the
    // application.
    QTemporaryDir m_dir;
    std::unique_ptr<LaunchedApp> m_app;
};

// The moc include below is needed because the class with Q_OBJECT is declared in a source file and
// not in a header.
QTEST_MAIN(TestPlaylistDetail)
#include "tst_playlistdetail.moc"
