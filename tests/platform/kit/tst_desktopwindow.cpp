/*
 * Checks how a window holds a tablet surface of fixed size below its menu bar: it opens at exactly
 * that size, centres the surface when enlarged, and follows it when turned. Around each test
 * function, init() shows a new window with three tabs and cleanup() destroys it. The interface
 * orientation lives in the shared Application, outside the window, so both set it back to
 * portrait; otherwise a test ending in landscape could change how the next one starts.
 */
#include "Pointer.h"
#include "platform/kit/Application.h"
#include "platform/kit/TabBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include <QMenuBar>
#include "TestMain.h"
#include <memory>

// The tablet's surface in a desktop window: its size, where it lies when the window is larger, turning.
class TestDesktopWindow : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
        m_window = std::make_unique<Window>();
        m_tabs = new TabBarController;
        QList<ViewController *> screens;
        for (const char *title : {"First", "Second", "Third"}) {
            auto *screen = new ViewController;
            screen->setTitle(QString::fromLatin1(title));
            screens << screen;
        }
        m_tabs->setViewControllers(screens);
        m_window->setRootViewController(m_tabs);
        m_window->makeKeyAndVisible();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        m_window.reset();
        Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
    }

    void windowStartsAtTheSurfaceSize()
    {
        const int menu = m_window->menuBar()->height();
        // The 1004 leaves out the menu bar, whose height is measured rather than written down
        // because it varies with style and font.
        QCOMPARE(m_window->size(), QSize(768, 1004 + menu));
        QCOMPARE(m_window->screenArea()->mapTo(m_window.get(), QPoint(0, 0)), QPoint(0, menu));
    }

    void largerWindowCentresTheSurfaceOnADarkBackdrop_data()
    {
        QTest::addColumn<InterfaceOrientation>("orientation");
        QTest::addColumn<QSize>("surface");
        QTest::addRow("upright") << InterfaceOrientation::Portrait << QSize(768, 1004);
        QTest::addRow("on its side") << InterfaceOrientation::LandscapeLeft << QSize(1024, 748);
    }

    void largerWindowCentresTheSurfaceOnADarkBackdrop()
    {
        QFETCH(InterfaceOrientation, orientation);
        QFETCH(QSize, surface);
        m_window->resize(1600, 1300);
        // Turned while larger: the window keeps its size, the surface turns in its middle.
        QVERIFY(m_window->rotateDevice(orientation));
        QCOMPARE(m_window->size(), QSize(1600, 1300));
        QWidget *area = m_window->screenArea();
        QCOMPARE(area->size(), surface);

        const int menu = m_window->menuBar()->height();
        // The surface is centred in what the menu bar leaves. With a menu 20 high, upright gives x
        // = (1600 - 768) / 2 = 416 and y = 20 + (1300 - 20 - 1004) / 2 = 158.
        const QPoint topLeft((1600 - surface.width()) / 2, menu + (1300 - menu - surface.height()) / 2);
        QCOMPARE(area->mapTo(m_window.get(), QPoint(0, 0)), topLeft);

        // Outside the surface: the dark backdrop, which takes no part in the screens.
        const QImage shot = m_window->grab().toImage();
        // Half the left margin, 208 upright or 144 on its side, lies beside the surface whatever
        // the menu's height; the 4 keeps the point just below the menu bar.
        const QColor backdrop = shot.pixelColor(topLeft.x() / 2, menu + 4);
        QVERIFY2(backdrop.lightness() < 50, qPrintable(backdrop.name()));
        QVERIFY(!area->isAncestorOf(Pointer::widgetAt(m_window.get(), QPoint(topLeft.x() / 2, menu + 4))));

        // The surface answers the pointer where it is drawn: a tap on the third tab selects it.
        TabBar *bar = m_tabs->tabBar();
        const QPoint third = bar->mapTo(m_window.get(), bar->tabRect(2).center());
        QVERIFY(area->geometry().translated(area->parentWidget()->mapTo(m_window.get(), QPoint(0, 0)))
                    .contains(third));
        QCOMPARE(Pointer::clickAt(m_window.get(), third), bar);
        QCOMPARE(m_tabs->selectedIndex(), 2);
    }

    void windowAtTheSurfaceSizeTurnsWithIt()
    {
        const int menu = m_window->menuBar()->height();
        QVERIFY(m_window->rotateDevice(InterfaceOrientation::LandscapeRight));
        QCOMPARE(m_window->screenArea()->size(), QSize(1024, 748));
        // A window still at the surface's size takes on the turned size, whereas the enlarged one
        // in the test above keeps its own.
        QCOMPARE(m_window->size(), QSize(1024, 748 + menu));
        QVERIFY(m_window->rotateDevice(InterfaceOrientation::Portrait));
        QCOMPARE(m_window->size(), QSize(768, 1004 + menu));
    }

private:
    std::unique_ptr<Window> m_window;
    // Set anew by init() and not deleted here; after cleanup() it must not be used until init()
    // has run again.
    TabBarController *m_tabs = nullptr;
};

QTEST_MAIN(TestDesktopWindow)
#include "tst_desktopwindow.moc"
