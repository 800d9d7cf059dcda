/*
 * Drives the library's detail screen the way a user would: books are recorded through the fixture,
 * the app is launched, a library row is tapped, and the test then clicks and reads the real
 * widgets. Results are checked in three places: on the screen, in the shared AppDelegate and
 * Singleton that hand a choice on to the next screen, and in the object store and the files on
 * disk. The order is fixed: books, files and playlists are set up before the launch, and an open
 * alert or player is closed before the next step. Some tests also make the store refuse writes, to
 * check that a failed save leaves rows, files and playlists as they were.
 */
#include "LibraryFixture.h"
#include "Pointer.h"
#include "StoreRefusal.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "app/Singleton.h"
#include "catalogue/OnlineDetailTableViewCell.h"
#include "catalogue/ReadmoreViewController.h"
#include "library/LibraryBookPlaces.h"
#include "library/LibraryDetailViewController.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/audio/AudioFilePlayer.h"
#include "player/BookmarkStore.h"
#include "player/PlaceListPanel.h"
#include "player/PlaySongInPlaylist.h"
#include "player/Playasonginlibs.h"
#include "store/Libs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <cmath>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include "TestMain.h"
#include <QTextBrowser>

namespace {

// A missing key gives an empty string, not an error, so a misspelt key on the expected side shows
// up only as a mismatch with the screen.
QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

// The cast is unchecked: it holds only for the detail screen's own table, whose rows are of this
// cell type.
OnlineDetailTableViewCell *trackRow(LibraryDetailViewController *detail, int row)
{
    return static_cast<OnlineDetailTableViewCell *>(LibraryFixture::cellAt(detail->tableview(), row));
}

// Titles are read from the cells and not from the store, so a table that was not reloaded after a
// removal fails the comparison.
QStringList rowTitles(LibraryDetailViewController *detail)
{
    QStringList titles;
    for (int row = 0; row < detail->tableview()->numberOfRowsInSection(0); ++row)
        titles.append(trackRow(detail, row)->nameFile()->text());
    return titles;
}

} // namespace

// Qt Test runs each private slot as a test, apart from init, cleanup and the slots ending in
// _data, which supply the rows for the test of the same name. The helpers sit in the plain private
// section so that they are not run as tests.
class TestLibraryDetail : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test and again before each data row, so no row sees the books or playlists
    // of the one before it.
    void init() { m_library.reset(); }
    void cleanup() { m_library.tearDown(); }

    void headerAndTrackRowsOfTheBook()
    {
        m_library.recordBook(0);
        LibraryDetailViewController *detail = open(0);
        const AudiobookInfo book = m_library.book(0);
        QCOMPARE(detail->title(), text(book, "name"));
        QCOMPARE(detail->nameAudiobook()->text(), text(book, "name"));
        QCOMPARE(detail->authorAudioBook()->text(), QStringLiteral("Author: %1").arg(text(book, "author")));
        QCOMPARE(detail->trackAudioBooks()->text(), QStringLiteral("Tracks: %1").arg(text(book, "number")));
        QCOMPARE(detail->sizeAudiobook()->text(), QStringLiteral("Size: %1MB").arg(text(book, "size")));
        QCOMPARE(detail->coverLarge()->geometry(), QRect(38, 66, 140, 160));
        QVERIFY(!detail->coverLarge()->icon().isNull());

        QCOMPARE(rowTitles(detail),
                 (QStringList{text(m_library.track(0, 0), "name"), text(m_library.track(0, 1), "name"),
                              text(m_library.track(0, 2), "name")}));
        OnlineDetailTableViewCell *row = trackRow(detail, 1);
        const SongInfo t = m_library.track(0, 1);
        QCOMPARE(row->timeFile()->text(), QStringLiteral("Time: %1").arg(text(t, "time")));
        QCOMPARE(row->sizeFile()->text(), QStringLiteral("Size: %1 MB").arg(text(t, "size")));
        QCOMPARE(row->playFile()->size(), QSize(22, 22));
        QCOMPARE(row->downloadFile()->size(), QSize(22, 22));
        QCOMPARE(row->selectionStyle(), TableViewCell::SelectionStyle::None);
    }

    // A track record is stored with its book's name and not its key, as the insertLibDetail call
    // further down shows. Giving book 4 the name of book 1 therefore puts the tracks of both under
    // one name, and opening either one shows them together.
    void twoBooksOfOneNameShareTheirTrackRows()
    {
        // The maps are values, so editing the twin changes nothing until it is put back into the
        // catalogue and the catalogue is handed to the fixture. That happens before the books are
        // recorded.
        QVariantMap catalogue = m_library.catalogue();
        QVariantMap twin = catalogue.value("audiobook4").toMap();
        twin.insert("name", m_library.book(1).value("name"));
        catalogue.insert("audiobook4", twin);
        m_library.useCatalogue(catalogue);
        m_library.recordBook(1);
        m_library.recordBook(4);
        LibraryDetailViewController *detail = open(0);
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 3);
    }

    void readMoreFromTwoHundredCharacters_data()
    {
        // A negative length is a marker: its absolute value counts characters from beyond the
        // basic plane, while a positive one counts plain letters.
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("shown");
        QTest::addRow("199 characters") << 199 << false;
        QTest::addRow("200 characters") << 200 << true;
        // Two UTF-16 code units each: 100 of them make 200.
        QTest::addRow("100 characters beyond the basic plane") << -100 << true;
    }

    void readMoreFromTwoHundredCharacters()
    {
        QFETCH(int, length);
        QFETCH(bool, shown);
        QVariantMap catalogue = m_library.catalogue();
        QVariantMap book = catalogue.value("audiobook0").toMap();
        // For 199 this is 199 times the letter a. For -100 it is one emoji repeated 100 times,
        // whose QString size is 200, so the limit is shown to count code units and not visible
        // characters.
        const QString description = length > 0 ? QString(length, QLatin1Char('a'))
                                               : QString::fromUcs4(U"\U0001F3A7").repeated(-length);
        book.insert("description", description);
        catalogue.insert("audiobook0", book);
        m_library.useCatalogue(catalogue);
        m_library.recordBook(0);
        LibraryDetailViewController *detail = open(0);
        QCOMPARE(detail->readmoreButton()->isVisible(), shown);
        QCOMPARE(detail->readmoreButton()->isEnabled(), shown);
        // With 199 characters the button is hidden and there is nothing to click, so that row ends
        // here.
        if (!shown)
            return;
        Pointer::click(detail->readmoreButton());
        auto *readmore = qobject_cast<ReadmoreViewController *>(detail->modalViewController());
        QVERIFY(readmore);
        // The full text travels to the next screen through the shared delegate, so both the
        // handover and what is finally displayed are checked.
        QCOMPARE(AppDelegate::shared()->descriptionPass(), description);
        QCOMPARE(readmore->textview()->toPlainText(), description);
    }

    // The description keeps 20 pixels less than the screen width: 768 - 20 = 748 upright and 1024
    // - 20 = 1004 on its side. The button keeps its right edge 5 pixels from the side in both,
    // while the cover does not move.
    void landscapeWidensTheDescription()
    {
        m_library.recordBook(2);
        LibraryDetailViewController *detail = open(0);
        QCOMPARE(detail->desAudioBook()->width(), 748);
        QCOMPARE(detail->readmoreButton()->x(), 768 - (detail->readmoreButton()->width() + 5));
        // Taken before the turn, so that the later comparison proves that only the width changed.
        const QRect des = detail->desAudioBook()->geometry();
        QVERIFY(m_library.delegate()->window()->rotateDevice(InterfaceOrientation::LandscapeLeft));
        QCOMPARE(detail->desAudioBook()->geometry(), QRect(des.x(), des.y(), 1004, des.height()));
        QCOMPARE(detail->readmoreButton()->x(), 1024 - (detail->readmoreButton()->width() + 5));
        QCOMPARE(detail->coverLarge()->geometry(), QRect(38, 66, 140, 160));
        QCOMPARE(detail->tableview()->width(), 1024);
    }

    void aOneFileBookListsItsChaptersAndBookmarks()
    {
        // The file goes first and the store is reset afterwards, so that a bookmark left by an
        // earlier run cannot be counted among the rows expected below.
        QFile::remove(BookmarkStore::shared().filePath());
        BookmarkStore::reset();
        const QString path = recordOneFileBook();
        QVERIFY(!path.isEmpty());
        // At 6 s a chapter, 13.5 s falls in the third one, which runs from 12 to 18 s. The half
        // second is there to tell the exact position from the whole second shown in the list.
        BookmarkStore::shared().add(path, "Five Chapters", "The River", 13.5, "the ferry");
        LibraryDetailViewController *detail = open(0);
        LibraryBookPlaces *places = detail->places();
        QVERIFY(places);
        // The button may appear only some time after the screen opens, so the test polls for it
        // and does not check just once.
        QTRY_VERIFY(places->chaptersButton()->isVisible());
        QVERIFY(Pointer::reaches(places->chaptersButton()));
        Pointer::click(places->chaptersButton());
        QTRY_VERIFY(places->chapterList()->isVisible());
        QCOMPARE(places->chapterList()->rowCount(), 5);
        // Rows count from 0, so row 3 is the fourth chapter, and it starts at 3 x 6 = 18 s.
        QCOMPARE(places->chapterList()->rowText(3), QStringLiteral("00:18  The Hill"));
        tapPlace(places->chapterList(), 3);
        auto *player = qobject_cast<Playasonginlibs *>(detail->modalViewController());
        QVERIFY(player && player->audioPlayer());
        // Playback may already have moved on a little by the time it is read, hence a tolerance
        // and not an exact match.
        QVERIFY2(std::abs(player->audioPlayer()->currentTime() - 18) < 0.5,
                 qPrintable(QString::number(player->audioPlayer()->currentTime())));
        player->hanldeBackScreen();
        // The next player is read from the same modalViewController, so the old one must be gone
        // first or it could be mistaken for the new one.
        QTRY_VERIFY(!detail->modalViewController());

        Pointer::click(places->bookmarksButton());
        QTRY_VERIFY(places->bookmarkList()->isVisible());
        QCOMPARE(places->bookmarkList()->rowCount(), 1);
        QCOMPARE(places->bookmarkList()->rowText(0), QStringLiteral("00:13 · The River · the ferry"));
        tapPlace(places->bookmarkList(), 0);
        player = qobject_cast<Playasonginlibs *>(detail->modalViewController());
        QVERIFY(player && player->audioPlayer());
        // The row reads 00:13, but the player has to start from the stored 13.5: a position of
        // exactly 13 is off by 0.5 and fails the strict bound.
        QVERIFY2(std::abs(player->audioPlayer()->currentTime() - 13.5) < 0.5,
                 qPrintable(QString::number(player->audioPlayer()->currentTime())));
        player->hanldeBackScreen();
        QTRY_VERIFY(!detail->modalViewController());
        QFile::remove(BookmarkStore::shared().filePath());
        BookmarkStore::reset();
    }

    // The counterpart of the one-file book: with three tracks in three files the chapters button
    // stays hidden, while bookmarks are still offered.
    void aBookOfManyFilesListsNoChapters()
    {
        m_library.recordBook(0);
        LibraryDetailViewController *detail = open(0);
        QVERIFY(detail->places());
        QVERIFY(!detail->places()->chaptersButton()->isVisible());
        QVERIFY(detail->places()->bookmarksButton()->isVisible());
    }

    void aTrackPlaysItsOwnFile_data()
    {
        QTest::addColumn<bool>("viaTitle");
        QTest::addRow("play button") << false;
        QTest::addRow("title") << true;
    }

    void aTrackPlaysItsOwnFile()
    {
        QFETCH(bool, viaTitle);
        m_library.recordBook(5);
        m_library.recordFile(5, 0);
        LibraryViewController *screen = m_library.launch();
        // A file played from the library screen first, then closed.
        Pointer::click(screen->segmentControl()->buttonForSegmentAtIndex(1));
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        auto *filePlayer = qobject_cast<Playasonginlibs *>(screen->modalViewController());
        QVERIFY(filePlayer);
        filePlayer->hanldeBackScreen();
        QTRY_VERIFY(!screen->modalViewController());
        // Nothing may be left here by the file that was just closed. The detail screen hands over
        // its track in songPass and its book in dicSongPassed2, and the end of the test checks
        // that this one is still empty.
        QVERIFY(!Singleton::sharedVars()->dicSongPassed());
        Pointer::click(screen->segmentControl()->buttonForSegmentAtIndex(0));

        LibraryDetailViewController *detail = openFrom(screen, 0);
        OnlineDetailTableViewCell *row = trackRow(detail, 2);
        Pointer::click(viaTitle ? row->tapTitle() : row->playFile());
        auto *player = qobject_cast<Playasonginlibs *>(detail->modalViewController());
        QVERIFY(player);
        QCOMPARE(player->modalPresentationStyle(), ViewController::ModalPresentationStyle::FormSheet);
        // Row 2 was clicked, so the path, the track record and the book must all belong to track 2
        // of book 5, not to the file 0 played earlier.
        QCOMPARE(AppDelegate::shared()->urFileAny(), m_library.trackPath(5, 2));
        QCOMPARE(Singleton::sharedVars()->songPass(), m_library.track(5, 2));
        QCOMPARE(Singleton::sharedVars()->dicSongPassed2(), m_library.book(5));
        QVERIFY(!Singleton::sharedVars()->dicSongPassed());
        QCOMPARE(player->title(), text(m_library.track(5, 2), "name"));
    }

    void afterARemovalEachRowStillPlaysItsOwnTrack()
    {
        m_library.recordBook(0);
        LibraryDetailViewController *detail = open(0);
        removeRow(detail, 0);
        // With track 0 gone, row 1 shows what was track 2. A button that still used its row number
        // as a catalogue index would play track 1 instead.
        Pointer::click(trackRow(detail, 1)->playFile());
        QCOMPARE(AppDelegate::shared()->urFileAny(), m_library.trackPath(0, 2));
        QCOMPARE(Singleton::sharedVars()->songPass(), m_library.track(0, 2));
    }

    void removingATrackFileTakesItFromEveryList()
    {
        m_library.addPlaylist("Road");
        m_library.addPlaylist("Other");
        m_library.recordBook(0);
        LibraryDetailViewController *detail = open(0);
        // The play-all list, and the whole book in "Road".
        Pointer::click(detail->btnPlayAll());
        // The player is closed without animation, so the screen beneath can take the next click at
        // once.
        detail->dismissModalViewControllerAnimated(false);
        Pointer::click(detail->btnAddAll());
        Pointer::click(detail->actionSheet()->buttonAtIndex(0));
        // The report of the addition has to go, because the removal below takes the first visible
        // alert to be its question.
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false);
        // Same title, other file: not the removed track.
        const QString title = text(m_library.track(0, 1), "name");
        QVERIFY(ModelDataCenter().insertSongToPlaylist(m_library.context(), "Other", title, "/elsewhere.mp3",
                                                       "", "", ""));

        detail->editButton()->trigger();
        // Done by hand and not through removeRow, which answers Yes: here the wording is checked
        // and No is pressed first.
        LibraryFixture::deleteRowInEditMode(detail->tableview(), 1);
        // value(0) gives null when no alert is open, so the next check fails cleanly where first()
        // would not be allowed on an empty list.
        AlertView *question = AlertView::visibleAlerts().value(0);
        QVERIFY(question);
        QCOMPARE(question->message(), QStringLiteral("Do you want to remove this file from library?"));
        QCOMPARE(question->buttonTitleAtIndex(0), QStringLiteral("No"));
        QCOMPARE(question->buttonTitleAtIndex(1), QStringLiteral("Yes"));
        Pointer::click(question->buttonAtIndex(0));
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 3);
        QVERIFY(QFile::exists(m_library.trackPath(0, 1)));

        removeRow(detail, 1);
        QCOMPARE(rowTitles(detail),
                 (QStringList{text(m_library.track(0, 0), "name"), text(m_library.track(0, 2), "name")}));
        QVERIFY(!QFile::exists(m_library.trackPath(0, 1)));
        QVERIFY(QFile::exists(m_library.trackPath(0, 0)));
        // Both lists held the whole book, so each falls from 3 songs to 2, and the title must be
        // gone as well as the count lower.
        for (const QString &list : {QStringLiteral("audiobook0"), QStringLiteral("Road")}) {
            QCOMPARE(m_library.songs(list).size(), 2);
            QVERIFY(!m_library.songs(list).join(';').contains(title));
        }
        QCOMPARE(m_library.songs("Other").size(), 1);

        // The play-all list is not rebuilt while any of it is left...
        Pointer::click(detail->btnPlayAll());
        QCOMPARE(m_library.songs("audiobook0").size(), 2);
        detail->dismissModalViewControllerAnimated(false);
        // Row 0 is removed twice because the remaining row moves up after the first removal.
        removeRow(detail, 0);
        removeRow(detail, 0);
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(m_library.songs("audiobook0").isEmpty());
        // ...and once none is, it is built again from the catalogue, removed tracks included.
        Pointer::click(detail->btnPlayAll());
        QCOMPARE(m_library.songs("audiobook0").size(), 3);
        detail->dismissModalViewControllerAnimated(false);

        // The book stays in the library with its catalogue facts.
        QCOMPARE(ModelDataCenter().fetDataFromLibs(m_library.context()).size(), 1);
        // Going back shows that the library row survives a book with no tracks left.
        detail->navigationController()->popViewControllerAnimated(false);
        auto *screen =
            qobject_cast<LibraryViewController *>(m_library.delegate()->window()->topViewController());
        QVERIFY(screen);
        QCOMPARE(LibraryFixture::cell(screen, 0)->titleAudio()->text(), text(m_library.book(0), "name"));
    }

    void aRemovalTheStoreRefusesKeepsTheTrackAndItsFile()
    {
        m_library.addPlaylist("Road");
        m_library.recordBook(0);
        LibraryDetailViewController *detail = open(0);
        const QString title = text(m_library.track(0, 1), "name");
        // The playlist entry is added while the store still takes writes; it is what the refused
        // removal has to leave in place.
        QVERIFY(ModelDataCenter().insertSongToPlaylist(m_library.context(), "Road", title,
                                                       m_library.trackPath(0, 1), "", "", ""));
        {
            // The block limits the refusal to this one removal: the object is destroyed at the
            // closing brace, before the removal is tried again.
            StoreRefusal refusal(m_library.delegate()->applicationDocumentsDirectory() +
                                 QStringLiteral("/Harkwell.sqlite"));
            // Without this check, a refusal that did not take hold would let the removal succeed,
            // and the failures further down would point at the wrong cause.
            QVERIFY(refusal.isActive());
            // Must be set before the warning is printed. Qt Test also fails the test if the
            // warning never comes, so this proves that the save was tried and refused.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error deleting Song")));
            removeRow(detail, 1);
        }
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView *alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QStringLiteral("Tellaro Audiobooks HD"));
        QCOMPARE(alert->message(), QStringLiteral("Cannot save the library"));
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
        // removeRow presses a button on the first visible alert, so this one must be closed before
        // the second attempt.
        alert->dismissWithClickedButtonIndex(0, false);
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 3);
        QCOMPARE(rowTitles(detail).value(1), title);
        QVERIFY(QFile::exists(m_library.trackPath(0, 1)));
        QCOMPARE(m_library.songs("Road").size(), 1);
        // The deletion must be undone in the context too, not just left unsaved, or the next
        // successful save could carry it out after all.
        QVERIFY(!m_library.context()->hasChanges());

        // Once the store takes writes again, the same removal goes through.
        removeRow(detail, 1);
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QCOMPARE(detail->tableview()->numberOfRowsInSection(0), 2);
        QVERIFY(!QFile::exists(m_library.trackPath(0, 1)));
        QVERIFY(m_library.songs("Road").isEmpty());
    }

    void anAdditionTheStoreRefusesIsReported_data()
    {
        QTest::addColumn<bool>("wholeBook");
        QTest::addRow("one track") << false;
        QTest::addRow("the whole book") << true;
    }

    void anAdditionTheStoreRefusesIsReported()
    {
        QFETCH(bool, wholeBook);
        m_library.addPlaylist("Road");
        m_library.recordBook(3);
        LibraryDetailViewController *detail = open(0);
        // Held until the test returns, so the checks on the playlist are made while writes are
        // still refused.
        StoreRefusal refusal(m_library.delegate()->applicationDocumentsDirectory() +
                             QStringLiteral("/Harkwell.sqlite"));
        QVERIFY(refusal.isActive());
        // The two buttons are brought to a common type because both branches of the conditional
        // need one.
        Pointer::click(wholeBook ? static_cast<QWidget *>(detail->btnAddAll())
                                 : static_cast<QWidget *>(trackRow(detail, 2)->downloadFile()));
        ActionSheet *sheet = ActionSheet::visibleActionSheets().value(0);
        QVERIFY(sheet);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error saving Song")));
        Pointer::click(sheet->buttonAtIndex(0));
        // Exactly one alert is expected even for the whole book, not one for each of its tracks.
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        QCOMPARE(AlertView::visibleAlerts().first()->message(), QStringLiteral("Cannot save the library"));
        QVERIFY(m_library.songs("Road").isEmpty());
        QVERIFY(!m_library.context()->hasChanges());
    }

    void playAllFlashesItsCaptionAndPlaysTheLocalFiles()
    {
        m_library.recordBook(4);
        LibraryDetailViewController *detail = open(0);
        Pointer::click(detail->btnPlayAll());
        // Read straight after the click, while the caption is still green; the last line of the
        // test then polls until it has turned black again.
        QCOMPARE(detail->lblPlayAll()->property("captionColour").toString(), QColor(Qt::green).name());
        auto *player = qobject_cast<PlaySongInPlaylist *>(detail->modalViewController());
        QVERIFY(player);
        // The play-all list is kept under the book's catalogue key, in the same store as the
        // user's own playlists.
        QCOMPARE(AppDelegate::shared()->keyPlaylistPass(), QStringLiteral("audiobook4"));
        QCOMPARE(m_library.songs("audiobook4").size(), 2);
        QVERIFY(m_library.songs("audiobook4").first().contains(m_library.trackPath(4, 0)));
        QTRY_COMPARE(detail->lblPlayAll()->property("captionColour").toString(), QColor(Qt::black).name());
    }

    void addingOneTrackReportsATitleThePlaylistHolds()
    {
        m_library.addPlaylist("Road");
        m_library.recordBook(3);
        LibraryDetailViewController *detail = open(0);
        const SongInfo t = m_library.track(3, 4);
        // The same track is added twice: the first pass stores it, and the second meets its title
        // in the playlist and must be turned down.
        for (const QString &expected : {QStringLiteral("Add file to playlist sucessed."),
                                        QStringLiteral("The file already exists in this playlist.")}) {
            Pointer::click(trackRow(detail, 4)->downloadFile());
            QCOMPARE(Singleton::sharedVars()->numbeRowChooseInLibDetail(), QStringLiteral("4"));
            ActionSheet *sheet = ActionSheet::visibleActionSheets().value(0);
            QVERIFY(sheet);
            QCOMPARE(sheet->title(), QStringLiteral("Add to Playlist..."));
            Pointer::click(sheet->buttonAtIndex(0));
            QCOMPARE(AlertView::visibleAlerts().first()->message(), expected);
            // Leaves no alert open, so that first() in the second pass finds the new message and
            // not the old one.
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false);
        }
        // One song reads as title, path, time, author and lyrics joined by bars. Comparing the
        // whole list with this single entry also proves that the second pass added nothing.
        const QString expected = QStringList{text(t, "name"), m_library.trackPath(3, 4), text(t, "time"),
                                             text(m_library.book(3), "author"), text(t, "lyrics")}
                                     .join('|');
        QCOMPARE(m_library.songs("Road"), QStringList{expected});
    }

    void addAllAddsEveryCatalogueTrack()
    {
        m_library.addPlaylist("Road");
        m_library.recordBook(0);
        LibraryDetailViewController *detail = open(0);
        // Leaves 2 rows on the screen, so the 3 songs expected below can come only from the
        // catalogue and not from the table.
        removeRow(detail, 0);
        Pointer::click(detail->btnAddAll());
        QCOMPARE(detail->lblDownloadAll()->property("captionColour").toString(), QColor(Qt::green).name());
        ActionSheet *sheet = detail->actionSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->title(), QStringLiteral("Add to Playlist..."));
        Pointer::click(sheet->buttonAtIndex(0));
        QCOMPARE(AlertView::visibleAlerts().first()->message(),
                 QStringLiteral("Add audio book to playlist sucessed."));
        QCOMPARE(m_library.songs("Road").size(), 3);
        // The first song is the removed track, listed with its local path although its row is
        // gone.
        QVERIFY(m_library.songs("Road").first().contains(m_library.trackPath(0, 0)));
        QTRY_COMPARE(detail->lblDownloadAll()->property("captionColour").toString(),
                     QColor(Qt::black).name());
    }

private:
    // Book 0 as one long M4B file in five chapters of 6 s, downloaded.
    QString recordOneFileBook()
    {
        // Returns the path of the copied file, or an empty string when the copy or either record
        // fails, which the caller checks.
        QVariantMap catalogue = m_library.catalogue();
        AudiobookInfo book = catalogue.value("audiobook0").toMap();
        // Starts from an existing track so that the fields not replaced below keep their values.
        SongInfo only = m_library.track(0, 0);
        only.insert("url", QStringLiteral("http://127.0.0.1/books/five-chapters.m4b"));
        only.insert("name", QStringLiteral("Five Chapters"));
        // Replaces the whole set of tracks, so the other two tracks of book 0 are gone, and the
        // number below is set to match.
        book.insert("elements", QVariantMap{{"song0", only}});
        book.insert("number", "1");
        catalogue.insert("audiobook0", book);
        m_library.useCatalogue(catalogue);
        const QString path = Common::localPathOfTrack(text(book, "folderdown"), text(only, "url"));
        // QFile::copy does not create directories, so the folder has to exist first. It does not
        // overwrite either: a file already at that path makes it fail.
        QDir().mkpath(QFileInfo(path).path());
        if (!QFile::copy(QStringLiteral(CORE_FIXTURES_DIR "/five-chapters.m4b"), path))
            return {};
        ModelDataCenter &center = *m_library.delegate()->modelDataCenter();
        // The book's record comes first, and the track's record is tried only if that one was
        // stored.
        if (!center.insertLibsWithManagedObjectForTableLib(nullptr, text(book, "key"), text(book, "name"),
                                                           text(book, "author"), QString(), QString(), "1", "0",
                                                           text(book, "size")) ||
            !center.insertLibDetail(nullptr, text(book, "name"), Common::fileNameOfURL(text(only, "url")), path,
                                    text(only, "size"), text(only, "name"), text(only, "time"), text(only, "url")))
            return {};
        return path;
    }

    static void tapPlace(PlaceListPanel *panel, int row)
    {
        QListWidget *list = panel->list();
        // visualItemRect is given in viewport coordinates, so the click goes to the viewport and
        // not to the list, whose frame would shift it.
        Pointer::click(list->viewport(), list->visualItemRect(list->item(row)).center());
    }

    // The row is a position in the library list, not a book number: after recordBook(5) alone,
    // book 5 is opened with open(0).
    LibraryDetailViewController *open(int row) { return openFrom(m_library.launch(), row); }

    LibraryDetailViewController *openFrom(LibraryViewController *screen, int row)
    {
        LibraryFixture::tapRow(screen->tableview(), row, 40);
        // QTRY_VERIFY returns without a value when it fails, which does not compile in a function
        // that returns a pointer, so it is wrapped in a lambda. After a timeout the failure is
        // recorded and the code below still runs.
        [&] { QTRY_VERIFY(!screen->navigationController()->isAnimating()); }();
        // Gives null if the tap did not bring up a detail screen.
        return qobject_cast<LibraryDetailViewController *>(
            screen->navigationController()->topViewController());
    }

    void removeRow(LibraryDetailViewController *detail, int row)
    {
        // The table may still be in edit mode from an earlier removal, so the button is pressed
        // only when needed; this lets tests call the helper several times in a row.
        if (!detail->tableview()->isEditing())
            detail->editButton()->trigger();
        LibraryFixture::deleteRowInEditMode(detail->tableview(), row);
        AlertView *question = AlertView::visibleAlerts().value(0);
        QVERIFY(question);
        // Button 1 is Yes. The file and the list entries are removed only after this answer, so
        // callers check them once the helper has returned.
        Pointer::click(question->buttonAtIndex(1));
    }

    LibraryFixture m_library;
};

// Supplies main with a GUI application. The moc output is included below because the class with
// Q_OBJECT is declared in a source file and not in a header.
QTEST_MAIN(TestLibraryDetail)
#include "tst_librarydetail.moc"
