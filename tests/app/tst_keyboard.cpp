/*
 * Drives the running application with simulated key presses and checks where the keyboard focus
 * lands and what a press sets off. Each test starts from a newly launched AppDelegate with its
 * settings file removed, an empty download queue and an active window, and cleanup() takes the
 * delegate down again, so tests do not build on one another. Keys go to the window or to the
 * widget that has the focus, and results are read from QApplication::focusWidget(), the
 * FocusRing's target and the controllers. All of this relies on init() having seen the window
 * become active, because without an active window there is no focus widget.
 */
#include "app/AppDelegate.h"
#include "app/Singleton.h"
#include "app/AboutMeController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Application.h"
#include "platform/kit/FocusRing.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TabBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableViewCell.h"
#include "platform/kit/Window.h"
#include "platform/net/Reachability.h"

#include <QAccessible>
#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>
#include "TestMain.h"
#include <memory>

// The player driven from a desktop keyboard: quitting, searching, moving through a screen and pressing.
class TestKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void init()
    {
        // The file goes before the reset, so that defaults read afterwards cannot pick up values
        // an earlier test saved.
        QFile::remove(UserDefaults::standardUserDefaults().persistentFilePath());
        UserDefaults::resetStandardUserDefaults();
        // The orientation, the queue and the network state sit outside the delegate and survive
        // it, so they are set again before each launch.
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
        Singleton::sharedVars()->setAudiobookDownload({});
        Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
        m_delegate = std::make_unique<AppDelegate>();
        QVERIFY(Application::shared()->launch(m_delegate.get()));
        m_window = m_delegate->window();
        // The order matters: a window can only be activated once it is on screen, and activation
        // arrives later from the window system, hence the second wait.
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
    }

    void cleanup()
    {
        // Index -1 matches no button, so an alert left by a failed test is closed without choosing
        // an answer.
        for (AlertView *alert : AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(-1, false);
        Reachability::setStatusOverrideForTesting(std::nullopt);
        m_delegate.reset();
        // Objects passed to deleteLater() go only when this event is delivered. Without it they
        // would live on into the next test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void quitIsInTheWindowMenuWithCtrlQ()
    {
        QAction *quit = nullptr;
        for (QAction *action : m_window->deviceMenu()->actions()) {
            // The ampersand marks the menu mnemonic, so "&Quit" is compared as "Quit". text()
            // returns a copy, which leaves the action's own label unchanged.
            if (action->text().remove(QLatin1Char('&')) == QLatin1String("Quit"))
                quit = action;
        }
        QVERIFY(quit);
        QCOMPARE(quit->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
        // The key is sent to the window instead of triggering the action, so the shortcut has to
        // be live and not merely displayed.
        QTest::keyClick(m_window, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!m_window->isVisible());
    }

    void ctrlFPutsTheKeyboardInTheShownSearchField_data()
    {
        // Columns have to be declared before the first row is added. The rows give tab indexes,
        // and the download tab, 2, is not among them.
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("hasField");
        QTest::addRow("Online") << 0 << true;
        QTest::addRow("Library") << 1 << true;
        QTest::addRow("Playlist") << 3 << true;
        QTest::addRow("Setting, no search") << 4 << false;
    }

    void ctrlFPutsTheKeyboardInTheShownSearchField()
    {
        QFETCH(int, tab);
        QFETCH(bool, hasField);
        TabBarController *tabs = m_delegate->tabBarController();
        tabs->setSelectedIndex(tab);
        QWidget *shown = tabs->selectedViewController()->view();
        // If a text field already had the focus, finding one after Ctrl+F would prove nothing.
        QVERIFY(!QApplication::focusWidget() || !qobject_cast<QLineEdit *>(QApplication::focusWidget()));

        QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier);
        // The cast gives null both when nothing has the focus and when another kind of widget has
        // it, so either outcome counts as no field.
        auto *field = qobject_cast<QLineEdit *>(QApplication::focusWidget());
        QCOMPARE(field != nullptr, hasField);
        if (!hasField)
            return;
        auto *bar = qobject_cast<SearchBar *>(field->parentWidget());
        // The ancestor check ties the field to the selected tab, as the other tabs have search
        // bars of their own.
        QVERIFY(bar && shown->isAncestorOf(bar) && bar->isVisible());
        // Typed letters go to the field.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("zz"));
        QCOMPARE(bar->text(), QStringLiteral("zz"));
        // And the field shows it has the keyboard.
        auto *ring = m_window->findChild<FocusRing *>();
        QVERIFY(ring);
        QCOMPARE(ring->target(), field);
    }

    void tabGoesThroughTheControlsInReadingOrder()
    {
        // The catalogue: its rows' buttons, then the tab bar along the bottom; and round again.
        const QList<QWidget *> chain = m_window->keyboardControls();
        // Taken once before the first Tab, this list is the expected order for the whole walk. The
        // minimum size keeps the loop from passing on a nearly empty list.
        QVERIFY(chain.size() >= 5);
        auto *ring = m_window->findChild<FocusRing *>();
        QVERIFY(ring);
        QPoint last(-1, -1);
        for (int i = 0; i < chain.size(); ++i) {
            // Until something has the focus the key goes to the window, and from then on to the
            // focused widget, as a real key press would.
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window, Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            QCOMPARE(focused, chain.at(i));
            // Centres are mapped to window coordinates because the controls have different
            // parents.
            const QPoint at = focused->mapTo(m_window, focused->rect().center());
            // Centres within 2 pixels vertically count as one line, where the next must lie
            // further right; otherwise it must be more than 2 pixels lower. After (40,100), a
            // control at (90,101) passes as the same line and (20,130) as a lower one, but
            // (20,101) fails.
            QVERIFY2(at.y() > last.y() + 2 || (qAbs(at.y() - last.y()) <= 2 && at.x() > last.x()),
                     qPrintable(QStringLiteral("%1 at %2,%3 after %4,%5")
                                    .arg(focused->objectName()).arg(at.x()).arg(at.y()).arg(last.x()).arg(last.y())));
            last = at;
            // The focused control shows a ring around it.
            QCOMPARE(ring->target(), focused);
            // geometry() is relative to the ring's parent, so this comparison holds only while
            // that parent shares the window's coordinates.
            QVERIFY(ring->geometry().contains(QRect(focused->mapTo(m_window, QPoint(0, 0)), focused->size())));
        }
        QVERIFY(qobject_cast<TabBar *>(chain.last()));
        // From the last control Tab wraps to the first, and Backtab from there wraps to the last
        // again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), chain.first());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(QApplication::focusWidget(), chain.last());
    }

    void returnPressesTheFocusedButton()
    {
        // The first book's download button: pressed from the keyboard, it queues the book.
        QPushButton *download = nullptr;
        // The limit ends the search when the button is never reached, and the check after the loop
        // then reports it.
        for (int i = 0; i < 12 && !download; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window, Qt::Key_Tab);
            if (QApplication::focusWidget()->objectName() == QLatin1String("downloadAll"))
                download = qobject_cast<QPushButton *>(QApplication::focusWidget());
        }
        QVERIFY(download);
        // Shows that moving the focus across the buttons has queued nothing, so the entry counted
        // below comes from Return.
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 0);
        QTest::keyClick(download, Qt::Key_Return);
        QCOMPARE(Singleton::sharedVars()->audiobookDownload().size(), 1);
        QCOMPARE(m_delegate->tabBarController()->viewControllers().at(2)->tabBarItem()->badgeValue(),
                 QStringLiteral("1"));
    }

    void returnOnARowOpensIt()
    {
        // The settings' "Contact Us" row, reached by Tab: Return opens the about screen as a tap does.
        m_delegate->tabBarController()->setSelectedIndex(4);
        auto *settings = qobject_cast<NavigationController *>(m_delegate->tabBarController()->viewControllers().at(4));
        TableViewCell *row = nullptr;
        for (int i = 0; i < 8 && !row; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window, Qt::Key_Tab);
            // Null when the focus is on something other than a table cell; the loop then simply
            // tabs on.
            auto *cell = qobject_cast<TableViewCell *>(QApplication::focusWidget());
            if (cell && cell->textLabel()->text() == QLatin1String("Contact Us"))
                row = cell;
        }
        QVERIFY(row);
        // Only the root screen is on the stack before the key press, so the growth to 2 is the
        // pushed screen. That count is polled because the push need not be complete when the key
        // returns.
        QCOMPARE(settings->viewControllers().size(), 1);
        QTest::keyClick(row, Qt::Key_Return);
        QTRY_COMPARE(settings->viewControllers().size(), 2);
        QVERIFY(qobject_cast<AboutMeController *>(settings->topViewController()));
    }

    void tabBarTurnsWithTheArrowKeys()
    {
        TabBar *bar = m_delegate->tabBarController()->tabBar();
        bar->setFocus(Qt::TabFocusReason);
        QTest::keyClick(bar, Qt::Key_Right);
        QCOMPARE(m_delegate->tabBarController()->selectedIndex(), 1);
        // From tab 1, Right goes to 2 and Left back to 1.
        QTest::keyClick(bar, Qt::Key_Right);
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(m_delegate->tabBarController()->selectedIndex(), 1);
        // The first Left goes from 1 to 0 and the second finds no tab further left. The selection
        // must stay at 0 and not wrap round to the last tab.
        QTest::keyClick(bar, Qt::Key_Left);
        QTest::keyClick(bar, Qt::Key_Left);
        QCOMPARE(m_delegate->tabBarController()->selectedIndex(), 0);
    }

    // From the first Tab the keyboard passes the search field on to the books' buttons, and never rests on
    // a control that is not shown.
    void tabPassesTheSearchFieldOnToTheBooks()
    {
        auto *ring = m_window->findChild<FocusRing *>();
        QVERIFY(ring);
        auto *bar = m_delegate->tabBarController()->selectedViewController()->view()->findChild<SearchBar *>();
        QVERIFY(bar);
        auto *cancel = bar->findChild<QPushButton *>(QStringLiteral("searchCancelButton"));
        QVERIFY(cancel);
        bool reachedABook = false;
        for (int i = 0; i < 6 && !reachedABook; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window, Qt::Key_Tab);
            QWidget *focused = QApplication::focusWidget();
            // Checked before the pointer is used. The message counts from 1, so i = 0 is reported
            // as Tab 1.
            QVERIFY2(focused, qPrintable(QStringLiteral("Tab %1 left the keyboard nowhere").arg(i + 1)));
            QVERIFY2(focused->isVisible(), qPrintable(focused->objectName()));
            QCOMPARE(ring->target(), focused);
            reachedABook = focused->objectName() == QLatin1String("playAll");
            // A user's next Tab comes once the search bar's Cancel button has slid in or out.
            QTRY_VERIFY(bar->showsCancelButton() ? cancel->isVisible() && bar->rect().contains(cancel->geometry())
                                                 : cancel->isHidden());
        }
        QVERIFY(reachedABook);
    }

    // Left and Right keep turning the tabs, the keyboard staying on the bar; a player that opens gives the
    // keyboard to a named control.
    void theKeyboardStaysOnNamedControls()
    {
        TabBar *bar = m_delegate->tabBarController()->tabBar();
        bar->setFocus(Qt::TabFocusReason);
        for (int tab = 1; tab <= 3; ++tab) {
            // Sent to the focus widget and not to the bar directly, so a focus that slipped away
            // on one turn would also send the next key astray.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            QCOMPARE(m_delegate->tabBarController()->selectedIndex(), tab);
            QCOMPARE(QApplication::focusWidget(), bar);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(m_delegate->tabBarController()->selectedIndex(), 2);
        // The query can return null for a widget without accessibility support, so the pointer is
        // tested before the name.
        QAccessibleInterface *named = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        QVERIFY(named && !named->text(QAccessible::Name).isEmpty());

        m_delegate->tabBarController()->setSelectedIndex(0);
        auto *online = qobject_cast<NavigationController *>(m_delegate->tabBarController()->viewControllers().at(0));
        QPushButton *play = nullptr;
        for (int i = 0; i < 8 && !play; ++i) {
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : m_window, Qt::Key_Tab);
            // The focus may be nowhere after a Tab here, so it is tested before its name is read.
            if (QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QLatin1String("playAll"))
                play = qobject_cast<QPushButton *>(QApplication::focusWidget());
        }
        QVERIFY(play);
        QTest::keyClick(play, Qt::Key_Return);
        // The player opens some time after the key press, and the focus may follow later still, so
        // each is waited for separately.
        QTRY_VERIFY(!m_window->modalViewControllers().isEmpty());
        QWidget *sheet = m_window->modalViewControllers().last()->view();
        QTRY_VERIFY(QApplication::focusWidget() && sheet->isAncestorOf(QApplication::focusWidget()));
        QAccessibleInterface *focused = QAccessible::queryAccessibleInterface(QApplication::focusWidget());
        // On failure the class name tells which control took the focus without having a name.
        QVERIFY2(focused && !focused->text(QAccessible::Name).isEmpty(),
                 qPrintable(QApplication::focusWidget()->metaObject()->className()));
        QVERIFY(online);
        // Closed without animation, so that no transition is left running when cleanup() destroys
        // the delegate.
        m_window->modalViewControllers().last()->dismissModalViewControllerAnimated(false);
    }

private:
    std::unique_ptr<AppDelegate> m_delegate;
    // Taken from the delegate in init() and not to be used once cleanup() has reset it, until the
    // next init() sets it again.
    Window *m_window = nullptr;
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
