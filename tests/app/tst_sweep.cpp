// Every screen of the player, upright and on its side, with real lists: each visible, enabled control takes a
// press at its centre (nothing lies over it), and every text shows as written, markup characters included.
#include "CatalogueFixture.h"
#include "LibraryFixture.h"
#include "Pointer.h"
#include "SampleContent.h"
#include "app/Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/OnlineAudioBookDetailViewController.h"
#include "catalogue/OnlineDetailTableViewCell.h"
#include "catalogue/OnlineTableViewCell.h"
#include "library/LibraryDetailViewController.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "playlists/PlaylistDetailViewController.h"
#include "playlists/PlaylistViewController.h"
#include "store/ModelDataCenter.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include "TestMain.h"
#include <QTextDocument>

namespace {

// Catalogue and user texts with markup characters in them.
const QString bookTitle = QStringLiteral("<b>Ledger</b> &amp; Co");
// The entities count as much as the tags: drawn as rich text this would read First <entry> in
// italics, so a label passes only if it shows the string character for character.
const QString trackTitle = QStringLiteral("<i>First</i> &lt;entry&gt;");
// This one string serves as the playlist's name both when the playlist is added and when songs are
// put into it.
const QString playlistName = QStringLiteral("<u>Evenings</u> &amp; more");

} // namespace

// One long walk through a single launched application: each step starts on the screen where the
// step before it stopped, so the order of the steps matters. At each stop sweep() turns the window
// and repeats problems() until the screen has settled. A check that fails inside a helper ends
// that helper only; the test is marked as failed, but its body goes on to the next step.
class TestSweep : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Started once for the class, because the catalogue used below is built from the running
        // server.
        m_server = TestSupport::startSampleServer();
        QVERIFY(m_server);
    }

    // A fresh fixture before the test and a torn-down one after it; Qt Test calls cleanup() after
    // a failed test too.
    void init() { m_library.reset(); }
    void cleanup() { m_library.tearDown(); }

    void everyScreenTakesEveryPress()
    {
        QVariantMap catalogue = TestSupport::sampleCatalogueFor(*m_server);
        QVariantMap book = catalogue.value(QStringLiteral("audiobook0")).toMap();
        book.insert(QStringLiteral("name"), bookTitle);
        QVariantMap tracks = book.value(QStringLiteral("elements")).toMap();
        // QVariantMap values come out as copies, so a changed name has to be put back level by
        // level from the inside out: the song into the tracks, the tracks into the book, the book
        // into the catalogue. Leave out one insert and the screens would show the plain sample
        // titles.
        QVariantMap first = tracks.value(QStringLiteral("song0")).toMap();
        first.insert(QStringLiteral("name"), trackTitle);
        tracks.insert(QStringLiteral("song0"), first);
        book.insert(QStringLiteral("elements"), tracks);
        catalogue.insert(QStringLiteral("audiobook0"), book);
        m_library.useCatalogue(catalogue);

        // A library with a book and a file, and a playlist with songs.
        m_library.recordBook(0);
        m_library.recordFile(0, 0);
        m_library.addPlaylist(playlistName);
        // Tracks 0 and 1 of book 0, so the playlist detail has two rows to sweep.
        for (int i = 0; i < 2; ++i) {
            const SongInfo track = m_library.track(0, i);
            QVERIFY(ModelDataCenter().insertSongToPlaylist(
                m_library.context(), playlistName, track.value("name").toString(), m_library.trackPath(0, i),
                track.value("time").toString(), book.value("author").toString(), QString()));
        }
        // Launched only now, with the library, the playlist and the catalogue already filled, so
        // the screens have real rows from the start.
        m_library.launch();
        AppDelegate *delegate = m_library.delegate();
        TabBarController *tabs = delegate->tabBarController();
        // Each tab holds a navigation controller whose first entry is the tab's own screen. The
        // walk uses index 0 for the catalogue, 1 for the library, 2 for the downloads, 3 for the
        // playlists and 4 for the settings.
        auto navAt = [tabs](int index) {
            return qobject_cast<NavigationController *>(tabs->viewControllers().at(index));
        };

        // Catalogue, its book detail, the read-more text and both stream players.
        tabs->setSelectedIndex(0);
        auto *catalogueScreen = qobject_cast<AudiobookViewController *>(navAt(0)->viewControllers().first());
        QVERIFY(catalogueScreen);
        sweep(QStringLiteral("catalogue"));
        auto *row = catalogueCell(catalogueScreen, 0);
        // Book 0 was recorded in the library above, so this press brings up a question instead of
        // queuing the book.
        Pointer::click(row->downloadAll());
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        sweep(QStringLiteral("already-exists question on the catalogue"));
        // Button 0 declines, so book 0 stays out of the queue.
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(0));
        Pointer::click(catalogueCell(catalogueScreen, 1)->downloadAll());
        Pointer::click(catalogueCell(catalogueScreen, 2)->downloadAll());
        // Three rows were pressed but two books are queued: rows 1 and 2 went straight in, while
        // row 0 was declined in the question.
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 2);

        Pointer::click(catalogueCell(catalogueScreen, 0)->playAll());
        QTRY_VERIFY(catalogueScreen->modalViewController());
        sweep(QStringLiteral("streaming book player"));
        // The same player is swept twice, because its lyrics side puts other widgets on top and so
        // changes which controls a press can reach.
        flipToLyrics(catalogueScreen->modalViewController());
        sweep(QStringLiteral("streaming book player, lyrics side"));
        // Dismissed without animation, so the player is not still sliding over the catalogue when
        // the next press is made.
        catalogueScreen->dismissModalViewControllerAnimated(false);

        Pointer::click(catalogueScreen->searchBar()->textField());
        QTest::keyClicks(catalogueScreen->searchBar()->textField(), QStringLiteral("no such title"));
        // A search without a hit does not leave the table empty: it has two placeholder rows in
        // place of books.
        QCOMPARE(catalogueScreen->tableview()->numberOfRowsInSection(0), 2);
        sweep(QStringLiteral("catalogue search without results"));
        // Cancelling also empties the field, and row 0 is a book again for the press on its title
        // below.
        Pointer::click(catalogueScreen->searchBar()->cancelButton());
        QCOMPARE(catalogueScreen->searchBar()->text(), QString());

        Pointer::click(catalogueCell(catalogueScreen, 0)->titleAudio());
        auto *detail = qobject_cast<OnlineAudioBookDetailViewController *>(topOf(navAt(0)));
        QVERIFY(detail);
        sweep(QStringLiteral("book detail"));
        // The detail page asks the same question for a book in the library, through its own
        // button.
        Pointer::click(detail->btnDownlaodAll());
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        sweep(QStringLiteral("already-exists question on the book detail"));
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(0));
        Pointer::click(detail->readmoreButton());
        QTRY_VERIFY(detail->modalViewController());
        sweep(QStringLiteral("read more"));
        detail->dismissModalViewControllerAnimated(false);
        auto *trackRow =
            static_cast<OnlineDetailTableViewCell *>(detail->tableview()->cellForRowAtIndexPath({0, 0}));
        // The static_cast above does not test the type of the cell, so this catches just the case
        // of no cell at all.
        QVERIFY(trackRow);
        Pointer::click(trackRow->playFile());
        QTRY_VERIFY(detail->modalViewController());
        sweep(QStringLiteral("single-track stream player"));
        detail->dismissModalViewControllerAnimated(false);
        // Back to the catalogue's own screen before the walk leaves this tab.
        navAt(0)->popViewControllerAnimated(false);

        // The library, its book detail and both local players.
        tabs->setSelectedIndex(1);
        auto *library = qobject_cast<LibraryViewController *>(navAt(1)->viewControllers().first());
        QVERIFY(library);
        sweep(QStringLiteral("library books"));
        {
            // A swiped row: its Delete button covers none of the row's controls.
            TableView *table = library->tableview();
            // The table gives row rectangles in content coordinates, while mouse events need
            // viewport coordinates. With the list scrolled by 300, a row at 500 is pressed at 200.
            const QRect r = table->rectForRowAtIndexPath({0, 0}).translated(0, -table->contentOffset());
            // The swipe is a press 60 pixels from the row's right edge and a release 200 pixels
            // from it, at the same height: 140 pixels to the left, with no move event between
            // them.
            QTest::mousePress(table->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 60, r.center().y()));
            QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, QPoint(r.right() - 200, r.center().y()));
            QVERIFY(table->viewport()->findChild<QPushButton *>(QStringLiteral("swipeDeleteButton"))->isVisible());
            // Upright only: turning redraws the rows, which takes the button away.
            sweep(QStringLiteral("library with a swiped row"), false);
            // A press below the rows takes it away.
            Pointer::click(table->viewport(), QPoint(r.left() + 40, r.bottom() + 60));
            // The button is looked up again and asked whether it is visible: after the press it is
            // hidden but still a child of the viewport.
            QVERIFY(!table->viewport()->findChild<QPushButton *>(QStringLiteral("swipeDeleteButton"))->isVisible());
        }
        Pointer::click(LibraryFixture::cell(library, 0)->playFile());
        QTRY_VERIFY(library->modalViewController());
        sweep(QStringLiteral("playlist player of a library book"));
        flipToLyrics(library->modalViewController());
        sweep(QStringLiteral("playlist player, lyrics side"));
        library->dismissModalViewControllerAnimated(false);
        // The left button of the bar switches edit mode on here and off again after the sweep, so
        // the presses that follow meet the rows in their normal state.
        Pointer::click(navAt(1)->navigationBar()->leftButton());
        sweep(QStringLiteral("library in edit mode"));
        Pointer::click(navAt(1)->navigationBar()->leftButton());
        Pointer::click(LibraryFixture::cell(library, 0)->addToPlaylist());
        QCOMPARE(ActionSheet::visibleActionSheets().size(), 1);
        sweep(QStringLiteral("playlist chooser"));
        // No button has the index -1, so the chooser closes without a playlist being picked.
        ActionSheet::visibleActionSheets().first()->dismissWithClickedButtonIndex(-1, false);
        Pointer::click(LibraryFixture::cell(library, 0)->titleAudio());
        // topOf() waits for the push to finish, so the sweep that follows does not start on a
        // moving page.
        QVERIFY(qobject_cast<LibraryDetailViewController *>(topOf(navAt(1))));
        sweep(QStringLiteral("library book detail"));
        navAt(1)->popViewControllerAnimated(false);
        // Segment 1 swaps the books for the single files in the same table; row 0 is from here on
        // the file recorded at the start.
        Pointer::click(library->segmentControl()->buttonForSegmentAtIndex(1));
        QCOMPARE(library->segmentControl()->selectedSegmentIndex(), 1);
        sweep(QStringLiteral("library files"));
        Pointer::click(LibraryFixture::cell(library, 0)->playFile());
        QTRY_VERIFY(library->modalViewController());
        sweep(QStringLiteral("library file player"));
        library->dismissModalViewControllerAnimated(false);

        // The playlists and a playlist's songs.
        tabs->setSelectedIndex(3);
        auto *playlists = qobject_cast<PlaylistViewController *>(navAt(3)->viewControllers().first());
        QVERIFY(playlists);
        sweep(QStringLiteral("playlists"));
        Pointer::click(navAt(3)->navigationBar()->rightButton());
        QCOMPARE(AlertView::visibleAlerts().size(), 1);
        sweep(QStringLiteral("create-playlist dialog"));
        Pointer::click(AlertView::visibleAlerts().first()->buttonAtIndex(0));
        // The dialog has to be gone before the row is tapped, because the tap would otherwise land
        // on the layer above the list.
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        // The row itself is tapped here, not a control in it, to open the playlist.
        tapRow(playlists->tableview(), 0);
        QVERIFY(qobject_cast<PlaylistDetailViewController *>(topOf(navAt(3))));
        sweep(QStringLiteral("playlist detail"));
        navAt(3)->popViewControllerAnimated(false);

        // Settings and what they open.
        tabs->setSelectedIndex(4);
        sweep(QStringLiteral("settings"));
        auto *settingsNav = navAt(4);
        // The table is found by its type among the children of the settings view. If there were
        // none, the null pointer would fail the check at the top of tapRow().
        tapRow(qobject_cast<TableView *>(
                   settingsNav->viewControllers().first()->view()->findChild<TableView *>()),
               2);
        // The class of the opened page is left open: it is enough that the top of the stack is no
        // longer the settings screen.
        QVERIFY(topOf(settingsNav) != settingsNav->viewControllers().first());
        sweep(QStringLiteral("about"));
        settingsNav->popViewControllerAnimated(false);

        // The download list, one book arriving and one waiting. Last, so that the arriving book does not
        // change the lists above.
        tabs->setSelectedIndex(2);
        sweep(QStringLiteral("downloads"));
        // Prints one line for each screen and orientation that passed, with its number of
        // controls, so a screen that suddenly offers fewer controls can be noticed in the log.
        qInfo().noquote() << m_checked.join(QLatin1Char('\n'));
    }

private:
    // The problems of the screen on show: a control that a press at its centre does not reach, a text that
    // would show as markup, an alert or chooser that cuts its text.
    QStringList problems(int *controls, QStringList *places) const
    {
        // Both out-parameters are filled afresh on each call: the count of reachable controls and
        // their centres in window coordinates. sweep() passes the same variables again and again
        // and compares the places of one look with the next.
        QStringList found;
        *controls = 0;
        places->clear();
        QWidget *window = m_library.delegate()->window();
        // What the user can touch: the topmost layer of the screen (an alert, a chooser, a presented
        // screen, or else the tabs), stacked last among the screen's children.
        QWidget *top = nullptr;
        // Qt keeps children in stacking order, the topmost last, so the loop runs to the end and
        // the last visible widget wins. Children that are not widgets, such as a layout, drop out
        // in the cast.
        for (QObject *child : window->findChild<QWidget *>(QStringLiteral("screen"))->children()) {
            auto *layer = qobject_cast<QWidget *>(child);
            if (layer && layer->isVisible())
                top = layer;
        }
        // Reported as a problem instead of failing at once, so sweep() can look again while a
        // screen is still coming up.
        if (!top)
            return {QStringLiteral("nothing on the screen")};
        const auto widgets = top->findChildren<QWidget *>();
        for (QWidget *w : widgets) {
            if (!w->isVisible())
                continue;
            if (auto *label = qobject_cast<QLabel *>(w)) {
                // A label passes if it is set to plain text, or if it decides by itself and Qt
                // sees no markup in its text. An automatic label holding "Ledger" passes; with
                // "<b>Ledger</b>" it is reported, as is a label set to rich text whatever it
                // holds.
                const bool plain =
                    label->textFormat() == Qt::PlainText ||
                    (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text()));
                if (!plain)
                    found.append(QStringLiteral("%1 would show markup: %2")
                                     .arg(Pointer::describe(label), label->text()));
                // A wrapped text of an alert or a chooser shows every line.
                if (label->wordWrap() && label->height() < label->heightForWidth(label->width()) &&
                    (qobject_cast<AlertView *>(label->window()) || hasAncestor<AlertView>(label) ||
                     hasAncestor<ActionSheet>(label)))
                    found.append(QStringLiteral("%1 is cut: %2 high, needs %3")
                                     .arg(Pointer::describe(label))
                                     .arg(label->height())
                                     .arg(label->heightForWidth(label->width())));
                // A label is judged by its text alone and takes no part in the press check below.
                continue;
            }
            auto *button = qobject_cast<QAbstractButton *>(w);
            // A lone "&" in a button's text would vanish into a shortcut mark.
            if (button && !QKeySequence::mnemonic(button->text()).isEmpty())
                found.append(QStringLiteral("%1 would hide the \"&\" of: %2")
                                 .arg(Pointer::describe(button), button->text()));
            // Fields for text count as controls along with buttons, so a covered search field is
            // found too.
            const bool control = button || qobject_cast<QLineEdit *>(w);
            if (!control || !w->isEnabled())
                continue;
            // Only what is in sight: a row scrolled out of its list is no target.
            const QPoint centre = w->rect().center();
            // The centre decides, in the control's own coordinates: a button 40 high with just its
            // top 15 pixels in view has its centre at 19 and is passed over.
            if (!w->visibleRegion().contains(centre))
                continue;
            ++*controls;
            // Taken in window coordinates, so a control that moves along with a sliding parent
            // changes its place between two looks.
            const QPoint at = w->mapTo(window, centre);
            places->append(QStringLiteral("%1,%2").arg(at.x()).arg(at.y()));
            const QWidget *hit = Pointer::widgetAt(window, at);
            // A child of the control, such as an icon or a caption inside a button, may be what
            // lies under the point; that still counts as reaching the control.
            if (hit != w && !w->isAncestorOf(hit))
                found.append(QStringLiteral("%1 at (%2, %3) is covered by %4")
                                 .arg(Pointer::describe(w))
                                 .arg(at.x())
                                 .arg(at.y())
                                 .arg(Pointer::describe(hit)));
        }
        return found;
    }

    template <typename T> static bool hasAncestor(const QWidget *w)
    {
        // The walk begins at the widget itself, so a widget of type T counts as its own ancestor.
        for (const QWidget *up = w; up; up = up->parentWidget()) {
            if (qobject_cast<const T *>(up))
                return true;
        }
        return false;
    }

    // Checks the screen on show upright and on its side; a screen still sliding in is given time to settle.
    // The screen on show, upright and (with `turn`) on its side.
    void sweep(const QString &screen, bool turn = true)
    {
        Window *window = m_library.delegate()->window();
        QList<InterfaceOrientation> orientations{InterfaceOrientation::Portrait};
        if (turn)
            orientations.append(InterfaceOrientation::LandscapeLeft);
        for (InterfaceOrientation orientation : std::as_const(orientations)) {
            QVERIFY2(window->rotateDevice(orientation), qPrintable(screen));
            // Screens and buttons slide into place: the check counts once two looks in a row find the
            // controls at the same places.
            QStringList found;
            QStringList places;
            // Empty at the first look, while a look that finds controls has places to list. The
            // two therefore differ at first, and a screen needs at least two looks to pass.
            QStringList before;
            int controls = 0;
            // Looks a frame or more apart until two agree, for a while generous on a loaded machine.
            const QDeadlineTimer patience(20000);
            for (;;) {
                before = places;
                found = problems(&controls, &places);
                // A problem does not fail at once, because a sliding sheet may cover a button for
                // a moment. When the patience runs out, the last look is the one that gets
                // reported.
                if ((found.isEmpty() && controls > 0 && places == before) || patience.hasExpired())
                    break;
                // The wait runs the event loop, without which no animation would move on. At 50
                // milliseconds each, 20 seconds allow at most some 400 looks.
                QTest::qWait(50);
            }
            const QString where = QStringLiteral("%1 (%2)").arg(
                screen, orientation == InterfaceOrientation::Portrait ? QStringLiteral("portrait")
                                                                      : QStringLiteral("landscape"));
            QVERIFY2(found.isEmpty(), qPrintable(where + QStringLiteral(":\n  ") + found.join("\n  ")));
            // Without this, an empty screen would pass, since a look that finds no controls has
            // nothing to report about them.
            QVERIFY2(controls > 0, qPrintable(where + QStringLiteral(": no control in sight")));
            m_checked.append(QStringLiteral("%1: %2 controls").arg(where).arg(controls));
        }
        // Done after an upright-only sweep as well: the next step of the walk always starts in
        // portrait.
        QVERIFY(window->rotateDevice(InterfaceOrientation::Portrait));
    }

    static void flipToLyrics(ViewController *player)
    {
        QVERIFY(player);
        auto *flip = player->view()->findChild<QPushButton *>(QStringLiteral("buttonSwitchLyrics"));
        QVERIFY(flip);
        // Found by name before the press, while it may still be hidden: findChild() does not care
        // about visibility, so the check after the press can wait for it to appear.
        auto *lyrics = player->view()->findChild<QWidget *>(QStringLiteral("textView"));
        QVERIFY(lyrics);
        Pointer::click(flip);
        QTRY_VERIFY(lyrics->isVisible());
    }

    // Waits for a running push or pop before it reads the stack. The result of the wait is
    // dropped: after 20 seconds the caller gets whatever is on top and judges it by its own check.
    static ViewController *topOf(NavigationController *nav)
    {
        (void)QTest::qWaitFor([nav] { return !nav->isAnimating(); }, 20000);
        return nav->topViewController();
    }

    static OnlineTableViewCell *catalogueCell(AudiobookViewController *screen, int row)
    {
        // Scrolls first so that the row's buttons are in view for a press. Callers fetch the cell
        // anew for each press instead of keeping the pointer.
        screen->tableview()->scrollToRowAtIndexPath({0, row});
        return static_cast<OnlineTableViewCell *>(screen->tableview()->cellForRowAtIndexPath({0, row}));
    }

    static void tapRow(TableView *table, int row)
    {
        QVERIFY(table);
        table->scrollToRowAtIndexPath({0, row});
        // From content to viewport coordinates, as for the swipe; the tap lands 200 pixels in from
        // the row's left edge, at half its height.
        const QRect r = table->rectForRowAtIndexPath({0, row}).translated(0, -table->contentOffset());
        Pointer::click(table->viewport(), QPoint(r.left() + 200, r.center().y()));
    }

    // Members are destroyed in reverse order, so the server outlives the library fixture that
    // works with its catalogue.
    std::unique_ptr<SampleServer> m_server;
    LibraryFixture m_library;
    QStringList m_checked;
};

// The class with Q_OBJECT is declared in a source file, so its generated moc code has to be
// included after it.
QTEST_MAIN(TestSweep)
#include "tst_sweep.moc"
