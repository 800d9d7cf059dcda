/*
 * Drives the kit's tables, tabs, navigation, modal screens, rotation, alerts and action sheets
 * mostly through simulated input, then compares what they report and where they lie. Probe screens
 * append their lifecycle and rotation hooks to one shared log, so a single list comparison checks
 * both which hooks ran and in what order across several screens. Rows and Recorder do the same for
 * table and alert callbacks. Tests clear the log after setting up, so that it holds just the step
 * under test; cleanup() closes open alerts before it destroys the window.
 */
#include "platform/kit/ActionSheet.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationBar.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SwipeToDeleteGesture.h"
#include "platform/kit/TabBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Window.h"

#include "Pointer.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include "TestMain.h"
#include <memory>

namespace {

// A screen that writes down the hooks the kit calls on it.
class Probe : public ViewController
{
public:
    // The log is borrowed and must outlive the probe; with a null log the hooks run silently. The
    // name serves as both the screen's title and the prefix of its log entries, as in
    // "one:willAppear".
    explicit Probe(const QString &name, QStringList *log, QObject *parent = nullptr)
        : ViewController(parent), m_name(name), m_log(log)
    {
        setTitle(name);
    }
    // Tests change these directly to make a screen refuse a turn. They are read at each question,
    // so a change counts from the next rotation on.
    bool allowPortrait = true;
    bool allowLandscape = true;

    void viewDidLoad() override { note("load"); }
    void viewWillAppear(bool) override { note("willAppear"); }
    void viewDidAppear(bool) override { note("didAppear"); }
    void viewWillDisappear(bool) override { note("willDisappear"); }
    void viewDidDisappear(bool) override { note("didDisappear"); }
    bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation o) override
    {
        return isPortrait(o) ? allowPortrait : allowLandscape;
    }
    void willRotateToInterfaceOrientation(InterfaceOrientation o, double) override
    {
        note(QStringLiteral("rotate:") + orientationName(o));
    }

private:
    void note(const QString &what)
    {
        if (m_log)
            m_log->append(m_name + QLatin1Char(':') + what);
    }
    QString m_name;
    QStringList *m_log;
};

// Plays both data source and delegate for a table whose rows show their own number, which lets a
// test tell from a cell's text which row it was filled for.
class Rows : public TableViewDataSource, public TableViewDelegate
{
public:
    int count = 1000;
    QList<int> selected;
    QList<int> deleted;
    int tableViewNumberOfRowsInSection(TableView *, int) override { return count; }
    TableViewCell *tableViewCellForRowAtIndexPath(TableView *table, const IndexPath &ip) override
    {
        // A reused cell still carries the text of its former row, so the text is set below for
        // reused and new cells alike. The identifier must be the same in both places, or cells
        // would not be found again.
        TableViewCell *cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell)
            cell = new TableViewCell(QStringLiteral("row"));
        cell->textLabel()->setText(QString::number(ip.row));
        return cell;
    }
    bool tableViewCanEditRowAtIndexPath(TableView *, const IndexPath &) override { return true; }
    void tableViewCommitEditingStyle(TableView *table, EditingStyle, const IndexPath &ip) override
    {
        deleted.append(ip.row);
        // The count drops before the reload because the table asks for it again while reloading;
        // the other way round it would still lay out the deleted row.
        --count;
        table->reloadData();
    }
    void tableViewDidSelectRowAtIndexPath(TableView *, const IndexPath &ip) override
    {
        selected.append(ip.row);
    }
};

// Keeps the pressed indexes as a list, so a button reported twice would show up as two entries.
class Recorder : public AlertViewDelegate
{
public:
    QList<int> pressed;
    QString fieldText;
    void alertViewClickedButtonAtIndex(AlertView *alert, int index) override
    {
        pressed.append(index);
        // The text is copied during the callback because the alert destroys itself after it
        // closes. An alert without a field leaves fieldText empty.
        if (alert->textFieldAtIndex(0))
            fieldText = alert->textFieldAtIndex(0)->text();
    }
};

} // namespace

class TestKit : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
        m_window = std::make_unique<Window>();
    }
    void cleanup()
    {
        // Some tests end with an alert still open. Index -1 names no button, and closing without
        // animation leaves nothing running when the window goes.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        m_window.reset();
        // Emptied after the window is destroyed, so that nothing a probe writes during teardown
        // reaches the next test.
        m_log.clear();
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
    }

    void tableMakesOnlyTheRowsInSight()
    {
        Rows rows;
        TableView table;
        table.resize(320, 440);
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
        table.reloadData();
        // Rows are 44 high, so a height of 440 shows exactly 440 / 44 = 10 of them. The limit of
        // 11 below allows for one spare.
        QCOMPARE(table.visibleCells().size(), 10);
        const int made = table.createdCellCount();
        QVERIFY(made <= 11);

        // Jumps to the bottom in one step, past hundreds of rows. A table that made a cell for
        // each row passed, or that did not recycle the ones left behind, would exceed the count
        // allowed below.
        table.setContentOffset(table.verticalScrollBar()->maximum());
        QCOMPARE(table.contentHeight(), 1000 * 44);
        QVERIFY2(table.createdCellCount() <= made + 1, "scrolling reuses rows instead of making new ones");
        TableViewCell *last = table.cellForRowAtIndexPath({0, 999});
        QVERIFY(last);
        QCOMPARE(last->textLabel()->text(), QStringLiteral("999"));
        // A row out of sight has no cell, so the lookup gives null; callers must check for that.
        QVERIFY(!table.cellForRowAtIndexPath({0, 0}));
    }

    void tableTapSelectsAndEditingDeletes()
    {
        Rows rows;
        rows.count = 5;
        TableView table;
        table.resize(320, 440);
        table.setDataSource(&rows);
        table.setDelegate(&rows);
        table.show();
        table.reloadData();
        const QRect second = table.rectForRowAtIndexPath({0, 1});
        Pointer::click(table.viewport(), second.center());
        QCOMPARE(rows.selected, QList<int>{1});
        QVERIFY(table.indexPathForSelectedRow() == (IndexPath{0, 1}));

        table.setEditing(true);
        TableViewCell *third = table.cellForRowAtIndexPath({0, 2});
        // The cell's position is used as a viewport position, to which the control's own rectangle
        // is added. The first click just asks for confirmation; the second, on the Delete button,
        // reaches the data source.
        Pointer::click(table.viewport(), third->pos() + third->deleteControlRect().center());
        QVERIFY(third->isShowingDeleteConfirmation());
        Pointer::click(table.viewport(), third->pos() + third->deleteButtonRect().center());
        QCOMPARE(rows.deleted, QList<int>{2});
        QCOMPARE(table.numberOfRowsInSection(0), 4);
        // Still the one tap from before: clicks on the delete controls while editing do not count
        // as selecting the row.
        QCOMPARE(rows.selected, QList<int>{1});
    }

    // The gesture watches the table's viewport; the table going away (rows, Delete button and all) must not
    // call into the half-destroyed table from the filter.
    void swipeGestureGoesWithItsTable()
    {
        // Declared before the table so that it outlives it; the table and the gesture both hold
        // pointers to it.
        Rows rows;
        rows.count = 5;
        auto table = std::make_unique<TableView>();
        table->resize(320, 440);
        table->setDataSource(&rows);
        table->setDelegate(&rows);
        // The QPointer turns null when the gesture is destroyed, which is how the end of the test
        // sees that it went with the table.
        QPointer<SwipeToDeleteGesture> gesture = new SwipeToDeleteGesture(table.get(), &rows);
        table->show();
        table->reloadData();
        QVERIFY(QTest::qWaitForWindowExposed(table.get()));

        const QPoint start = table->viewport()->mapTo(table.get(), table->rectForRowAtIndexPath({0, 1}).center());
        // Mouse events sent by QTest go straight to the given widget without a search for what
        // lies under the point, so the widget really there is looked up first and the point
        // converted to its coordinates.
        QWidget *target = Pointer::widgetAt(table.get(), start);
        QVERIFY(target);
        const QPoint local = target->mapFrom(table.get(), start);
        QTest::mousePress(target, Qt::LeftButton, {}, local);
        // No move is sent in between: the release, 20 pixels beyond the needed distance to the
        // left, is enough to make a swipe. It must not also count as a tap, hence the check that
        // nothing was selected.
        QTest::mouseRelease(target, Qt::LeftButton, {}, local - QPoint(SwipeToDeleteGesture::swipeDistance + 20, 0));
        QVERIFY(gesture->confirmingRow() == (IndexPath{0, 1}));
        QVERIFY(gesture->deleteButton() && gesture->deleteButton()->isVisible());
        QVERIFY(rows.selected.isEmpty());

        table.reset();
        QVERIFY(gesture.isNull());
    }

    void scrollingCanBeSwitchedOff()
    {
        Rows rows;
        TableView table;
        table.resize(320, 440);
        table.setDataSource(&rows);
        table.show();
        table.reloadData();
        table.setScrollEnabled(false);
        // An angle delta of -240 is two wheel notches of 120 towards the user, which scrolls down.
        // The same event is sent twice, so the switch is the one thing that differs between the
        // two outcomes.
        QWheelEvent wheel(QPointF(50, 50), table.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(table.viewport(), &wheel);
        QCOMPARE(table.contentOffset(), 0);
        table.setScrollEnabled(true);
        QApplication::sendEvent(table.viewport(), &wheel);
        QVERIFY(table.contentOffset() > 0);
    }

    void tabsLoadOnFirstVisitAndDrawBadges()
    {
        auto *tabs = new TabBarController;
        auto *first = new Probe(QStringLiteral("one"), &m_log);
        auto *second = new Probe(QStringLiteral("two"), &m_log);
        tabs->setViewControllers({first, second});
        m_window->setRootViewController(tabs);
        m_window->makeKeyAndVisible();
        QVERIFY(first->isViewLoaded());
        QVERIFY(!second->isViewLoaded());
        QCOMPARE(m_log, (QStringList{"one:load", "one:willAppear", "one:didAppear"}));

        m_log.clear();
        Pointer::click(tabs->tabBar(), tabs->tabBar()->tabRect(1).center());
        QCOMPARE(tabs->selectedIndex(), 1);
        // The leaving screen is told before the new one loads, and both "did" hooks come after
        // both "will" hooks. A navigation push differs: there the new screen loads first.
        QCOMPARE(m_log, (QStringList{"one:willDisappear", "two:load", "two:willAppear", "one:didDisappear",
                                     "two:didAppear"}));
        QVERIFY(!first->view()->isVisible());
        QVERIFY(second->view()->isVisible());

        // A null rectangle means that no badge is drawn. Setting a null string takes the badge
        // away again.
        QVERIFY(tabs->tabBar()->badgeRect(0).isNull());
        first->tabBarItem()->setBadgeValue(QStringLiteral("3"));
        QVERIFY(!tabs->tabBar()->badgeRect(0).isNull());
        first->tabBarItem()->setBadgeValue(QString());
        QVERIFY(tabs->tabBar()->badgeRect(0).isNull());
    }

    void navigationPushesPopsAndDestroys()
    {
        auto *root = new Probe(QStringLiteral("root"), &m_log);
        auto *nav = new NavigationController(root);
        m_window->setRootViewController(nav);
        m_window->makeKeyAndVisible();
        QCOMPARE(nav->navigationBar()->title(), QStringLiteral("root"));
        QVERIFY(!nav->navigationBar()->backButton()->isVisible());

        m_log.clear();
        QPointer<Probe> detail = new Probe(QStringLiteral("detail"), &m_log);
        nav->pushViewController(detail, true);
        QCOMPARE(nav->topViewController(), detail.data());
        QCOMPARE(nav->navigationBar()->title(), QStringLiteral("detail"));
        QVERIFY(nav->navigationBar()->backButton()->isVisible());
        QCOMPARE(nav->navigationBar()->backButton()->text(), QStringLiteral("root"));
        // The "did" hooks belong to the end of the slide, so the log is complete only once the
        // animation is over.
        QTRY_VERIFY(!nav->isAnimating());
        QCOMPARE(m_log, (QStringList{"detail:load", "root:willDisappear", "detail:willAppear",
                                     "root:didDisappear", "detail:didAppear"}));
        QCOMPARE(detail->view()->geometry(), nav->view()->rect());

        m_log.clear();
        Pointer::click(nav->navigationBar()->backButton());
        // Popping hands the screen back to nobody: the controller destroys it after the animation,
        // and a pointer kept to a popped screen would dangle. The QPointer becoming null marks
        // that moment.
        QTRY_VERIFY(detail.isNull());
        QCOMPARE(nav->viewControllers(), QList<ViewController *>{root});
        QCOMPARE(m_log, (QStringList{"detail:willDisappear", "root:willAppear", "detail:didDisappear",
                                     "root:didAppear"}));
    }

    void barButtonsSetOutOfSightAreLaidOut()
    {
        // A tab that is not shown first still lays its bar buttons out at the bar's ends.
        auto *root = new Probe(QStringLiteral("root"), &m_log);
        NavigationController nav(root);
        nav.view()->resize(768, 955);
        root->navigationItem()->setRightBarButtonItem(new BarButtonItem(BarButtonItem::SystemItem::Edit));
        QPushButton *right = nav.navigationBar()->rightButton();
        // The controller is never shown, so isVisible() would be false whatever the bar did;
        // isHidden() tells whether the button itself was hidden.
        QVERIFY(!right->isHidden());
        QVERIFY(right->width() > 20);
        // QRect::right() is the last pixel inside, x + width - 1. A margin of 5 in a bar 768 wide
        // therefore puts it at 762.
        QCOMPARE(right->geometry().right(), 768 - 5 - 1);
    }

    void formSheetIsCentredAndDismissalDestroys()
    {
        auto *root = new Probe(QStringLiteral("root"), &m_log);
        m_window->setRootViewController(root);
        m_window->makeKeyAndVisible();
        QPointer<Probe> sheet = new Probe(QStringLiteral("sheet"), &m_log);
        sheet->setModalPresentationStyle(ViewController::ModalPresentationStyle::FormSheet);
        root->presentModalViewController(sheet, true);
        QCOMPARE(root->modalViewController(), sheet.data());
        QCOMPARE(sheet->presentingViewController(), root);
        // Centred on the surface: (768 - 540) / 2 = 114 and (1004 - 620) / 2 = 192. The comparison
        // retries because the sheet is still moving in.
        QTRY_COMPARE(sheet->view()->geometry(), QRect(114, 192, 540, 620));
        QCOMPARE(m_window->topViewController(), sheet.data());

        QVERIFY(m_window->rotateDevice(InterfaceOrientation::LandscapeLeft));
        QCOMPARE(m_window->screenArea()->size(), QSize(1024, 748));
        // The sheet keeps its size and is centred anew, (1024 - 540) / 2 = 242 and (748 - 620) / 2
        // = 64, by the time rotateDevice() returns.
        QCOMPARE(sheet->view()->geometry(), QRect(242, 64, 540, 620));

        sheet->dismissModalViewControllerAnimated(true);
        QTRY_VERIFY(sheet.isNull());
        QVERIFY(!root->modalViewController());
        QCOMPARE(m_window->topViewController(), root);
    }

    void rotationAsksTheTopScreen()
    {
        auto *root = new Probe(QStringLiteral("root"), &m_log);
        root->allowLandscape = false;
        auto *nav = new NavigationController(root);
        m_window->setRootViewController(nav);
        m_window->makeKeyAndVisible();
        m_log.clear();

        // Ctrl+Right turns the device a quarter clockwise; the upright-only screen keeps the interface
        // upright.
        m_window->rotateClockwise();
        // The device and the interface are tracked apart: a refused turn still moves the device,
        // while the interface, the surface and the screens' hooks stay as they were.
        QCOMPARE(m_window->deviceOrientation(), InterfaceOrientation::LandscapeLeft);
        QCOMPARE(Application::shared()->statusBarOrientation(), InterfaceOrientation::Portrait);
        QCOMPARE(m_window->screenArea()->size(), QSize(768, 1004));
        QVERIFY(m_log.isEmpty());

        // Turns on from the device's landscape left, not from the interface's portrait, so the
        // second quarter arrives upside down, which the screen accepts.
        m_window->rotateClockwise();
        QCOMPARE(Application::shared()->statusBarOrientation(), InterfaceOrientation::PortraitUpsideDown);
        QCOMPARE(m_log, QStringList{"root:rotate:portrait upside down"});

        // A screen on top that allows everything decides for the whole window.
        auto *player = new Probe(QStringLiteral("player"), &m_log);
        root->presentModalViewController(player, false);
        m_log.clear();
        m_window->rotateAnticlockwise();
        QCOMPARE(Application::shared()->statusBarOrientation(), InterfaceOrientation::LandscapeLeft);
        QCOMPARE(m_window->screenArea()->size(), QSize(1024, 748));
        // The root refuses landscape but is not asked while the player covers it. It is still told
        // of the turn, and before the screen on top.
        QCOMPARE(m_log, (QStringList{"root:rotate:landscape left", "player:rotate:landscape left"}));
    }

    void hiddenScreensCatchUpWithARotation()
    {
        auto *tabs = new TabBarController;
        auto *first = new Probe(QStringLiteral("one"), &m_log);
        auto *second = new Probe(QStringLiteral("two"), &m_log);
        tabs->setViewControllers({first, second});
        m_window->setRootViewController(tabs);
        m_window->makeKeyAndVisible();
        // Visiting the second tab and returning leaves it loaded but hidden, so that it has a view
        // made for portrait when the turn comes.
        tabs->setSelectedIndex(1);
        tabs->setSelectedIndex(0);
        m_log.clear();
        QVERIFY(m_window->rotateDevice(InterfaceOrientation::LandscapeRight));
        QCOMPARE(m_log, QStringList{"one:rotate:landscape right"});
        m_log.clear();
        tabs->setSelectedIndex(1);
        // The missed turn is delivered on the next visit, before willAppear, so the screen knows
        // its orientation by the time it is shown. The remaining hooks are left out of the
        // comparison.
        QCOMPARE(m_log.mid(0, 3),
                 (QStringList{"one:willDisappear", "two:rotate:landscape right", "two:willAppear"}));
    }

    void alertReportsThePressedButton_data()
    {
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<int>("press");
        QTest::addRow("cancel of two") << QStringList{"YES"} << 0;
        QTest::addRow("other of two") << QStringList{"YES"} << 1;
        QTest::addRow("third of three") << QStringList{"Save", "Delete"} << 2;
    }

    void alertReportsThePressedButton()
    {
        QFETCH(QStringList, others);
        QFETCH(int, press);
        m_window->makeKeyAndVisible();
        Recorder recorder;
        QPointer<AlertView> alert =
            new AlertView(QStringLiteral("Tellaro Audiobooks HD"), QStringLiteral("Really?"), &recorder,
                          QStringLiteral("NO"), others);
        alert->show();
        QCOMPARE(AlertView::visibleAlerts(), QList<AlertView *>{alert.data()});
        QCOMPARE(alert->numberOfButtons(), 1 + others.size());
        QCOMPARE(alert->buttonTitleAtIndex(0), QStringLiteral("NO"));
        // Button 0 is the cancel button and the others follow from 1, hence the shift by one:
        // press 2 in the row of three is others.at(1), "Delete".
        QCOMPARE(alert->buttonTitleAtIndex(press), press == 0 ? QStringLiteral("NO") : others.at(press - 1));
        Pointer::click(alert->buttonAtIndex(press));
        QCOMPARE(recorder.pressed, QList<int>{press});
        // The alert leaves the visible list as soon as it is pressed, but the object itself is
        // destroyed a little later, so its end is waited for.
        QVERIFY(AlertView::visibleAlerts().isEmpty());
        QTRY_VERIFY(alert.isNull());
    }

    // The alert is measured in its styled fonts: a long message keeps its first and last lines, upright
    // and on its side.
    void alertFitsItsWholeMessage_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<InterfaceOrientation>("orientation");
        const QString question =
            QStringLiteral("This item already exists in your list. Do you want to fetch it again? If you "
                           "fetch it again, the "
                           "list will hold it twice, with both copies kept side by side.");
        // Five line breaks make six lines, four of them blank, which a height worked out from the
        // visible text alone would cut short.
        const QString lines = QStringLiteral("First line\n\n\n\n\nLast line");
        for (auto [name, orientation] : {std::pair{"portrait", InterfaceOrientation::Portrait},
                                         std::pair{"landscape", InterfaceOrientation::LandscapeLeft}}) {
            QTest::addRow("long question, %s", name) << question << orientation;
            QTest::addRow("blank lines, %s", name) << lines << orientation;
        }
    }

    void alertFitsItsWholeMessage()
    {
        QFETCH(QString, message);
        QFETCH(InterfaceOrientation, orientation);
        m_window->makeKeyAndVisible();
        QVERIFY(m_window->rotateDevice(orientation));
        auto *alert = new AlertView(QStringLiteral("A title long enough to take two lines of the alert box"),
                                    message, nullptr, QStringLiteral("NO"), {QStringLiteral("YES")});
        alert->show();
        auto *box = alert->findChild<QWidget *>(QStringLiteral("alertBox"));
        QVERIFY(box);
        const QRect screen = m_window->screenArea()->rect();
        QVERIFY2(screen.contains(QRect(box->mapTo(m_window->screenArea(), QPoint(0, 0)), box->size())),
                 "the alert runs off the screen");
        for (const char *name : {"alertTitle", "alertMessage"}) {
            auto *label = alert->findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY(label);
            // heightForWidth() gives the height the wrapped text needs at the label's present
            // width; a lower label would clip lines.
            QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                     qPrintable(QStringLiteral("%1 is %2 high and needs %3")
                                    .arg(QString::fromLatin1(name))
                                    .arg(label->height())
                                    .arg(label->heightForWidth(label->width()))));
            // A label's geometry is relative to its parent, so this comparison relies on the
            // labels being direct children of the box.
            QVERIFY2(box->rect().contains(label->geometry()), name);
        }
        QVERIFY(Pointer::reaches(alert->buttonAtIndex(1)));
    }

    void actionSheetFitsALongTitle()
    {
        m_window->makeKeyAndVisible();
        auto *sheet = new ActionSheet(
            QStringLiteral("A title long enough to wrap onto a second and even a third line of the panel"),
            nullptr);
        sheet->addButtonWithTitle(QStringLiteral("Rock & Roll"));
        sheet->showFromRect(QRect(300, 300, 40, 40), m_window->screenArea(), false);
        auto *title = sheet->findChild<QLabel *>(QStringLiteral("actionSheetTitle"));
        QVERIFY(title);
        QVERIFY(title->height() >= title->heightForWidth(title->width()));
        QPushButton *choice = sheet->buttonAtIndex(0);
        // The panel's geometry is in the sheet's coordinates, so the button's rectangle is mapped
        // to the sheet before the two are compared.
        QVERIFY(sheet->panelGeometry().contains(QRect(choice->mapTo(sheet, QPoint(0, 0)), choice->size())));
        QVERIFY(Pointer::reaches(choice));
        // The "&" of a title shows as written.
        QCOMPARE(choice->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                 QStringLiteral("Rock & Roll"));
        // Qt reads a single "&" in a button's text as the mark of an Alt shortcut and "&&" as a
        // plain character. The comparison above accepts either form; the empty shortcut shows that
        // it was doubled.
        QVERIFY(choice->shortcut().isEmpty());
        sheet->dismissWithClickedButtonIndex(-1, false);
    }

    void alertTextFieldReachesTheDelegate()
    {
        m_window->makeKeyAndVisible();
        Recorder recorder;
        auto *alert = new AlertView(QStringLiteral("New Playlist"), QString(), &recorder,
                                    QStringLiteral("Cancel"), {QStringLiteral("OK")});
        alert->setAlertViewStyle(AlertView::Style::PlainTextInput);
        alert->show();
        QVERIFY(alert->textFieldAtIndex(0));
        QVERIFY(!alert->textFieldAtIndex(1));
        QTest::keyClicks(alert->textFieldAtIndex(0), QStringLiteral("Road trip"));
        // Return in the field presses OK, index 1, rather than Cancel, and the typed text can
        // still be read when the delegate is called.
        QTest::keyClick(alert->textFieldAtIndex(0), Qt::Key_Return);
        QCOMPARE(recorder.pressed, QList<int>{1});
        QCOMPARE(recorder.fieldText, QStringLiteral("Road trip"));
    }

private:
    std::unique_ptr<Window> m_window;
    // Shared by the probes of a test through a pointer, which is what keeps entries from different
    // screens in one order.
    QStringList m_log;
};

QTEST_MAIN(TestKit)
#include "tst_kit.moc"
