/*
 * Walks the accessibility tree of the running application and checks what assistive technology
 * would get from it. Two recursive walks do the core work: one gathers controls without a name,
 * the other gathers controls offered outside a modal sheet. checkNamed and shownOutside start them
 * at the application window; the test slots first bring the screens into a state by taps, keys or
 * accessible actions. init fills the store, launches the application and keeps its window, tab
 * controller and library screen in members, and cleanup takes it down again. States that arrive
 * late, such as pushed screens and sheets, are polled with the QTRY macros.
 */
#include "LibraryFixture.h"
#include "Pointer.h"
#include "app/AboutMeController.h"
#include "app/AppDelegate.h"
#include "catalogue/OnlineAudioBookDetailViewController.h"
#include "catalogue/OnlineDetailTableViewCell.h"
#include "catalogue/OnlineTableViewCell.h"
#include "library/LibraryTableViewCell.h"
#include "library/LibraryViewController.h"
#include "platform/kit/TableViewCell.h"
#include "store/ModelDataCenter.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SegmentedControl.h"
#include "platform/kit/TabBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include "TestMain.h"
#include <functional>

namespace {

// Roles of what a user presses or changes.
bool isControlRole(QAccessible::Role role)
{
    // The walks count and report just the roles listed here; a control with a role missing from
    // the list passes unnoticed even when it has no name.
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ComboBox:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dial:
    case QAccessible::EditableText:
    case QAccessible::PageTab:
    case QAccessible::ListItem:
    case QAccessible::Link:
    // Pictures (covers) and the tab bar are read out too.
    case QAccessible::Graphic:
    case QAccessible::PageTabList:
        return true;
    default:
        return false;
    }
}

// Makes a failure message that can be traced to a widget: the role's number, then the class and
// object name of the nearest objects going up the parents. It stops at three, so a nameless push
// button reads like: role 43 in QPushButton "" in QWidget "bar" in QWidget "". Interfaces without
// an object are passed over.
QString describe(QAccessibleInterface *iface)
{
    QString where;
    for (QAccessibleInterface *p = iface; p; p = p->parent()) {
        if (QObject *o = p->object()) {
            where += QStringLiteral(" in %1 \"%2\"").arg(QString::fromLatin1(o->metaObject()->className()), o->objectName());
            if (where.count(QStringLiteral(" in ")) >= 3)
                break;
        }
    }
    return QStringLiteral("role %1%2").arg(int(iface->role())).arg(where);
}

// Every shown, enabled control under `iface` that a screen reader could not name.
void collectUnnamed(QAccessibleInterface *iface, QStringList &unnamed, int &controls)
{
    // child() may hand back null, and an interface may outlive its object, so both end the branch
    // here.
    if (!iface || !iface->isValid())
        return;
    const QAccessible::State state = iface->state();
    // An invisible node ends the whole branch, so the children of a hidden screen are neither
    // counted nor reported.
    if (state.invisible)
        return;
    // A read-only text field is there to be read, not changed, so it needs no name of its own as a
    // control.
    const bool changeable = !(iface->role() == QAccessible::EditableText && state.readOnly);
    // A disabled control is not counted, but the walk still goes on into its children below. A
    // name made of blanks counts as no name.
    if (!state.disabled && changeable && isControlRole(iface->role())) {
        ++controls;
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << describe(iface);
    }
    for (int i = 0; i < iface->childCount(); ++i)
        collectUnnamed(iface->child(i), unnamed, controls);
}

// Every shown control under `iface` outside `sheet`: what a screen reader would offer beside the sheet.
// Alerts lie over everything and are left out.
void collectShownOutside(QAccessibleInterface *iface, const QWidget *sheet, QStringList &shown)
{
    // Stopping at the sheet leaves out its whole subtree, not just the sheet itself. With a null
    // sheet no widget is left out, but interfaces that have no object compare equal to null and
    // end their branch.
    if (!iface || !iface->isValid() || iface->state().invisible || iface->object() == sheet ||
        iface->role() == QAccessible::AlertMessage)
        return;
    // Disabled controls are gathered here as well, unlike in collectUnnamed: a covered screen
    // should not be read out at all, whether its buttons work or not.
    if (isControlRole(iface->role()))
        shown << describe(iface);
    for (int i = 0; i < iface->childCount(); ++i)
        collectShownOutside(iface->child(i), sheet, shown);
}

} // namespace

// What a screen reader finds on every screen: a name and a role for each control, rows read by their texts,
// alerts announced.
class TestAccessibility : public QObject
{
    Q_OBJECT

private slots:
    // The rows go into the store before the launch, so the screens find them when they load. Tests
    // rely on the amounts: editModeDeletesWithoutAPointer expects exactly one library book and one
    // playlist.
    void init()
    {
        m_fixture.reset();
        m_fixture.recordBook(0);
        m_fixture.recordFile(1, 0);
        m_fixture.addPlaylist(QStringLiteral("Road trip"));
        m_library = m_fixture.launch();
        QVERIFY(m_library);
        m_window = m_fixture.delegate()->window();
        m_tabs = m_fixture.delegate()->tabBarController();
    }

    void cleanup()
    {
        // Alerts a test left open, such as a failed stream's, are closed before the application
        // goes down, without animation so that nothing is left running. Buttons count from 0, so
        // -1 stands for none of them.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        m_fixture.tearDown();
    }

    // Guards the other tests: if the walk stopped finding nameless controls, they would all pass
    // without checking anything.
    void walkFindsAnUnnamedControl()
    {
        // The walk itself: an icon-only button with no name is reported, and named it is not.
        QWidget screen;
        auto *button = new QPushButton(&screen);
        button->setIcon(QIcon(QPixmap(16, 16)));
        // The walk skips invisible widgets, so without showing the window the nameless button
        // would not be reported.
        screen.show();
        QVERIFY(QTest::qWaitForWindowExposed(&screen));
        QCOMPARE(unnamedIn(&screen).size(), 1);
        button->setAccessibleName(QStringLiteral("Play"));
        QCOMPARE(unnamedIn(&screen), QStringList());
    }

    // The row number is the tab's index, so the names must stay in the order of the tab bar; they
    // merely label the test's output.
    void everyTabScreenNamesItsControls_data()
    {
        QTest::addColumn<int>("tab");
        const char *names[] = {"Online", "Library", "Download", "Playlist", "Setting"};
        for (int i = 0; i < 5; ++i)
            QTest::addRow("%s", names[i]) << i;
    }

    void everyTabScreenNamesItsControls()
    {
        QFETCH(int, tab);
        m_tabs->setSelectedIndex(tab);
        // Lets work queued by the change of tab run before the tree is walked.
        QCoreApplication::processEvents();
        checkNamed(QStringLiteral("tab %1").arg(tab));
    }

    // The Audiobooks / Files control is a choice of one: radio buttons, the shown list's checked.
    void segmentsReadAsRadioButtons()
    {
        // Both interfaces are fetched once and read again after the press, so the test also shows
        // that their states follow the control rather than being a copy from the first query.
        SegmentedControl *segments = m_library->segmentControl();
        QAccessibleInterface *books = QAccessible::queryAccessibleInterface(segments->buttonForSegmentAtIndex(0));
        QAccessibleInterface *files = QAccessible::queryAccessibleInterface(segments->buttonForSegmentAtIndex(1));
        QCOMPARE(books->role(), QAccessible::RadioButton);
        QCOMPARE(files->role(), QAccessible::RadioButton);
        QCOMPARE(books->text(QAccessible::Name), segments->titleForSegmentAtIndex(0));
        QVERIFY(books->state().checkable && books->state().checked);
        QVERIFY(!files->state().checked);
        // Pressed through the accessible action, as a screen reader does it; the selection, the
        // checked states and the list have to follow just as for a click.
        files->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(segments->selectedSegmentIndex(), 1);
        QVERIFY(files->state().checked && !books->state().checked);
        QVERIFY(LibraryFixture::cell(m_library, 0));
    }

    void libraryFilesListNamesItsControls()
    {
        // Index 1 is the Files list; the init data holds one file, so the walk meets a filled row
        // there too.
        m_library->segmentControl()->setSelectedSegmentIndex(1);
        QCoreApplication::processEvents();
        checkNamed(QStringLiteral("library files"));
    }

    void detailScreensNameTheirControls()
    {
        // The library's book, then the catalogue's first book, then the about screen.
        LibraryFixture::tapRow(m_library->tableview(), 0);
        // The push is animated, so the stack is polled until it holds the list and the detail
        // screen.
        QTRY_COMPARE(qobject_cast<NavigationController *>(m_tabs->viewControllers().at(1))->viewControllers().size(), 2);
        checkNamed(QStringLiteral("library book"));

        m_tabs->setSelectedIndex(0);
        auto *online = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(0));
        auto *table = online->topViewController()->view()->findChild<TableView *>();
        QVERIFY(table);
        LibraryFixture::tapRow(table, 0);
        QTRY_COMPARE(online->viewControllers().size(), 2);
        checkNamed(QStringLiteral("catalogue book"));

        m_tabs->setSelectedIndex(4);
        auto *settings = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(4));
        // Pushed directly and without animation, so the check can follow at once with no polling.
        settings->pushViewController(new AboutMeController, false);
        checkNamed(QStringLiteral("about"));

        m_tabs->setSelectedIndex(3);
        auto *playlists = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(3));
        LibraryFixture::tapRow(playlists->topViewController()->view()->findChild<TableView *>(), 0);
        QTRY_COMPARE(playlists->viewControllers().size(), 2);
        checkNamed(QStringLiteral("playlist"));
    }

    // The opener decides which play button is pressed, and with it which of the four players comes
    // up as a sheet.
    void playersNameTheirControls_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addRow("library book, playlist player") << QStringLiteral("book");
        QTest::addRow("library file, file player") << QStringLiteral("file");
        QTest::addRow("catalogue book, streaming player") << QStringLiteral("stream");
        QTest::addRow("catalogue track, single-track player") << QStringLiteral("track");
    }

    // Follows one player from its opening button to its closing: the button's name, the covered
    // screen leaving the tree, the names and focus of the sheet's controls, the spoken position,
    // the play toggle of the file player, and last the covered screen's return. The opener selects
    // the button and turns on the checks that suit just some players.
    void playersNameTheirControls()
    {
        QFETCH(QString, opener);
        QPushButton *play = nullptr;
        QString title;
        // The single-track button sits in a track row of the book's detail screen, so the book has
        // to be opened first.
        if (opener == QLatin1String("track")) {
            m_tabs->setSelectedIndex(0);
            auto *online = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(0));
            LibraryFixture::tapRow(online->topViewController()->view()->findChild<TableView *>(), 0);
            QTRY_COMPARE(online->viewControllers().size(), 2);
            auto *tracks = online->topViewController()->view()->findChild<TableView *>();
            QVERIFY(tracks);
            auto *cell = qobject_cast<OnlineDetailTableViewCell *>(LibraryFixture::cellAt(tracks, 0));
            QVERIFY(cell);
            play = cell->playFile();
            title = cell->nameFile()->text();
        } else if (opener == QLatin1String("stream")) {
            m_tabs->setSelectedIndex(0);
            auto *online = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(0));
            auto *table = online->topViewController()->view()->findChild<TableView *>();
            auto *cell = qobject_cast<OnlineTableViewCell *>(LibraryFixture::cellAt(table, 0));
            QVERIFY(cell);
            play = cell->playAll();
            title = cell->titleAudio()->text();
        } else {
            // The file case differs from the book case just in the list shown; both then use the
            // play button of the library's first row.
            if (opener == QLatin1String("file"))
                m_library->segmentControl()->setSelectedSegmentIndex(1);
            LibraryTableViewCell *cell = LibraryFixture::cell(m_library, 0);
            QVERIFY(cell);
            play = cell->playFile();
            title = cell->titleAudio()->text();
        }
        // An icon-only row button names what it plays.
        QVERIFY(!title.isEmpty());
        QCOMPARE(play->accessibleName(), QStringLiteral("Play %1").arg(title));
        QCOMPARE(Pointer::click(play), play);
        QTRY_VERIFY(!m_window->modalViewControllers().isEmpty());
        // A guarded pointer, because the sheet's view is deleted after closing; it turning null is
        // what the end of the test waits for.
        QPointer<QWidget> sheet = m_window->modalViewControllers().last()->view();
        // The screen under the sheet is read out while the sheet slides in, and not once the sheet is in place.
        QVERIFY2(shownOutside(sheet).size() >= 5, qPrintable(shownOutside(sheet).join(QStringLiteral("; "))));
        // The macro repeats the walk until nothing outside the sheet is offered, for up to ten
        // seconds; on failure the message names what was still there.
        QTRY_VERIFY2_WITH_TIMEOUT(shownOutside(sheet).isEmpty(),
                                  qPrintable(shownOutside(sheet).join(QStringLiteral("; "))), 10000);
        // Has to come after the wait above: with the covered screen gone from the tree, the five
        // controls checkNamed asks for must come from the sheet or an alert, not from the list
        // beneath.
        checkNamed(opener + QStringLiteral(" player"));
        // The bar's and the listening buttons take the keyboard, and say so.
        for (const char *name : {"backButton", "skipBackButton", "speedButton", "skipForwardButton", "sleepButton"}) {
            auto *button = sheet->findChild<QPushButton *>(QString::fromLatin1(name));
            QVERIFY2(button, name);
            QVERIFY2(QAccessible::queryAccessibleInterface(button)->state().focusable, name);
        }
        // The position reads as a time, not as the slider's number.
        if (opener == QLatin1String("book") || opener == QLatin1String("file")) {
            // The sliders are told apart by accessible name, as a sheet may hold more than one.
            // The streaming and single-track players are not checked for one.
            QSlider *position = nullptr;
            for (QSlider *slider : sheet->findChildren<QSlider *>()) {
                if (slider->accessibleName() == QLatin1String("Position"))
                    position = slider;
            }
            QVERIFY(position);
            QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(position);
            QCOMPARE(spoken->role(), QAccessible::Slider);
            // Minutes may have any number of digits, seconds exactly two: "0:05 of 12:30" matches,
            // while a bare slider number such as "5000" does not.
            static const QRegularExpression time(QStringLiteral("^\\d+:\\d\\d of \\d+:\\d\\d$"));
            // Polled, since the times may not be there yet when the sheet has just opened.
            QTRY_VERIFY2(time.match(spoken->text(QAccessible::Value)).hasMatch(),
                         qPrintable(spoken->text(QAccessible::Value)));
            QCOMPARE(spoken->text(QAccessible::Description), spoken->text(QAccessible::Value));
            QVERIFY(spoken->valueInterface());
            // The spoken text replaces just the wording: the numeric range stays available through
            // the value interface and must still be the slider's own.
            QCOMPARE(spoken->valueInterface()->maximumValue().toInt(), position->maximum());
        }
        if (opener == QLatin1String("file")) {
            // The file player starts at once: its picture-only button says what a press does now.
            auto *toggle = m_window->modalViewControllers().last()->view()->findChild<QPushButton *>(
                QStringLiteral("playButton"));
            // The name must follow the playing state: Pause while it plays, Play after the press.
            // It is polled because the state may change a little after the click.
            QVERIFY(toggle);
            QTRY_COMPARE(toggle->accessibleName(), QStringLiteral("Pause"));
            QCOMPARE(Pointer::click(toggle), toggle);
            QTRY_COMPARE(toggle->accessibleName(), QStringLiteral("Play"));
        }
        // A stream that cannot connect says so in an alert over the sheet.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        // The screen under the sheet is back, as it looked beside the sheet, before the sheet starts to leave.
        const QRect beside(0, 0, sheet->mapTo(m_window->screenArea(), QPoint(0, 0)).x(),
                           m_window->screenArea()->height());
        // The strip to the left of the sheet must have some width, for comparing two empty
        // pictures would prove nothing.
        QVERIFY(beside.width() > 0);
        // Taken before the back button is pressed, while the covered screen is out of the tree, as
        // the reference for the comparison after the press.
        const QImage dimmed = m_window->screenArea()->grab(beside).toImage();
        auto *back = sheet->findChild<QPushButton *>(QStringLiteral("backButton"));
        QCOMPARE(Pointer::click(back), back);
        // No events are waited for between the click and the next checks, so they see the moment
        // right after the press: the sheet still exists, and the screen beneath must already be
        // offered again.
        QVERIFY(sheet);
        QVERIFY2(shownOutside(sheet).size() >= 5, qPrintable(shownOutside(sheet).join(QStringLiteral("; "))));
        // Compared pixel for pixel: the covered screen's return to the tree must not flash or
        // change the dimming beside the sheet.
        QCOMPARE(m_window->screenArea()->grab(beside).toImage(), dimmed);
        QTRY_VERIFY_WITH_TIMEOUT(!sheet, 10000);
        // With the sheet gone there is nothing to leave out, so the plain screen's own controls
        // have to make up the five.
        QVERIFY(shownOutside(nullptr).size() >= 5);
    }

    void rowsReadAsTheirTexts()
    {
        m_tabs->setSelectedIndex(0);
        auto *online = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(0));
        auto *table = online->topViewController()->view()->findChild<TableView *>();
        auto *cell = qobject_cast<OnlineTableViewCell *>(LibraryFixture::cellAt(table, 0));
        QVERIFY(cell);
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(cell);
        QCOMPARE(row->role(), QAccessible::ListItem);
        const QString name = row->text(QAccessible::Name);
        // The title must come first, as it is what tells rows apart when a listener skips quickly
        // through a list; the author may stand anywhere after it.
        QVERIFY2(name.startsWith(cell->titleAudio()->text()), qPrintable(name));
        QVERIFY2(name.contains(cell->author()->text()), qPrintable(name));
        QCOMPARE(QAccessible::queryAccessibleInterface(table)->role(), QAccessible::List);
        const QString title = cell->titleAudio()->text();
        // The button shows no title of its own to the listener, so its name carries the book's;
        // otherwise the download buttons of all rows would sound alike.
        QCOMPARE(cell->downloadAll()->accessibleName(), QStringLiteral("Download %1").arg(title));
        QCOMPARE(QAccessible::queryAccessibleInterface(cell->downloadAll())->role(), QAccessible::PushButton);
        // A screen reader's press on the row opens the book, as a tap does.
        QVERIFY(row->actionInterface());
        row->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(online->viewControllers().size(), 2);
        QVERIFY(qobject_cast<OnlineAudioBookDetailViewController *>(online->topViewController()));
    }

    // The page tabs are reached as children of the bar by index, so the child order must match the
    // tab order: child 2 is Download, pressing it selects index 2, and indexOfChild must lead back
    // to 2.
    void tabsArePageTabsThatPress()
    {
        QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(m_tabs->tabBar());
        QCOMPARE(bar->role(), QAccessible::PageTabList);
        QCOMPARE(bar->childCount(), 5);
        QAccessibleInterface *download = bar->child(2);
        QCOMPARE(download->role(), QAccessible::PageTab);
        QCOMPARE(download->text(QAccessible::Name), QStringLiteral("Download"));
        QVERIFY(!download->state().selected);
        download->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(m_tabs->selectedIndex(), 2);
        QVERIFY(download->state().selected);
        QCOMPARE(bar->indexOfChild(download), 2);
    }

    void downloadTabNameSaysItsBadge()
    {
        m_tabs->setSelectedIndex(0);
        auto *online = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(0));
        auto *table = online->topViewController()->view()->findChild<TableView *>();
        // Fetched before the downloads are queued and read again afterwards, so the name has to be
        // worked out at each query, not kept from the first.
        QAccessibleInterface *download = QAccessible::queryAccessibleInterface(m_tabs->tabBar())->child(2);
        QCOMPARE(download->text(QAccessible::Name), QStringLiteral("Download"));
        // Two books are queued, which takes the badge from nothing to "2" and the spoken name from
        // "Download" to "Download, 2 waiting".
        for (int row : {1, 2}) {
            auto *cell = qobject_cast<OnlineTableViewCell *>(LibraryFixture::cellAt(table, row));
            QVERIFY(cell);
            QCOMPARE(Pointer::click(cell->downloadAll()), cell->downloadAll());
        }
        QCOMPARE(m_tabs->tabBar()->badgeAt(2), QStringLiteral("2"));
        QCOMPARE(download->text(QAccessible::Name), QStringLiteral("Download, 2 waiting"));
        QCOMPARE(download->text(QAccessible::Value), QStringLiteral("2"));
        // What the bar draws keeps its title as it is.
        QCOMPARE(m_tabs->tabBar()->titleAt(2), QStringLiteral("Download"));
    }

    // Edit mode's red control and Delete button are drawn, not widgets: the keyboard and a screen reader reach
    // the same two steps through the focused row.
    void editModeDeletesWithoutAPointer_data()
    {
        // The number is the tab's index, 1 for the library and 3 for the playlists; both lists
        // have to behave alike in both ways of deleting.
        QTest::addColumn<int>("tab");
        QTest::addColumn<QString>("how");
        QTest::addRow("library, keys") << 1 << "keys";
        QTest::addRow("library, screen reader") << 1 << "reader";
        QTest::addRow("playlists, keys") << 3 << "keys";
        QTest::addRow("playlists, screen reader") << 3 << "reader";
    }

    // Deleting takes two steps, showing the button and then confirming, and either way must allow
    // going back in between. The store is read at the points that matter: still one row while the
    // button is merely shown, none once it is confirmed.
    void editModeDeletesWithoutAPointer()
    {
        QFETCH(int, tab);
        QFETCH(QString, how);
        m_tabs->setSelectedIndex(tab);
        auto *nav = qobject_cast<NavigationController *>(m_tabs->viewControllers().at(tab));
        auto *table = nav->topViewController()->view()->findChild<TableView *>();
        QVERIFY(table);
        QCOMPARE(table->numberOfRowsInSection(0), 1);
        // Counts rows in the store, not in the table, so a row that vanished from the screen but
        // was never deleted would be noticed. The center is made without a default context, so the
        // fixture's is passed in.
        auto storedRows = [this, tab] {
            ModelDataCenter center;
            return tab == 1 ? center.fetDataFromLibs(m_fixture.context()).size()
                            : center.fetDataFromPlayList(m_fixture.context()).size();
        };
        QCOMPARE(storedRows(), 1);
        // Qt gives focus to widgets of the active window, so the key presses and focusWidget below
        // need the window active first.
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        // The left bar button is the list's Edit button, which puts the table into edit mode.
        QCOMPARE(Pointer::click(nav->navigationBar()->leftButton()), nav->navigationBar()->leftButton());
        QVERIFY(table->isEditing());
        TableViewCell *cell = LibraryFixture::cellAt(table, 0);
        QVERIFY(cell);
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(cell);
        QVERIFY(row->actionInterface());
        // In edit mode the row offers deleting alone; the plain press that opens it, checked in
        // rowsReadAsTheirTexts, must not be among its actions.
        QCOMPARE(row->actionInterface()->actionNames(), QStringList{QStringLiteral("Delete")});

        if (how == QLatin1String("keys")) {
            // The row is reached by the keyboard, going back from the tab bar (forward, the search field comes
            // first, and searching ends the deleting).
            for (int i = 0; i < 60 && QApplication::focusWidget() != cell; ++i)
                QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window, Qt::Key_Backtab);
            // The loop gives up after 60 steps, so a row the keyboard cannot reach fails here
            // instead of looping for ever.
            QCOMPARE(QApplication::focusWidget(), cell);
            // Moving the focus must not have ended edit mode on the way, or the keys below would
            // test something else.
            QVERIFY(table->isEditing());
            // Return alone does nothing in edit mode; Delete shows the button, Escape takes it away.
            QTest::keyClick(cell, Qt::Key_Return);
            QVERIFY(!cell->isShowingDeleteConfirmation());
            QTest::keyClick(cell, Qt::Key_Delete);
            QVERIFY(cell->isShowingDeleteConfirmation());
            QTest::keyClick(cell, Qt::Key_Escape);
            QVERIFY(!cell->isShowingDeleteConfirmation());
            QTest::keyClick(cell, Qt::Key_Delete);
            QVERIFY(cell->isShowingDeleteConfirmation());
            QCOMPARE(storedRows(), 1);
            // The same key that did nothing before now confirms, because the Delete button is
            // showing.
            QTest::keyClick(cell, Qt::Key_Return);
        } else {
            // The first action merely shows the button; the row then swaps its single action for
            // confirm and cancel, in that order. Cancelling and starting again shows that the row
            // goes back to its first state.
            row->actionInterface()->doAction(QStringLiteral("Delete"));
            QVERIFY(cell->isShowingDeleteConfirmation());
            QCOMPARE(row->actionInterface()->actionNames(),
                     (QStringList{QStringLiteral("Confirm Delete"), QStringLiteral("Cancel Delete")}));
            row->actionInterface()->doAction(QStringLiteral("Cancel Delete"));
            QVERIFY(!cell->isShowingDeleteConfirmation());
            row->actionInterface()->doAction(QStringLiteral("Delete"));
            QCOMPARE(storedRows(), 1);
            row->actionInterface()->doAction(QStringLiteral("Confirm Delete"));
        }
        // Both have to be empty: the table shows that the row went from the screen, the store that
        // the deletion was saved.
        QCOMPARE(table->numberOfRowsInSection(0), 0);
        QCOMPARE(storedRows(), 0);
    }

    void alertsReadAsAlertMessages()
    {
        auto *alert = new AlertView(QStringLiteral("Tellaro Audiobooks HD"), QStringLiteral("Cannot delete"), nullptr,
                                    QStringLiteral("OK"));
        alert->show();
        // Found in the window's tree, as an alert with its title and message; its button named by its title.
        QAccessibleInterface *root = QAccessible::queryAccessibleInterface(m_window);
        QAccessibleInterface *found = nullptr;
        // A std::function, since the lambda calls itself. The search goes depth first and the loop
        // stops as soon as the alert is found.
        std::function<void(QAccessibleInterface *)> find = [&](QAccessibleInterface *iface) {
            if (iface->object() == alert)
                found = iface;
            for (int i = 0; i < iface->childCount() && !found; ++i)
                find(iface->child(i));
        };
        find(root);
        QVERIFY(found);
        QCOMPARE(found->role(), QAccessible::AlertMessage);
        QCOMPARE(found->text(QAccessible::Name), QStringLiteral("Tellaro Audiobooks HD"));
        QCOMPARE(found->text(QAccessible::Description), QStringLiteral("Cannot delete"));
        QAccessibleInterface *ok = QAccessible::queryAccessibleInterface(alert->buttonAtIndex(0));
        QCOMPARE(ok->text(QAccessible::Name), QStringLiteral("OK"));
        // Unlike collectShownOutside, the walk for names goes into alerts, so the alert's own
        // button is checked together with the screen behind it.
        checkNamed(QStringLiteral("alert"));
    }

private:
    // Takes the root as an argument so that walkFindsAnUnnamedControl can run the walk on a window
    // of its own; the count is handed out just when asked for.
    QStringList unnamedIn(QWidget *window, int *controls = nullptr)
    {
        QStringList unnamed;
        int count = 0;
        collectUnnamed(QAccessible::queryAccessibleInterface(window), unnamed, count);
        if (controls)
            *controls = count;
        return unnamed;
    }

    // Walks from the application window, so what is found may belong to the bars and the tab bar
    // as well as to the covered screen. The answer is a description for each control, ready for a
    // failure message.
    QStringList shownOutside(const QWidget *sheet)
    {
        QStringList shown;
        collectShownOutside(QAccessible::queryAccessibleInterface(m_window), sheet, shown);
        return shown;
    }

    // Besides missing names it asks for at least five controls, so a blank screen or a broken tree
    // cannot pass as one without faults. A failing QVERIFY2 returns just from this helper: the
    // test is marked as failed, but its caller runs on.
    void checkNamed(const QString &where)
    {
        int controls = 0;
        const QStringList unnamed = unnamedIn(m_window, &controls);
        QVERIFY2(unnamed.isEmpty(), qPrintable(where + QStringLiteral(": ") + unnamed.join(QStringLiteral("; "))));
        QVERIFY2(controls >= 5, qPrintable(where + QStringLiteral(": only %1 controls").arg(controls)));
    }

    // One fixture serves all tests and is reset by init; the three pointers after it are set anew
    // by each launch and must not be used once cleanup has torn the application down.
    LibraryFixture m_fixture;
    LibraryViewController *m_library = nullptr;
    Window *m_window = nullptr;
    TabBarController *m_tabs = nullptr;
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
