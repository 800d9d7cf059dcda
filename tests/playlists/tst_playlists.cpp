/*
 * Tests the playlists screen on the fourth tab: its rows and counts, the dialog that creates a
 * playlist, edit mode, deletion and search. Every test launches the application on an empty store,
 * fills it through the application's context and then works the screen with clicks, keys and
 * swipes. What the screen shows is compared as one text per row, made by rowTexts, and what was
 * saved is read back from the store file through a second stack. Two tests make the store refuse a
 * save and check that the screen and the file keep their former state. Rows must be in the store
 * before the tab is first shown, or the tab shown again, for the screen to list or count them.
 */
#include "PlaylistTestSupport.h"
#include "Pointer.h"
#include "StoreRefusal.h"
#include "app/AppDelegate.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "playlists/PlaylistDetailViewController.h"
#include "playlists/PlaylistTableViewCell.h"
#include "playlists/PlaylistViewController.h"
#include "store/ModelDataCenter.h"
#include "store/Playlist.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include "TestMain.h"

using namespace PlaylistTestSupport;

namespace {

// The first half of the "title|message" texts that visibleAlertTexts returns; the tests add the
// message behind it.
const QString alertTitle = QStringLiteral("Tellaro Audiobooks HD");

// Keeps order and duplicates, so a comparison also checks the sequence and how often a shared name
// occurs.
QStringList names(const QList<Playlist *> &playlists)
{
    QStringList list;
    for (const Playlist *p : playlists)
        list.append(p->name());
    return list;
}

} // namespace

// The tests share no state but m_app, which init and cleanup replace around each of them, so they
// can run alone or in any order.
class TestPlaylists : public QObject
{
    Q_OBJECT

private slots:
    // Clears the home before the launch, since the application opens its store file in the folder
    // that is emptied here.
    void init()
    {
        resetHome();
        m_app = std::make_unique<LaunchedApp>();
    }

    // Destroys the application while its store file still exists; the next init removes that file.
    void cleanup() { m_app.reset(); }

    // Edit has nothing to act on in an empty list, so its button is missing both from the
    // navigation item and from the bar, while the add button is there from the start.
    void emptyStoreShowsAnEmptyListWithoutEditButton()
    {
        PlaylistViewController *screen = m_app->showPlaylistTab();
        QVERIFY(screen->isViewLoaded());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(!screen->navigationItem()->leftBarButtonItem());
        QVERIFY(!bar()->leftButton()->isVisible());
        QVERIFY(bar()->rightButton()->isVisible());
        QCOMPARE(screen->navigationItem()->rightBarButtonItem()->systemItem(),
                 BarButtonItem::SystemItem::Add);
        QCOMPARE(bar()->title(), QStringLiteral("Playlist"));
        // The banner view takes the full width of 768 and reaches from y 88 to 178, larger than
        // the 320 by 50 advertisement it asks for.
        QCOMPARE(screen->bannerView()->geometry(), QRect(0, 88, 768, 90));
        QCOMPARE(screen->bannerView()->adSize(), QSize(320, 50));
        // Exactly one request: loading and showing the tab must not each send one.
        QCOMPARE(screen->bannerView()->requestCount(), 1);
    }

    // Rows come in store order; counts are Song rows under the name, so two playlists of one name share
    // them, and a book's play-all list is never a row.
    void rowsShowNameDescriptionAndCountedTracks()
    {
        ManagedObjectContext *context = m_app->context();
        // Two playlists share the name "Road trip" and differ in their description, which tells
        // their rows apart below.
        QVERIFY(addPlaylist(context, QStringLiteral("Road trip"), QStringLiteral("for the car")));
        QVERIFY(addPlaylist(context, QStringLiteral("Quiet"), QStringLiteral("evenings")));
        QVERIFY(addPlaylist(context, QStringLiteral("Road trip"), QStringLiteral("second of the name")));
        QVERIFY(
            addSong(context, QStringLiteral("Road trip"), QStringLiteral("One"), QStringLiteral("/a/1.mp3")));
        QVERIFY(
            addSong(context, QStringLiteral("Road trip"), QStringLiteral("Two"), QStringLiteral("/a/2.mp3")));
        // This song belongs to a name that has no playlist, so it must add neither a row nor a
        // count: three rows are expected, not four.
        QVERIFY(addSong(context, QStringLiteral("audiobook0"), QStringLiteral("One"),
                        QStringLiteral("/a/1.mp3")));

        PlaylistViewController *screen = m_app->showPlaylistTab();
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 3);
        // Both "Road trip" rows show 2, as the two songs are counted by name and not divided
        // between the playlists.
        const QStringList expected{"Road trip|for the car|Tracks: 2", "Quiet|evenings|Tracks: 0",
                                   "Road trip|second of the name|Tracks: 2"};
        QCOMPARE(rowTexts(screen), expected);
        QCOMPARE(cell(screen, 0)->selectionStyle(), TableViewCell::SelectionStyle::Gray);
        QVERIFY(screen->navigationItem()->leftBarButtonItem());
        QCOMPARE(screen->navigationItem()->leftBarButtonItem()->systemItem(),
                 BarButtonItem::SystemItem::Edit);
        // The bar lays both buttons out at its ends on the tab's first showing.
        QVERIFY(bar()->leftButton()->width() >= bar()->leftButton()->fontMetrics().horizontalAdvance("Edit"));
        // QRect::right() is the last column inside the rectangle, x + width - 1, so a value of
        // width - 6 leaves five free pixels at the bar's end.
        QCOMPARE(bar()->rightButton()->geometry().right(), bar()->width() - 6);

        // Songs added elsewhere are counted when the screen shows again.
        QVERIFY(
            addSong(context, QStringLiteral("Quiet"), QStringLiteral("Three"), QStringLiteral("/a/3.mp3")));
        // Leaving for the first tab and coming back makes the screen appear again. "Quiet", in row
        // 1, then goes from 0 tracks to 1.
        m_app->delegate()->tabBarController()->setSelectedIndex(0);
        m_app->delegate()->tabBarController()->setSelectedIndex(3);
        QCOMPARE(cell(screen, 1)->numberSongInPlaylist()->text(), QStringLiteral("Tracks: 1"));
    }

    // Checks the look of the dialog: its texts, the place and size of the two fields, the keyboard
    // focus and that nothing covers anything else.
    void theCreateDialog()
    {
        PlaylistViewController *screen = m_app->showPlaylistTab();
        Pointer::click(bar()->rightButton());
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        AlertView *dialog = AlertView::visibleAlerts().first();
        QCOMPARE(dialog->title(), alertTitle);
        // The empty lines after the text make the dialog tall enough for the two fields, which lie
        // on top of them.
        QCOMPARE(dialog->message(), QStringLiteral("Create new playlist\n\n\n\n\n"));
        QCOMPARE(dialog->numberOfButtons(), 2);
        QCOMPARE(dialog->buttonTitleAtIndex(0), QStringLiteral("Cancel"));
        QCOMPARE(dialog->buttonTitleAtIndex(1), QStringLiteral("Create"));

        QLineEdit *name = screen->txtNamePlaylist();
        QLineEdit *description = screen->txtDesPlaylist();
        QVERIFY(name && description);
        // Makes sure the field really sits in the dialog, since the screen, and not the dialog,
        // hands it out.
        QVERIFY(dialog->isAncestorOf(name));
        QCOMPARE(name->size(), QSize(263, 37));
        QCOMPARE(name->x(), 10);
        QVERIFY(name->y() >= 80);
        // The second field lies 40 pixels lower; with a height of 37 that leaves a gap of 3 pixels
        // between them.
        QCOMPARE(description->geometry(), name->geometry().translated(0, 40));
        QCOMPARE(name->placeholderText(), QStringLiteral("Please enter name playlist"));
        QCOMPARE(description->placeholderText(), QStringLiteral("Please enter description playlist"));
        QVERIFY(name->text().isEmpty());
        QVERIFY(!name->hasFrame());
        QCOMPARE(name->textMargins().left(), 5);
        QCOMPARE(name->font().family(), QStringLiteral("Helvetica"));
        QCOMPARE(name->font().pixelSize(), 14);
        QTest::keyClicks(name, QStringLiteral("A name long enough to be wider than the field"));
        // A text wider than the field makes the font smaller, and clearing the field must bring
        // back the full 14 pixels.
        QVERIFY(name->font().pixelSize() < 14);
        name->clear();
        QCOMPARE(name->font().pixelSize(), 14);
        // The keyboard starts in the name field.
        QTRY_COMPARE(QApplication::focusWidget(), name);
        // Both fields lie between the message's first line and the buttons.
        auto onDialog = [dialog](QWidget *w) { return QRect(w->mapTo(dialog, QPoint(0, 0)), w->size()); };
        // The label is found by its object name, so renaming it in the alert breaks this test.
        auto *message = dialog->findChild<QLabel *>(QStringLiteral("alertMessage"));
        QVERIFY(message);
        // One font height below the label's top is where the first line ends. The label's full
        // height would be of no use here, as its empty lines run on beneath the fields.
        const int firstLineBottom = onDialog(message).top() + message->fontMetrics().height();
        QVERIFY2(onDialog(name).top() > firstLineBottom, "the name field covers the message");
        QVERIFY2(onDialog(description).bottom() < onDialog(dialog->buttonAtIndex(0)).top(),
                 "the description field covers the buttons");
    }

    // The button column is an index in the dialog, 0 for "Cancel" and 1 for "Create". An empty
    // message means that no alert may follow.
    void creatingAPlaylist_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("message");
        QTest::addRow("both filled") << "Road trip"
                                     << "for the car" << 1 << QString();
        QTest::addRow("name empty") << ""
                                    << "for the car" << 1 << "Please enter all required infomation";
        QTest::addRow("description empty") << "Road trip"
                                           << "" << 1 << "Please enter all required infomation";
        QTest::addRow("cancel") << "Road trip"
                                << "for the car" << 0 << QString();
    }

    // Goes through the dialog with the keyboard as far as the description, then clicks the button
    // of the data row and compares alerts, store file and screen with what that row allows.
    void creatingAPlaylist()
    {
        QFETCH(QString, name);
        QFETCH(QString, description);
        QFETCH(int, button);
        QFETCH(QString, message);
        PlaylistViewController *screen = m_app->showPlaylistTab();
        Pointer::click(bar()->rightButton());
        // Focus arrives through the event loop, so the test waits for it; keys sent earlier could
        // go to another widget.
        QTRY_COMPARE(QApplication::focusWidget(), screen->txtNamePlaylist());
        QTest::keyClicks(QApplication::focusWidget(), name);
        // Return moves to the description even when the name is empty, so the "name empty" row
        // takes the same way as the others.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_COMPARE(QApplication::focusWidget(), screen->txtDesPlaylist());
        QTest::keyClicks(QApplication::focusWidget(), description);
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(button));
        // The closing dialog does not hand the keyboard to the search field.
        QVERIFY(!screen->searchBar()->isEditing());
        QVERIFY(!screen->isSearchOn());

        // Both conditions are needed. "cancel" has no message but button 0, and the two rows with
        // an empty field have button 1 but a message; "both filled" alone gives true.
        const bool created = button == 1 && message.isEmpty();
        // The create dialog must be gone in all cases, so the list holds the complaint or nothing.
        QCOMPARE(visibleAlertTexts(),
                 message.isEmpty() ? QStringList() : QStringList{alertTitle + "|" + message});
        // Read from the file through a second stack, so a playlist that exists just in the
        // application's memory would not pass.
        QCOMPARE(playlistNamesOnDisk(m_app->storePath()), created ? QStringList{name} : QStringList());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), created ? 1 : 0);
        // The pointer is turned into a bool because QCOMPARE wants the same type on both sides.
        QCOMPARE(bool(screen->navigationItem()->leftBarButtonItem()), created);
        if (created) {
            QCOMPARE(rowTexts(screen), QStringList{name + "|" + description + "|Tracks: 0"});
            // A new playlist is stored with the text "0" as its number.
            QCOMPARE(ModelDataCenter().fetDataFromPlayList(m_app->context()).first()->number(),
                     QStringLiteral("0"));
        }
    }

    // Return in the name field moves on to the description and submits nothing; Return there presses
    // "Create".
    void returnWalksTheCreateDialog()
    {
        PlaylistViewController *screen = m_app->showPlaylistTab();
        Pointer::click(bar()->rightButton());
        // Unlike first(), value(0) gives null on an empty list, so a dialog that did not open
        // fails the next check and does not crash the test.
        AlertView *dialog = AlertView::visibleAlerts().value(0);
        QVERIFY(dialog);
        QTRY_COMPARE(QApplication::focusWidget(), screen->txtNamePlaylist());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Road trip"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The very same dialog is still the only alert, which shows that Return neither closed it
        // nor raised a complaint about the empty description.
        QCOMPARE(AlertView::visibleAlerts(), QList<AlertView *>{dialog});
        QTRY_COMPARE(QApplication::focusWidget(), screen->txtDesPlaylist());
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("for the car"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // Return in the second field has closed the dialog without an alert, as a click on
        // "Create" does.
        QCOMPARE(visibleAlertTexts(), QStringList());
        QCOMPARE(playlistNamesOnDisk(m_app->storePath()), QStringList{QStringLiteral("Road trip")});
        QCOMPARE(rowTexts(screen), QStringList{QStringLiteral("Road trip|for the car|Tracks: 0")});
    }

    // Gives the screen a store stack of its own and locks the file from another connection, so
    // that saving the new playlist fails.
    void aStoreThatRefusesTheSaveSaysSo()
    {
        // A timeout of 0 makes the save fail at once; with the default it could wait up to 5000 ms
        // for the lock.
        LibraryStore own(m_app->storePath(), 0);
        QVERIFY(own.isOpen());
        auto *screen =
            qobject_cast<PlaylistViewController *>(m_app->playlistTab()->viewControllers().first());
        // The context must be exchanged before the view loads, so that the screen works on this
        // stack from its first fetch. Fetching the controller from the tab must therefore not load
        // the view.
        QVERIFY(screen && !screen->isViewLoaded());
        screen->setManagedObjectContext(own.context());
        m_app->showPlaylistTab();
        // Showing the tab must not put the application's own context back.
        QCOMPARE(screen->managedObjectContext(), own.context());

        // Taken after the screen has loaded and before anything is saved. Being declared after the
        // stack, it is also destroyed before it.
        WriteLock lock(m_app->storePath());
        QVERIFY(lock.isLocked());
        Pointer::click(bar()->rightButton());
        QTest::keyClicks(screen->txtNamePlaylist(), QStringLiteral("Road trip"));
        QTest::keyClicks(screen->txtDesPlaylist(), QStringLiteral("for the car"));
        // Announced before the key press, because the warning is written while Return is being
        // handled.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error saving Playlist")));
        QTest::keyClick(screen->txtDesPlaylist(), Qt::Key_Return);
        QCOMPARE(visibleAlertTexts(), QStringList{alertTitle + "|Cannot create playlist"});
        // The playlist that could not be saved must not stay behind as a row, nor bring in the
        // edit button.
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(!screen->navigationItem()->leftBarButtonItem());
    }

    // Follows the left button from "Edit" to "Cancel" and back, then checks the add button while
    // edit mode is on.
    void editButtonSwitchesEditMode()
    {
        QVERIFY(addPlaylist(m_app->context(), QStringLiteral("Road trip"), QStringLiteral("car")));
        PlaylistViewController *screen = m_app->showPlaylistTab();
        QCOMPARE(bar()->leftButton()->text(), QStringLiteral("Edit"));

        Pointer::click(bar()->leftButton());
        QVERIFY(screen->tableview()->isEditing());
        // Fetched after the click, because the item in the navigation bar can change with the
        // mode; the check after the second click asks for it again for the same reason.
        BarButtonItem *left = screen->navigationItem()->leftBarButtonItem();
        QCOMPARE(left->title(), QStringLiteral("Cancel"));
        QCOMPARE(left->style(), BarButtonItem::Style::Done);

        Pointer::click(bar()->leftButton());
        QVERIFY(!screen->tableview()->isEditing());
        QCOMPARE(screen->navigationItem()->leftBarButtonItem()->systemItem(),
                 BarButtonItem::SystemItem::Edit);

        // The add button leaves edit mode before it opens the dialog.
        Pointer::click(bar()->leftButton());
        Pointer::click(bar()->rightButton());
        QVERIFY(!screen->tableview()->isEditing());
        // The left button must be back to "Edit" already while the dialog is open, so the bar and
        // the table agree.
        QCOMPARE(screen->navigationItem()->leftBarButtonItem()->systemItem(),
                 BarButtonItem::SystemItem::Edit);
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
    }

    // Deleting keeps the songs: a playlist made again under the name counts them at once. The last deletion
    // takes the edit button away.
    void deletingInEditModeKeepsTheSongs()
    {
        // Two songs are stored under "Road trip" and none under "Quiet", so the count of 2 at the
        // end can only come from the rows that outlived their playlist.
        ManagedObjectContext *context = m_app->context();
        QVERIFY(addPlaylist(context, QStringLiteral("Road trip"), QStringLiteral("car")));
        QVERIFY(addPlaylist(context, QStringLiteral("Quiet"), QStringLiteral("evenings")));
        QVERIFY(
            addSong(context, QStringLiteral("Road trip"), QStringLiteral("One"), QStringLiteral("/a/1.mp3")));
        QVERIFY(
            addSong(context, QStringLiteral("Road trip"), QStringLiteral("Two"), QStringLiteral("/a/2.mp3")));
        PlaylistViewController *screen = m_app->showPlaylistTab();
        Pointer::click(bar()->leftButton());

        // Row 0 is "Road trip" now; after this deletion "Quiet" moves up, which is why the next
        // call uses row 0 as well.
        deleteInEditMode(screen, 0);
        QCOMPARE(playlistNamesOnDisk(m_app->storePath()), QStringList{"Quiet"});
        // Both songs are still on disk although their playlist is gone.
        QCOMPARE(songRowsOnDisk(m_app->storePath()).size(), 2);
        QCOMPARE(rowTexts(screen), QStringList{"Quiet|evenings|Tracks: 0"});
        // One deletion does not end edit mode as long as a playlist is left.
        QVERIFY(screen->tableview()->isEditing());
        QCOMPARE(screen->navigationItem()->leftBarButtonItem()->title(), QStringLiteral("Cancel"));

        deleteInEditMode(screen, 0);
        QCOMPARE(playlistNamesOnDisk(m_app->storePath()), QStringList());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 0);
        QVERIFY(!screen->navigationItem()->leftBarButtonItem());
        QVERIFY(!bar()->leftButton()->isVisible());

        Pointer::click(bar()->rightButton());
        QTest::keyClicks(screen->txtNamePlaylist(), QStringLiteral("Road trip"));
        QTest::keyClicks(screen->txtDesPlaylist(), QStringLiteral("again"));
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(1));
        // The new playlist shows 2 tracks right after it was made, without a song having been
        // added to it.
        QCOMPARE(rowTexts(screen), QStringList{"Road trip|again|Tracks: 2"});
    }

    // After a refused deletion the row, the file and edit mode must all be as they were before it,
    // with one alert to say so.
    void aDeletionTheStoreRefusesKeepsThePlaylist()
    {
        QVERIFY(addPlaylist(m_app->context(), QStringLiteral("Road trip"), QStringLiteral("car")));
        QVERIFY(addPlaylist(m_app->context(), QStringLiteral("Quiet"), QStringLiteral("evenings")));
        PlaylistViewController *screen = m_app->showPlaylistTab();
        Pointer::click(bar()->leftButton());
        QVERIFY(screen->tableview()->isEditing());
        {
            // Limited to this block, so that the store file can be read normally for the checks
            // after it.
            StoreRefusal refusal(m_app->storePath());
            QVERIFY(refusal.isActive());
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(QStringLiteral("^Error deleting Playlist")));
            deleteInEditMode(screen, 0);
        }
        QCOMPARE(visibleAlertTexts(), QStringList{alertTitle + "|Cannot save the library"});
        // Both rows are back in their old order, so the failed deletion has not moved the playlist
        // to the end.
        QCOMPARE(rowTexts(screen), (QStringList{"Road trip|car|Tracks: 0", "Quiet|evenings|Tracks: 0"}));
        QCOMPARE(playlistNamesOnDisk(m_app->storePath()), (QStringList{"Road trip", "Quiet"}));
        QCOMPARE(screen->navigationItem()->leftBarButtonItem()->title(), QStringLiteral("Cancel"));
    }

    // The expected names are in store order: "OAD" is found in "Road trip" and in "Broad strokes",
    // which the test adds first and last.
    void searchMatchesAnyCaseAnywhere_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found");
        QTest::addRow("capitals inside names") << "OAD" << QStringList{"Road trip", "Broad strokes"};
        QTest::addRow("lower case at the start") << "qui" << QStringList{"Quiet"};
        QTest::addRow("a whole name") << "quiet" << QStringList{"Quiet"};
    }

    // Types the text, compares the result with the table and then opens the last row found, to
    // show that a tap is looked up in the result and not in the full list.
    void searchMatchesAnyCaseAnywhere()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        for (const char *name : {"Road trip", "Quiet", "Broad strokes"})
            QVERIFY(addPlaylist(m_app->context(), QString::fromLatin1(name), QStringLiteral("d")));
        PlaylistViewController *screen = m_app->showPlaylistTab();
        type(screen, text);
        QVERIFY(screen->isSearchOn());
        QCOMPARE(names(screen->searchResult()), found);
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), found.size());
        QCOMPARE(cell(screen, 0)->namePlaylist()->text(), found.first());

        // A tap opens the playlist of the search row.
        tapRow(screen->tableview(), found.size() - 1);
        // For "OAD" the tapped row is 1, which is "Broad strokes" in the result but "Quiet" in the
        // full list; for "qui" it is 0, which would be "Road trip" there. A wrong lookup therefore
        // shows in the key handed over.
        QCOMPARE(m_app->delegate()->keyPlaylistPass(), found.last());
        auto *detail =
            qobject_cast<PlaylistDetailViewController *>(m_app->playlistTab()->topViewController());
        QVERIFY(detail);
        QCOMPARE(detail->title(), found.last());
    }

    // The message stands in the second of two rows that belong to no playlist, so taps, edit mode
    // and swipes have to be refused for them.
    void searchWithoutMatchShowsTwoPlaceholderRows()
    {
        QVERIFY(addPlaylist(m_app->context(), QStringLiteral("Road trip"), QStringLiteral("car")));
        PlaylistViewController *screen = m_app->showPlaylistTab();
        type(screen, QStringLiteral("zzz"));
        // The number is fixed at two although the store holds one playlist and the search finds
        // none.
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 2);
        for (int row : {0, 1}) {
            PlaylistTableViewCell *c = cell(screen, row);
            for (QLabel *part :
                 {c->namePlaylist(), c->descriptionPlaylist(), c->numberSongInPlaylist(), c->avatar()})
                QVERIFY(!part->isVisible());
            // Row 0 stays blank, and row 1 alone shows the text.
            QCOMPARE(c->noResultsLabel()->isVisible(), row == 1);
        }
        QLabel *noResults = cell(screen, 1)->noResultsLabel();
        QCOMPARE(noResults->text(), QStringLiteral("No Results"));
        QCOMPARE(noResults->geometry(), QRect(0, 0, 280, 37));
        QVERIFY(noResults->font().bold());

        // The placeholders stand for no playlist: a tap opens nothing, and they cannot be deleted.
        tapRow(screen->tableview(), 1);
        // A single controller on the stack means that the playlists screen is still the only one.
        QCOMPARE(m_app->playlistTab()->viewControllers().size(), 1);
        Pointer::click(bar()->leftButton());
        // Asks the screen directly about the first placeholder, while the swipe below tries the
        // second one as a user would.
        QVERIFY(!screen->tableViewCanEditRowAtIndexPath(screen->tableview(), {0, 0}));
        swipeRow(screen->tableview(), 1);
        QVERIFY(!swipeDeleteButton(screen->tableview()));
        // The real playlist, hidden by the search, has not been deleted in place of a placeholder.
        QCOMPARE(playlistNamesOnDisk(m_app->storePath()), QStringList{"Road trip"});
    }

    // Emptying the text ends the search but not the editing: all rows are back, yet the table
    // stays still until Cancel is pressed.
    void clearingTheTextStopsScrollingUntilCancel()
    {
        for (const char *name : {"Road trip", "Quiet"})
            QVERIFY(addPlaylist(m_app->context(), QString::fromLatin1(name), QStringLiteral("d")));
        PlaylistViewController *screen = m_app->showPlaylistTab();
        type(screen, QStringLiteral("ro"));
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 1);
        // Two letters were typed, so two Backspace presses empty the field; the search ends
        // through typing and not through a button.
        QTest::keyClick(screen->searchBar()->textField(), Qt::Key_Backspace);
        QTest::keyClick(screen->searchBar()->textField(), Qt::Key_Backspace);
        QVERIFY(!screen->isSearchOn());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 2);
        QVERIFY(!screen->tableview()->isScrollEnabled());

        // Cancel turns scrolling on again, hides itself and leaves the full list of two playlists.
        Pointer::click(screen->searchBar()->cancelButton());
        QVERIFY(screen->tableview()->isScrollEnabled());
        QVERIFY(!screen->searchBar()->showsCancelButton());
        QVERIFY(screen->searchBar()->text().isEmpty());
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 2);
    }

    // A swipe during a search deletes the playlist of that search row, and only that one of a shared name.
    void swipeDeletesTheSearchRowsPlaylist()
    {
        // The descriptions are the one thing that tells the two "Road trip" playlists apart once
        // one of them is deleted.
        for (const char *des : {"first", "second"})
            QVERIFY(addPlaylist(m_app->context(), QStringLiteral("Road trip"), QString::fromLatin1(des)));
        QVERIFY(addPlaylist(m_app->context(), QStringLiteral("Quiet"), QStringLiteral("third")));
        PlaylistViewController *screen = m_app->showPlaylistTab();
        type(screen, QStringLiteral("road"));
        QCOMPARE(screen->tableview()->numberOfRowsInSection(0), 2);

        // Row 1 of the result is the playlist described as "second".
        swipeRow(screen->tableview(), 1);
        QPushButton *button = swipeDeleteButton(screen->tableview());
        QVERIFY(button);
        // The swipe must not count as a tap as well, which would have opened the playlist.
        QCOMPARE(m_app->playlistTab()->viewControllers().size(), 1);
        Pointer::click(button);

        // The names alone cannot show which "Road trip" has gone; the row text with "first" below
        // does.
        QCOMPARE(names(screen->listPlaylist()), (QStringList{"Road trip", "Quiet"}));
        QCOMPARE(screen->searchResult().size(), 1);
        QCOMPARE(rowTexts(screen), QStringList{"Road trip|first|Tracks: 0"});
        QCOMPARE(playlistNamesOnDisk(m_app->storePath()), (QStringList{"Road trip", "Quiet"}));

        // A press beside a showing Delete button only takes it away.
        swipeRow(screen->tableview(), 0);
        QVERIFY(swipeDeleteButton(screen->tableview()));
        tapRow(screen->tableview(), 0);
        QVERIFY(!swipeDeleteButton(screen->tableview()));
        // The tap was used up by the Delete button: no playlist was opened and none deleted.
        QCOMPARE(m_app->playlistTab()->viewControllers().size(), 1);
        QCOMPARE(screen->listPlaylist().size(), 2);
    }

private:
    // Looked up at each call, because a pointer kept from an earlier test would belong to an
    // application that is gone.
    NavigationBar *bar() const { return m_app->playlistTab()->navigationBar(); }

    // Scrolls first, so that the row is in view when its cell is asked for. The cast is unchecked
    // and relies on this table having cells of one class.
    static PlaylistTableViewCell *cell(PlaylistViewController *screen, int row)
    {
        TableView *table = screen->tableview();
        table->scrollToRowAtIndexPath({0, row});
        return static_cast<PlaylistTableViewCell *>(table->cellForRowAtIndexPath({0, row}));
    }

    // Joins name, description and count with bars, as in "Quiet|evenings|Tracks: 0". Since cell
    // scrolls to each row in turn, the table is left at its last row.
    static QStringList rowTexts(PlaylistViewController *screen)
    {
        QStringList rows;
        for (int row = 0; row < screen->tableview()->numberOfRowsInSection(0); ++row) {
            PlaylistTableViewCell *c = cell(screen, row);
            rows.append(c->namePlaylist()->text() + "|" + c->descriptionPlaylist()->text() + "|" +
                        c->numberSongInPlaylist()->text());
        }
        return rows;
    }

    // Starts editing by focus and waits for the Cancel button before it types, so the keys reach a
    // search bar that is ready. The text is added to what the field holds. A failed wait leaves
    // this helper alone, while the failure stays recorded for the test.
    static void type(PlaylistViewController *screen, const QString &text)
    {
        screen->searchBar()->textField()->setFocus();
        QTRY_VERIFY(screen->searchBar()->showsCancelButton());
        QTest::keyClicks(screen->searchBar()->textField(), text);
    }

    // Deletes as a user does in edit mode, with one click on the row's control and one on the
    // button that then appears. The table has to be in edit mode already.
    static void deleteInEditMode(PlaylistViewController *screen, int row)
    {
        TableView *table = screen->tableview();
        TableViewCell *c = cell(screen, row);
        const QPoint control = c->deleteControlRect().center();
        // The rectangles are in the cell's coordinates while the click goes to the viewport, so
        // each point is mapped from one to the other.
        Pointer::click(table->viewport(), c->mapTo(table->viewport(), control));
        // Without this check a missed first click would make the second one land on a row that has
        // no button yet.
        QVERIFY(c->isShowingDeleteConfirmation());
        const QPoint button = c->deleteButtonRect().center();
        Pointer::click(table->viewport(), c->mapTo(table->viewport(), button));
    }

    // Holds the application of the running test; empty before init and after cleanup.
    std::unique_ptr<LaunchedApp> m_app;
};

QTEST_MAIN(TestPlaylists)
#include "tst_playlists.moc"
