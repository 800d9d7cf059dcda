/*
 * Drives the library screen inside the launched application: a test records books and files in the
 * store, launches, works the widgets with simulated input, then reads back cells, alerts, players
 * and stored songs. Segment 0 of the screen lists books and segment 1 lists single files, both in
 * the order they were recorded. Expected texts come largely from the fixture's catalogue, and a
 * test that needs another catalogue edits a copy and hands it back before going on. One fixture
 * serves the whole class and is reset before and torn down after each test, so no test may count
 * on what another one stored.
 */
#include "LibraryFixture.h"
#include "Pointer.h"
#include "StoreRefusal.h"
#include "WriteLockFixture.h"
#include "app/AppDelegate.h"
#include "app/SettingKeys.h"
#include "app/Common.h"
#include "app/Singleton.h"
#include "library/LibraryDetailViewController.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/defaults/UserDefaults.h"
#include "player/ResumeStore.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "player/PlaySongInPlaylist.h"
#include "player/Playasonginlibs.h"
#include "store/Libs.h"
#include "store/LibsDetail.h"
#include "store/ModelDataCenter.h"

#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include "TestMain.h"

namespace {

// A missing key gives an empty string rather than an error, so two absent fields compare as equal.
// A test that hangs on a field having a value must check that itself, as
// addingAFileLooksUpItsTimeAndLyrics does with the time.
QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

// Reads the titles from the cells, not from the store, so a comparison checks the number of rows,
// their order and any search filter in one go.
QStringList shownTitles(LibraryViewController *screen)
{
    QStringList titles;
    const int rows = screen->tableview()->numberOfRowsInSection(0);
    for (int row = 0; row < rows; ++row)
        titles.append(LibraryFixture::cell(screen, row)->titleAudio()->text());
    return titles;
}

} // namespace

class TestLibrary : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls this before each test function, and again for each data row of a table-driven
    // one.
    void init() { m_library.reset(); }
    void cleanup() { m_library.tearDown(); }

    // Book 3 is recorded before book 0, so the expected titles prove that rows follow the order of
    // recording and not the catalogue's numbering.
    void booksComeFromTheCatalogueAndFilesFromTheirRows()
    {
        m_library.recordBook(3);
        m_library.recordBook(0);
        m_library.recordFile(2, 1);
        LibraryViewController *screen = m_library.launch();
        QCOMPARE(screen->title(), QStringLiteral("Library"));
        QVERIFY(screen->editButton());
        QCOMPARE(shownTitles(screen),
                 (QStringList{text(m_library.book(3), "name"), text(m_library.book(0), "name")}));
        LibraryTableViewCell *row = LibraryFixture::cell(screen, 1);
        const AudiobookInfo book = m_library.book(0);
        QCOMPARE(row->author()->text(), QStringLiteral("Author: %1").arg(text(book, "author")));
        QCOMPARE(row->numberTracks()->text(), QStringLiteral("Tracks: %1").arg(text(book, "number")));
        QCOMPARE(row->size()->text(), QStringLiteral("Size: %1 MB").arg(text(book, "size")));
        QVERIFY(!row->cover_small()->pixmap().isNull());
        QCOMPARE(row->selectionStyle(), TableViewCell::SelectionStyle::Gray);
        QCOMPARE(row->addToPlaylist()->size(), QSize(22, 22));

        Pointer::click(screen->segmentControl()->buttonForSegmentAtIndex(1));
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 1);
        // Fetched again, since the table now shows the file list and the earlier pointer belonged
        // to a book row.
        row = LibraryFixture::cell(screen, 0);
        const SongInfo track = m_library.track(2, 1);
        QCOMPARE(row->titleAudio()->text(), text(track, "name"));
        // File rows reuse the labels of book rows for other facts: the author label carries the
        // album, which is the book's name, and the track count label carries the author.
        QCOMPARE(row->author()->text(), QStringLiteral("Album: %1").arg(text(m_library.book(2), "name")));
        QCOMPARE(row->numberTracks()->text(),
                 QStringLiteral("Author: %1").arg(text(m_library.book(2), "author")));
        QCOMPARE(row->size()->text(), QStringLiteral("Size: %1 MB").arg(text(track, "size")));
        QCOMPARE(row->selectionStyle(), TableViewCell::SelectionStyle::None);

        // A file row tap opens nothing.
        LibraryFixture::tapRow(screen->tableview(), 0);
        // A count of one means that only the library screen is on the stack and no detail screen
        // was pushed.
        QCOMPARE(screen->navigationController()->viewControllers().size(), 1);
    }

    // The share heard is the sum of the saved positions over the sum of the track lengths, so a
    // long track weighs more than a short one. The test saves positions before the launch, changes
    // one while a player is open, and finally turns the setting off.
    void bookRowsShowHowMuchWasHeardWhenResuming()
    {
        m_library.recordBook(0);
        m_library.recordFile(2, 1);
        const AudiobookInfo book = m_library.book(0);
        const QVariantMap elements = book.value("elements").toMap();
        QVERIFY(elements.size() >= 2);
        // Lengths as the catalogue gives them ("mm:ss").
        auto seconds = [](const QString &time) {
            // "02:30" gives 2 * 60 + 30 = 150. A part that is missing counts as 0, but a text
            // without a colon would be taken as whole minutes: "45" would give 2700.
            const QStringList parts = time.split(':');
            return parts.value(0).toInt() * 60 + parts.value(1).toInt();
        };
        double total = 0;
        for (int i = 0; i < elements.size(); ++i)
            total += seconds(text(m_library.track(0, i), "time"));
        const double first = seconds(text(m_library.track(0, 0), "time"));
        const double second = seconds(text(m_library.track(0, 1), "time"));
        UserDefaults &defaults = UserDefaults::standardUserDefaults();
        // The switch is stored as the text "YES" or "NO", not as a boolean.
        defaults.setObject(QStringLiteral("YES"), QString::fromLatin1(SettingKeys::resumePlayback));
        ResumeStore::reset();
        // The first track heard to its end, the second to its middle.
        ResumeStore::shared().save(m_library.trackPath(0, 0), first, first);
        ResumeStore::shared().save(m_library.trackPath(0, 1), second / 2, second);

        LibraryViewController *screen = m_library.launch();
        LibraryTableViewCell *row = LibraryFixture::cell(screen, 0);
        QVERIFY(row->heard()->isVisible());
        // With tracks of 100, 60 and 140 seconds the positions add up to 100 + 30 = 130 of 300,
        // and 43.3 is rounded to 43.
        QCOMPARE(row->heard()->text(), QStringLiteral("Heard: %1%").arg(qRound((first + second / 2) / total * 100)));
        const QRect heard = row->heard()->geometry();
        // The casts give the braced list a single element type; labels and buttons mixed would not
        // let the loop deduce one.
        for (QWidget *part : {static_cast<QWidget *>(row->size()), static_cast<QWidget *>(row->playFile()),
                              static_cast<QWidget *>(row->numberTracks()), static_cast<QWidget *>(row->author())})
            QVERIFY2(!heard.intersects(part->geometry()), qPrintable(part->objectName()));
        // Listened to in a player opened from the row: once the player closes the row shows the new share,
        // without the tab changing.
        Pointer::click(row->playFile());
        // The cast gives null both when no screen was opened and when it is of another class, so
        // the one check after it covers both.
        auto *player = qobject_cast<PlaySongInPlaylist *>(screen->modalViewController());
        QVERIFY(player);
        const QString before = row->heard()->text();
        // Saved behind the open player's back, so the row can only learn of it by reading the
        // positions again once the player has closed.
        ResumeStore::shared().save(m_library.trackPath(0, 1), second, second);
        Pointer::click(player->navigationBar()->backButton());
        // The player has kept where the first track now stands, near its start.
        QTRY_VERIFY(LibraryFixture::cell(screen, 0)->heard()->text() != before);
        // From "Heard: 43%" the part after the first space is "43%", and dropping its last
        // character leaves 43.
        const int shown = LibraryFixture::cell(screen, 0)->heard()->text().section(' ', 1).chopped(1).toInt();
        // The player overwrites the first track's saved position with a value the test cannot know
        // exactly, so a range is checked: from the second track alone to both tracks in full. With
        // the lengths of 100, 60 and 140 seconds that is 20 to 53.
        QVERIFY2(shown >= qRound(second / total * 100) && shown <= qRound((first + second) / total * 100),
                 qPrintable(LibraryFixture::cell(screen, 0)->heard()->text()));
        // File rows show none.
        QTest::mouseClick(screen->segmentControl()->buttonForSegmentAtIndex(1), Qt::LeftButton);
        QVERIFY(!LibraryFixture::cell(screen, 0)->heard()->isVisible());

        // With the switch off the rows look as they always did.
        defaults.setObject(QStringLiteral("NO"), QString::fromLatin1(SettingKeys::resumePlayback));
        QTest::mouseClick(screen->segmentControl()->buttonForSegmentAtIndex(0), Qt::LeftButton);
        QVERIFY(!LibraryFixture::cell(screen, 0)->heard()->isVisible());
        // Positions are kept in a file of their own, so it is removed and the shared store reset
        // to keep them from showing up as progress in later tests.
        QFile::remove(ResumeStore::shared().filePath());
        ResumeStore::reset();
    }

    // The row is inserted by hand under a key and name that the catalogue does not pair, so title
    // and track count can only come from the stored columns. It must also be deletable like any
    // other row.
    void aBookTheCatalogueLostIsShownFromItsRowAndCanBeDeleted()
    {
        QVERIFY(m_library.delegate()->modelDataCenter()->insertLibsWithManagedObjectForTableLib(
            nullptr, QStringLiteral("audiobook42"), QStringLiteral("Withdrawn Title"),
            QStringLiteral("Gone Author"), QString(), QString(), QStringLiteral("7"), QStringLiteral("0"),
            QStringLiteral("12")));
        m_library.recordBook(1);
        LibraryViewController *screen = m_library.launch();
        QCOMPARE(shownTitles(screen), (QStringList{"Withdrawn Title", text(m_library.book(1), "name")}));
        QCOMPARE(LibraryFixture::cell(screen, 0)->numberTracks()->text(), QStringLiteral("Tracks: 7"));
        screen->editButton()->trigger();
        LibraryFixture::deleteRowInEditMode(screen->tableview(), 0);
        QCOMPARE(shownTitles(screen), QStringList{text(m_library.book(1), "name")});
    }

    // After a switch of catalogue the row's key names another book there: the row shows what it recorded, not
    // that book.
    void aBookWhoseKeyNowNamesAnotherBookIsShownFromItsRow()
    {
        // The key is that of book 1 in the fixture's catalogue, but name and author differ from
        // it. A lookup by key alone would show book 1's title here, so the name has to agree as
        // well.
        QVERIFY(m_library.delegate()->modelDataCenter()->insertLibsWithManagedObjectForTableLib(
            nullptr, QStringLiteral("audiobook1"), QStringLiteral("From Another Catalogue"),
            QStringLiteral("Other Author"), QString(), QString(), QStringLiteral("5"), QStringLiteral("0"),
            QStringLiteral("12")));
        LibraryViewController *screen = m_library.launch();
        QCOMPARE(shownTitles(screen), QStringList{"From Another Catalogue"});
        QCOMPARE(LibraryFixture::cell(screen, 0)->author()->text(), QStringLiteral("Author: Other Author"));
        QCOMPARE(LibraryFixture::cell(screen, 0)->numberTracks()->text(), QStringLiteral("Tracks: 5"));
    }

    // A book renamed in the catalogue keeps who it is: it plays and goes into playlists with its own stored
    // tracks and files, and shows the cover kept in its download folder.
    void aRenamedBookPlaysAndAddsFromItsStoredRows()
    {
        m_library.addPlaylist("Road");
        m_library.recordBook(0);
        QImage cover(30, 30, QImage::Format_RGB32);
        cover.fill(Qt::red);
        // The cover is written to the place derived from a track's path. Solid red makes it easy
        // to tell from any other picture.
        QVERIFY(cover.save(Common::coverCopyPath(m_library.trackPath(0, 0), false), "PNG"));
        // Taken before the catalogue is replaced, so that the expectations keep the old name and
        // the old tracks.
        const AudiobookInfo stored = m_library.book(0);
        QStringList expected;
        for (int i = 0; i < 3; ++i) {
            const SongInfo t = m_library.track(0, i);
            // A song is compared as title, path, time, author and lyrics joined by bars. The
            // lyrics are expected to be empty here, unlike in
            // playingABookBuildsItsPlayAllListOnce, where the book still agrees with its catalogue
            // entry.
            expected.append(QStringList{text(t, "name"), m_library.trackPath(0, i), text(t, "time"),
                                        text(stored, "author"), QString()}
                                .join('|'));
        }
        QVariantMap catalogue = m_library.catalogue();
        AudiobookInfo renamed = stored;
        renamed.insert("name", QStringLiteral("A New Title"));
        // Without any tracks in the renamed entry, every song found later must have come from the
        // stored rows.
        renamed.insert("elements", QVariantMap());
        // The key stays the same and only the name and the tracks change, which is what makes this
        // a rename and not a lost book.
        catalogue.insert("audiobook0", renamed);
        m_library.useCatalogue(catalogue);

        LibraryViewController *screen = m_library.launch();
        QCOMPARE(shownTitles(screen), QStringList{text(stored, "name")});
        // One pixel from the middle is enough, since the whole image has one colour.
        QCOMPARE(LibraryFixture::cell(screen, 0)->cover_small()->pixmap().toImage().pixelColor(15, 15),
                 QColor(Qt::red));
        Pointer::click(LibraryFixture::cell(screen, 0)->addToPlaylist());
        Pointer::click(screen->actionSheet()->buttonAtIndex(0));
        QCOMPARE(m_library.songs("Road"), expected);
        AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false);

        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        auto *player = qobject_cast<PlaySongInPlaylist *>(screen->modalViewController());
        QVERIFY(player);
        QCOMPARE(player->listSongInPlaylist().size(), 3);
        // The play-all list is a playlist stored under the book's key, here "audiobook0". It must
        // hold the same songs as the playlist filled through the chooser above.
        QCOMPARE(m_library.songs("audiobook0"), expected);
    }

    // Whether there is an edit button is settled while the library is still empty. A book that is
    // recorded later appears as a row, but does not bring the button with it.
    void anEmptyLibraryNeverGetsAnEditButton()
    {
        LibraryViewController *screen = m_library.launch();
        QVERIFY(!screen->editButton());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 0);
        m_library.recordBook(4);
        TabBarController *tabs = m_library.delegate()->tabBarController();
        // Going to another tab and back makes the screen show the new book; the library itself is
        // tab 1.
        tabs->setSelectedIndex(4);
        tabs->setSelectedIndex(1);
        QCOMPARE(shownTitles(screen), QStringList{text(m_library.book(4), "name")});
        QVERIFY(!screen->editButton());
    }

    void searchMatchesNamesWhateverTheirCase_data()
    {
        QTest::addColumn<int>("segment");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("expected");
        QTest::addRow("capitals inside a title")
            << 0 << "LIGHTHOUSE" << QStringList{"The Lighthouse Keeper's Ledger"};
        // Two of the three recorded books match, and they are expected in the order they were
        // recorded.
        QTest::addRow("small letters in two titles")
            << 0 << "the" << QStringList{"The Lighthouse Keeper's Ledger", "Letters from the Night Train"};
        QTest::addRow("file track titles") << 1 << "SEAL" << QStringList{"The Polite Seal"};
        // A file row shows its book's name as the album, yet the search compares only the track
        // title, so a word from a book title finds nothing here.
        QTest::addRow("file rows are not matched by book") << 1 << "lighthouse" << QStringList{};
        QTest::addRow("nothing matches") << 0 << "zzzz" << QStringList{};
    }

    // Each row either expects titles, and ends right after comparing them, or expects nothing, and
    // goes on to check the placeholder rows that stand in for an empty result.
    void searchMatchesNamesWhateverTheirCase()
    {
        QFETCH(int, segment);
        QFETCH(QString, typed);
        QFETCH(QStringList, expected);
        m_library.recordBook(0);
        m_library.recordBook(5);
        m_library.recordBook(2);
        m_library.recordFile(0, 2);
        m_library.recordFile(2, 0);
        LibraryViewController *screen = m_library.launch();
        // The segment is chosen before typing, so the search runs over the list that the segment
        // shows.
        if (segment == 1)
            Pointer::click(screen->segmentControl()->buttonForSegmentAtIndex(1));
        LibraryFixture::type(screen, typed);
        QVERIFY(screen->isSearchOn());
        if (!expected.isEmpty()) {
            QCOMPARE(shownTitles(screen), expected);
            return;
        }
        // An empty result is shown as two rows, not none: a blank one and below it the one that
        // carries the message.
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 2);
        for (int row : {0, 1}) {
            LibraryTableViewCell *c = LibraryFixture::cell(screen, row);
            QVERIFY(c->isNoResultsRow());
            QVERIFY(!c->titleAudio()->isVisible());
            // Both states are checked, because a placeholder row has no record behind it that a
            // play or add button could act on.
            QVERIFY(!c->playFile()->isVisible() && !c->playFile()->isEnabled());
            QVERIFY(!c->addToPlaylist()->isVisible() && !c->addToPlaylist()->isEnabled());
            QCOMPARE(c->noResultsLabel()->isVisible(), row == 1);
        }
        QCOMPARE(LibraryFixture::cell(screen, 1)->noResultsLabel()->text(), QStringLiteral("No Results"));
        QCOMPARE(LibraryFixture::cell(screen, 1)->noResultsLabel()->geometry(), QRect(0, 0, 280, 37));
        // Taps on the placeholders must open nothing, although the table has two rows while the
        // result list has no entries.
        LibraryFixture::tapRow(screen->tableview(), 1);
        LibraryFixture::tapRow(screen->tableview(), 0);
        QCOMPARE(screen->navigationController()->viewControllers().size(), 1);
    }

    // Two states come apart here: emptying the text ends the search and brings back every row, but
    // the table stays locked against scrolling until the search bar's cancel button is pressed.
    void clearingTheSearchTextKeepsScrollingOffUntilCancel()
    {
        m_library.recordBook(0);
        m_library.recordBook(3);
        LibraryViewController *screen = m_library.launch();
        QVERIFY(screen->editButton()->isEnabled());
        LibraryFixture::type(screen, QStringLiteral("clock"));
        QVERIFY(!screen->editButton()->isEnabled());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 1);
        // One Backspace for each of the five letters of "clock". A longer word would need more.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(screen->searchBar()->textField(), Qt::Key_Backspace);
        QVERIFY(!screen->isSearchOn());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 2);
        QVERIFY(!screen->tableview()->isScrollEnabled());
        Pointer::click(screen->searchBar()->cancelButton());
        QVERIFY(screen->tableview()->isScrollEnabled());
        QVERIFY(screen->editButton()->isEnabled());
        QCOMPARE(screen->searchBar()->text(), QString());
    }

    void startingASearchLeavesEditModeAndOffersNoDeletion()
    {
        m_library.recordBook(0);
        LibraryViewController *screen = m_library.launch();
        // Kept to check later that leaving edit mode through a search leaves the same button
        // object in place and does not build a new one.
        BarButtonItem *edit = screen->editButton();
        edit->trigger();
        QVERIFY(screen->tableview()->isEditing());
        QCOMPARE(screen->editButton()->title(), QStringLiteral("Cancel"));
        QCOMPARE(screen->editButton()->style(), BarButtonItem::Style::Done);
        // The dimming is reached gradually, so this waits for the final value.
        QTRY_COMPARE(LibraryFixture::cell(screen, 0)->buttonOpacity(),
                     LibraryTableViewCell::editingButtonOpacity);
        // Dimmed buttons take no taps.
        m_library.addPlaylist(QStringLiteral("Road"));
        Pointer::click(LibraryFixture::cell(screen, 0)->addToPlaylist());
        QCOMPARE(ActionSheet::visibleActionSheets().size(), 0);
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        QVERIFY(!screen->modalViewController());

        // Focus alone starts the search, with nothing typed yet.
        screen->searchBar()->textField()->setFocus();
        QTRY_VERIFY(screen->isSearchOn());
        QVERIFY(!screen->tableview()->isEditing());
        QCOMPARE(screen->editButton(), edit);
        // Checked without waiting, unlike the dimming above: the full opacity must be back as soon
        // as the search is on.
        QCOMPARE(LibraryFixture::cell(screen, 0)->buttonOpacity(), 1.0);
        QVERIFY(LibraryFixture::cell(screen, 0)->addToPlaylist()->isEnabled());
        // This also rules out the swipe deletion, which needs no edit mode.
        QVERIFY(!screen->tableViewCanEditRowAtIndexPath(screen->tableview(), {0, 0}));
    }

    // The swipe's Delete button puts away what it lies over: no control of the row is half covered, and all
    // of them come back when it goes.
    void theSwipeDeleteButtonCoversNoControlOfTheRow()
    {
        m_library.recordBook(0);
        LibraryViewController *screen = m_library.launch();
        TableView *table = screen->tableview();
        LibraryTableViewCell *row = LibraryFixture::cell(screen, 0);
        // The table gives the rectangle in content coordinates, while mouse events need viewport
        // ones. A row at y 100 with the content scrolled by 30 lies at y 70 in the viewport.
        const QRect r = table->rectForRowAtIndexPath({0, 0}).translated(0, -table->contentOffset());
        // Press and release lie 140 pixels apart, from right to left at the same height, which the
        // table must take as a swipe and not as a tap on the row.
        QTest::mousePress(table->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 60, r.center().y()));
        QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 200, r.center().y()));
        auto *button = table->viewport()->findChild<QPushButton *>(QStringLiteral("swipeDeleteButton"));
        QVERIFY(button && button->isVisible());
        // Button and row parts have different parents, so both are mapped into the viewport before
        // their rectangles are compared.
        const QRect covered(button->mapTo(table->viewport(), QPoint(0, 0)), button->size());
        for (QWidget *part : row->findChildren<QWidget *>()) {
            // Only visible widgets without children are checked. A container may well stretch
            // under the button without any control of its own being covered.
            if (!part->isVisible() || !part->findChildren<QWidget *>().isEmpty())
                continue;
            const QRect placed(part->mapTo(table->viewport(), QPoint(0, 0)), part->size());
            QVERIFY2(!placed.intersects(covered), qPrintable(Pointer::describe(part)));
        }
        // Unlike a test for not being visible, isHidden tells that the button itself was hidden
        // and not merely some parent of it.
        QVERIFY(row->addToPlaylist()->isHidden());
        // The topmost widget at the button's centre must be the button itself, so nothing lies
        // over it.
        QCOMPARE(Pointer::widgetAt(button->window(), button->mapTo(button->window(), button->rect().center())),
                 button);
        // A press below the rows takes it away, and the row's controls are back.
        Pointer::click(table->viewport(), QPoint(r.left() + 40, r.bottom() + 60));
        // The press that puts the button away must do only that and not open the book as well.
        QCOMPARE(screen->navigationController()->viewControllers().size(), 1);
        QVERIFY(!button->isVisible());
        QVERIFY(row->addToPlaylist()->isVisible());
        QVERIFY(row->playFile()->isVisible());
    }

    // "weather" matches only book 4, which is the third record but row 0 of the result. An action
    // that applied the row number to the unfiltered list would take book 0 instead.
    void rowActionsTakeTheSearchResult()
    {
        m_library.recordBook(0);
        m_library.recordBook(3);
        m_library.recordBook(4);
        LibraryViewController *screen = m_library.launch();
        LibraryFixture::type(screen, QStringLiteral("weather"));
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        QCOMPARE(AppDelegate::shared()->keyPlaylistPass(), QStringLiteral("audiobook4"));
        // The player has to go first, because the next step taps a row of the screen beneath it.
        screen->dismissModalViewControllerAnimated(false);

        LibraryFixture::tapRow(screen->tableview(), 0);
        auto *detail =
            qobject_cast<LibraryDetailViewController *>(screen->navigationController()->topViewController());
        QVERIFY(detail);
        QCOMPARE(text(detail->audioDetail(), "key"), QStringLiteral("audiobook4"));
        // The row must not stay selected once its detail screen has been opened.
        QVERIFY(!screen->tableview()->indexPathForSelectedRow());
    }

    // Deleting takes the store rows of the record and nothing else: files and songs stay.
    void deletingKeepsFilesAndSongs_data()
    {
        QTest::addColumn<int>("segment");
        QTest::addRow("whole book") << 0;
        QTest::addRow("single file") << 1;
    }

    // Two books and two files are recorded, so each case can show that one record went and its
    // neighbour stayed. The songs are set up first, because they must outlive the record they were
    // made from.
    void deletingKeepsFilesAndSongs()
    {
        QFETCH(int, segment);
        m_library.recordBook(0);
        m_library.recordBook(4);
        m_library.recordFile(5, 1);
        m_library.recordFile(3, 0);
        m_library.addPlaylist(QStringLiteral("Road"));
        LibraryViewController *screen = m_library.launch();
        // The play-all list of book 0 and a playlist holding both kinds.
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        screen->dismissModalViewControllerAnimated(false);
        const QString fileSongPath = Common::localPathOfTrack("files", text(m_library.track(5, 1), "url"));
        // This song points at the same local path as the first file row, so deleting that row
        // would show if songs were taken along with it.
        QVERIFY(ModelDataCenter().insertSongToPlaylist(m_library.context(), "Road", "x", fileSongPath, "", "",
                                                       ""));
        const QStringList playAll = m_library.songs("audiobook0");
        QCOMPARE(playAll.size(), 3);

        if (segment == 1)
            Pointer::click(screen->segmentControl()->buttonForSegmentAtIndex(1));
        screen->editButton()->trigger();
        // Read before the deletion, when the row to keep is still number 1; afterwards it is row
        // 0.
        const QString remaining = LibraryFixture::cell(screen, 1)->titleAudio()->text();
        LibraryFixture::deleteRowInEditMode(screen->tableview(), 0);
        QCOMPARE(shownTitles(screen), QStringList{remaining});
        QVERIFY(screen->tableview()->viewport()->findChild<QLabel *>(QStringLiteral("deletedRow")));

        ModelDataCenter center;
        if (segment == 0) {
            QCOMPARE(center.fetDataFromLibs(m_library.context()).size(), 1);
            // Given a book's name, this fetches its stored track rows. Those of book 0 must be
            // gone together with the book, while the two of book 4 stay.
            QVERIFY(center.fetchedPlaylistWithName(text(m_library.book(0), "name"), m_library.context())
                        .isEmpty());
            QCOMPARE(
                center.fetchedPlaylistWithName(text(m_library.book(4), "name"), m_library.context()).size(),
                2);
            for (int i = 0; i < 3; ++i)
                QVERIFY(QFile::exists(m_library.trackPath(0, i)));
        } else {
            QCOMPARE(center.fetDataFromLibsByFile(m_library.context()).size(), 1);
            // Deleting a file must leave both book records alone.
            QCOMPARE(center.fetDataFromLibs(m_library.context()).size(), 2);
            QVERIFY(QFile::exists(fileSongPath));
        }
        QCOMPARE(m_library.songs("audiobook0"), playAll);
        QCOMPARE(m_library.songs("Road").size(), 1);
    }

    // A failed save must leave store, table and the list behind the table in step. The checks go
    // through them in turn: the track rows are all still there, one alert is shown, both table
    // rows remain, and the second row still plays its own book.
    void aDeletionTheStoreCannotSaveKeepsTheRow()
    {
        m_library.recordBook(0);
        m_library.recordBook(3);
        LibraryViewController *screen = m_library.launch();
        screen->editButton()->trigger();
        {
            // The lock lives only in this inner block. Its destructor rolls back and frees the
            // store, which the play at the end needs for saving its list.
            WriteLock lock(m_library.delegate()->applicationDocumentsDirectory() +
                           QStringLiteral("/Harkwell.sqlite"));
            QVERIFY(lock.isLocked());
            // The book's row stays, and so do its track rows: the second delete is not tried.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error deleting Libs")));
            LibraryFixture::deleteRowInEditMode(screen->tableview(), 0);
        }
        // One stored row for each catalogue track proves that the deletion stopped at the book and
        // did not go on to its tracks.
        QCOMPARE(ModelDataCenter()
                     .fetchedPlaylistWithName(text(m_library.book(0), "name"), m_library.context())
                     .size(),
                 m_library.book(0).value("elements").toMap().size());
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView *alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QStringLiteral("Tellaro Audiobooks HD"));
        QCOMPARE(alert->message(), QStringLiteral("Cannot delete"));
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
        alert->dismissWithClickedButtonIndex(0, false);
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 2);
        // The rows still stand for their own books (out of edit mode, where their buttons take taps).
        screen->editButton()->trigger();
        // Row 1 must still be book 3. Had the book been dropped from the list in memory although
        // the save failed, the rows would have moved up by one.
        Pointer::click(LibraryFixture::cell(screen, 1)->playFile());
        QCOMPARE(AppDelegate::shared()->keyPlaylistPass(), QStringLiteral("audiobook3"));
    }

    void playingABookBuildsItsPlayAllListOnce()
    {
        m_library.recordBook(0);
        // A track whose file is gone still gets its song.
        QVERIFY(QFile::remove(m_library.trackPath(0, 1)));
        LibraryViewController *screen = m_library.launch();
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        auto *player = qobject_cast<PlaySongInPlaylist *>(screen->modalViewController());
        QVERIFY(player);
        // The player opens as a form sheet, and the key of the book to play travels through the
        // application delegate, not through the player object.
        QCOMPARE(player->modalPresentationStyle(), ViewController::ModalPresentationStyle::FormSheet);
        QCOMPARE(AppDelegate::shared()->keyPlaylistPass(), QStringLiteral("audiobook0"));
        QStringList expected;
        const AudiobookInfo book = m_library.book(0);
        for (int i = 0; i < 3; ++i) {
            const SongInfo t = m_library.track(0, i);
            expected.append(QStringList{text(t, "name"), m_library.trackPath(0, i), text(t, "time"),
                                        text(book, "author"), text(t, "lyrics")}
                                .join('|'));
        }
        QCOMPARE(m_library.songs("audiobook0"), expected);
        QCOMPARE(player->listSongInPlaylist().size(), 3);
        screen->dismissModalViewControllerAnimated(false);

        // Later plays keep the list as it is, whatever the catalogue says by then.
        QVariantMap catalogue = m_library.catalogue();
        QVariantMap changed = book;
        // These maps are values, so each changed level has to be put back into the one above
        // before the catalogue is handed over.
        QVariantMap elements = changed.value("elements").toMap();
        // A fourth track is added to a book of three. If the list were rebuilt at the next play,
        // it would no longer equal the expected three songs.
        elements.insert("song3", m_library.track(0, 0));
        changed.insert("elements", elements);
        catalogue.insert("audiobook0", changed);
        m_library.useCatalogue(catalogue);
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        QCOMPARE(m_library.songs("audiobook0"), expected);
        QVERIFY(m_library.songs("Road").isEmpty());
    }

    // The store will not save the play-all list: nothing of it is kept and no player opens on an empty list;
    // once the store takes writes again, the next play builds the whole list.
    void aPlayAllListTheStoreRefusesOpensNoPlayer()
    {
        // The first play runs while the store refuses to save, the second after the refusal has
        // gone out of scope. The second one also shows that the failed attempt left nothing behind
        // that would pass for a finished list.
        m_library.recordBook(0);
        LibraryViewController *screen = m_library.launch();
        {
            StoreRefusal refusal(m_library.delegate()->applicationDocumentsDirectory() +
                                 QStringLiteral("/Harkwell.sqlite"));
            QVERIFY(refusal.isActive());
            // QtTest needs this before the message appears, and it fails the test if the message
            // never comes, so the line also proves that the save was tried.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error saving Song")));
            Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
            QVERIFY(!screen->modalViewController());
            QCOMPARE(AlertView::visibleAlerts().size(), 1);
            AlertView *alert = AlertView::visibleAlerts().first();
            QCOMPARE(alert->message(), QStringLiteral("Cannot save the library"));
            alert->dismissWithClickedButtonIndex(0, false);
            QVERIFY(m_library.songs("audiobook0").isEmpty());
            // Songs left pending in the context would be written by the next successful save, so
            // an empty list in the store is not enough.
            QVERIFY(!m_library.context()->hasChanges());
        }
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        auto *player = qobject_cast<PlaySongInPlaylist *>(screen->modalViewController());
        QVERIFY(player);
        QCOMPARE(m_library.songs("audiobook0").size(), 3);
        QCOMPARE(player->listSongInPlaylist().size(), 3);
    }

    // Within one list a song is told apart by its name. Book 4 has two tracks, and giving song1
    // the name of song0 leaves one song, whose path shows that the first track won.
    void aBookWithTwoTracksOfOneNameGetsTheFirstOnly()
    {
        QVariantMap catalogue = m_library.catalogue();
        QVariantMap book = catalogue.value("audiobook4").toMap();
        QVariantMap elements = book.value("elements").toMap();
        QVariantMap second = elements.value("song1").toMap();
        second.insert("name", elements.value("song0").toMap().value("name"));
        elements.insert("song1", second);
        book.insert("elements", elements);
        catalogue.insert("audiobook4", book);
        m_library.useCatalogue(catalogue);
        // Recorded after the change of catalogue, so that the stored rows carry the doubled name
        // too.
        m_library.recordBook(4);
        LibraryViewController *screen = m_library.launch();
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        const QStringList songs = m_library.songs("audiobook4");
        QCOMPARE(songs.size(), 1);
        QVERIFY(songs.first().contains(m_library.trackPath(4, 0)));
    }

    // A single file goes to a different player than a book. The file's path is passed through the
    // application delegate and its store row through the shared singleton, and both must name the
    // same file.
    void playingAFileHandsItsRowToTheFilePlayer()
    {
        m_library.recordBook(0);
        m_library.recordFile(3, 2);
        LibraryViewController *screen = m_library.launch();
        Pointer::click(screen->segmentControl()->buttonForSegmentAtIndex(1));
        Pointer::click(LibraryFixture::cell(screen, 0)->playFile());
        auto *player = qobject_cast<Playasonginlibs *>(screen->modalViewController());
        QVERIFY(player);
        QCOMPARE(player->modalPresentationStyle(), ViewController::ModalPresentationStyle::FormSheet);
        // Single files live under "files", apart from the folders of whole books, so their path is
        // not the one that trackPath gives.
        const QString path = Common::localPathOfTrack("files", text(m_library.track(3, 2), "url"));
        QCOMPARE(AppDelegate::shared()->urFileAny(), path);
        Libs *row = Singleton::sharedVars()->dicSongPassed();
        QVERIFY(row);
        QCOMPARE(row->path(), path);
        // The flag is stored as text, "1" for a single file.
        QCOMPARE(row->isFile(), QStringLiteral("1"));
        // The cover name is taken from the catalogue's book, which is found although only the file
        // was recorded.
        QCOMPARE(player->coverImageName(), text(m_library.book(3), "cover_large"));
    }

    void theChooserListsThePlaylistsThenCancel_data()
    {
        QTest::addColumn<QStringList>("playlists");
        QTest::addRow("none") << QStringList{};
        QTest::addRow("two, in store order") << QStringList{"Road", "Home"};
    }

    // The chooser lists one button per playlist and then Cancel, and it opens even when there are
    // no playlists. Closing it through Cancel must add no song and show no alert.
    void theChooserListsThePlaylistsThenCancel()
    {
        QFETCH(QStringList, playlists);
        for (const QString &name : playlists)
            m_library.addPlaylist(name);
        m_library.recordBook(2);
        LibraryViewController *screen = m_library.launch();
        QPushButton *add = LibraryFixture::cell(screen, 0)->addToPlaylist();
        Pointer::click(add);
        QCOMPARE(ActionSheet::visibleActionSheets().size(), 1);
        ActionSheet *sheet = screen->actionSheet();
        QVERIFY(sheet);
        QCOMPARE(sheet->title(), QStringLiteral("Please choosen playlist"));
        QStringList titles;
        for (int i = 0; i < sheet->numberOfButtons(); ++i)
            titles.append(sheet->buttonTitleAtIndex(i));
        QCOMPARE(titles, playlists + QStringList{"Cancel"});
        // Cancel comes last, so its index equals the number of playlists: 0 with none, 2 with
        // "Road" and "Home". Any lower index is a playlist.
        QCOMPARE(sheet->cancelButtonIndex(), int(playlists.size()));
        // Beside the pressed button.
        const QRect anchor(add->mapTo(sheet->parentWidget(), QPoint(0, 0)), add->size());
        // The button's centre must lie within the panel's width. A panel 280 wide and centred at
        // 400 allows a button centred anywhere from 260 to 540.
        QVERIFY(qAbs(sheet->panelGeometry().center().x() - anchor.center().x()) <=
                sheet->panelGeometry().width() / 2);

        QTest::ignoreMessage(QtInfoMsg, "Press enter cancel");
        Pointer::click(sheet->buttonAtIndex(sheet->cancelButtonIndex()));
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        for (const QString &name : playlists)
            QVERIFY(m_library.songs(name).isEmpty());
    }

    void addingABookTwiceAddsItOnceAndSaysSoBothTimes()
    {
        m_library.addPlaylist("Road");
        m_library.addPlaylist("Home");
        m_library.recordBook(0);
        // A track whose file was removed is still added.
        QVERIFY(QFile::remove(m_library.trackPath(0, 2)));
        LibraryViewController *screen = m_library.launch();
        // Both rounds must look alike to the user, with one success alert each, while the second
        // one adds nothing.
        for (int time = 0; time < 2; ++time) {
            Pointer::click(LibraryFixture::cell(screen, 0)->addToPlaylist());
            // Button 1 is "Home", the second playlist added. "Road" is there to show that the
            // songs do not land in the wrong list.
            Pointer::click(screen->actionSheet()->buttonAtIndex(1));
            QCOMPARE(AlertView::visibleAlerts().size(), 1);
            QCOMPARE(AlertView::visibleAlerts().first()->message(),
                     QStringLiteral("Add audio book to playlist sucessed."));
            // Closed in each round, so that the count of one in the next round means a new alert.
            AlertView::visibleAlerts().first()->dismissWithClickedButtonIndex(0, false);
        }
        QStringList expected;
        for (int i = 0; i < 3; ++i) {
            const SongInfo t = m_library.track(0, i);
            expected.append(QStringList{text(t, "name"), m_library.trackPath(0, i), text(t, "time"),
                                        text(m_library.book(0), "author"), text(t, "lyrics")}
                                .join('|'));
        }
        // Three songs and not six: the second round found them already in the list.
        QCOMPARE(m_library.songs("Home"), expected);
        QVERIFY(m_library.songs("Road").isEmpty());
        // Adding a book to a playlist must not build its play-all list, which belongs to playing
        // alone.
        QVERIFY(m_library.songs("audiobook0").isEmpty());
    }

    // A file takes its time and lyrics from the catalogue track of the same file name in its book.
    void addingAFileLooksUpItsTimeAndLyrics_data()
    {
        QTest::addColumn<bool>("inCatalogue");
        QTest::addRow("book in the catalogue") << true;
        QTest::addRow("book no longer in the catalogue") << false;
    }

    void addingAFileLooksUpItsTimeAndLyrics()
    {
        QFETCH(bool, inCatalogue);
        m_library.addPlaylist("Road");
        m_library.recordFile(5, 3);
        // Read before the catalogue may change below, so the expectation is the same in both
        // cases.
        const SongInfo t = m_library.track(5, 3);
        if (!inCatalogue) {
            QVariantMap catalogue = m_library.catalogue();
            QVariantMap book = catalogue.value("audiobook5").toMap();
            // Only the name changes and the key stays. That is enough for the file's book to count
            // as no longer found, which shows that it is looked up by name.
            book.insert("name", QStringLiteral("Renamed"));
            catalogue.insert("audiobook5", book);
            m_library.useCatalogue(catalogue);
        }
        LibraryViewController *screen = m_library.launch();
        Pointer::click(screen->segmentControl()->buttonForSegmentAtIndex(1));
        Pointer::click(LibraryFixture::cell(screen, 0)->addToPlaylist());
        Pointer::click(screen->actionSheet()->buttonAtIndex(0));
        QCOMPARE(AlertView::visibleAlerts().first()->message(),
                 QStringLiteral("Add file to playlist sucessed."));
        const QString path = Common::localPathOfTrack("files", text(t, "url"));
        // The renaming leaves the author untouched, so this holds in both cases.
        const QString author = text(m_library.book(5), "author");
        // Name, path and author are known from the file's own row and are expected either way.
        // Time and lyrics need the catalogue track and stay empty when the book is not found; the
        // song is added all the same.
        const QStringList expected{
            inCatalogue
                ? QStringList{text(t, "name"), path, text(t, "time"), author, text(t, "lyrics")}.join('|')
                : QStringList{text(t, "name"), path, "", author, ""}.join('|')};
        QCOMPARE(m_library.songs("Road"), expected);
        // If the catalogue gave no time for this track, the two cases would not differ in it and
        // the comparison above would prove little.
        QVERIFY(!text(t, "time").isEmpty());
    }

    void anAdditionTheStoreRefusesIsReported_data()
    {
        QTest::addColumn<int>("segment");
        QTest::addRow("whole book") << 0;
        QTest::addRow("single file") << 1;
    }

    void anAdditionTheStoreRefusesIsReported()
    {
        QFETCH(int, segment);
        m_library.addPlaylist("Road");
        m_library.recordBook(0);
        m_library.recordFile(5, 3);
        LibraryViewController *screen = m_library.launch();
        if (segment == 1)
            Pointer::click(screen->segmentControl()->buttonForSegmentAtIndex(1));
        // Declared at function level, so the store goes on refusing until the test ends. It starts
        // only after the launch and the recording, which need to write.
        StoreRefusal refusal(m_library.delegate()->applicationDocumentsDirectory() +
                             QStringLiteral("/Harkwell.sqlite"));
        QVERIFY(refusal.isActive());
        // Checks that a press at this place gets to the button, so that a missing chooser below
        // cannot be blamed on something lying over it.
        QVERIFY(Pointer::reaches(LibraryFixture::cell(screen, 0)->addToPlaylist()));
        Pointer::click(LibraryFixture::cell(screen, 0)->addToPlaylist());
        // The chooser opens in spite of the refusal; saving starts only when a playlist is picked.
        QVERIFY(screen->actionSheet());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error saving Song")));
        Pointer::click(screen->actionSheet()->buttonAtIndex(0));
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView *alert = AlertView::visibleAlerts().first();
        QCOMPARE(alert->title(), QStringLiteral("Tellaro Audiobooks HD"));
        QCOMPARE(alert->message(), QStringLiteral("Cannot save the library"));
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("OK"));
        QVERIFY(m_library.songs("Road").isEmpty());
        // The refused songs must not stay pending in the context either, or a later save would add
        // them after the user was told that it failed.
        QVERIFY(!m_library.context()->hasChanges());
    }

    void aChooserClosedOutsideAddsNothing()
    {
        m_library.addPlaylist("Road");
        m_library.recordBook(1);
        LibraryViewController *screen = m_library.launch();
        Pointer::click(LibraryFixture::cell(screen, 0)->addToPlaylist());
        ActionSheet *sheet = screen->actionSheet();
        const QRect panel = sheet->panelGeometry();
        // Picks a point outside the panel but still on the sheet. With a sheet 1000 high, a panel
        // ending at 500 gives y 530; one ending at 980 leaves no room below, so the point lies 30
        // above its top.
        const QPoint outside = panel.bottom() + 40 < sheet->height()
                                   ? QPoint(panel.center().x(), panel.bottom() + 30)
                                   : QPoint(panel.center().x(), panel.top() - 30);
        Pointer::click(sheet, outside);
        // The screen must also let go of the closed sheet, which may take a turn of the event
        // loop.
        QTRY_VERIFY(!screen->actionSheet());
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QVERIFY(m_library.songs("Road").isEmpty());
    }

private:
    // Shared by all tests of the class; init and cleanup give each test a fresh state.
    LibraryFixture m_library;
};

QTEST_MAIN(TestLibrary)
#include "tst_library.moc"
