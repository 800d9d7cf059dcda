#include "platform/kit/Application.h"
#include "platform/kit/ScreenFit.h"
#include "platform/kit/TabBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// A 1400 x 900 screen at scale factor 1 is too low for the 768 x 1004 surface. Shrinking Qt's scale factor
// below 1 draws widgets wrongly, so the scale stays at 1: the window fits the screen's free area and scrolls
// the surface, and the control that takes the keyboard comes into view.
namespace {
constexpr QSize screenPixels{1400, 900};
double g_applied = 0;
} // namespace

class TestScreenScroll : public QObject
{
    Q_OBJECT

private slots:
    void theScaleStaysAtOne()
    {
        QCOMPARE(g_applied, 1.0);
        QVERIFY(ScreenFit::surfaceScrolls());
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0);
    }

    void theWindowFitsTheScreenAndScrollsTheSurface()
    {
        auto *tabs = new TabBarController;
        auto *first = new ViewController;
        first->setTitle(QStringLiteral("First"));
        auto *second = new ViewController;
        second->setTitle(QStringLiteral("Second"));
        tabs->setViewControllers({first, second});
        // A field at the top of the first screen, to take the keyboard back up there.
        auto *field = new QLineEdit(first->view());
        field->setGeometry(20, 20, 200, 30);
        Window window;
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QRect available = window.screen()->availableGeometry();
        QVERIFY(available.contains(window.frameGeometry()));
        QWidget *surface = window.screenArea();
        QCOMPARE(surface->size(), QSize(768, 1004));
        auto *scroller = window.findChild<QScrollArea *>();
        QVERIFY(scroller);
        QVERIFY(scroller->verticalScrollBar()->maximum() > 0);
        // The whole width shows beside the scroll bar.
        QCOMPARE(scroller->horizontalScrollBar()->maximum(), 0);

        // The tab bar lies below the window's edge until the keyboard goes to it.
        auto *bar = surface->findChild<TabBar *>();
        QVERIFY(bar && bar->isVisible());
        const auto inView = [&](QWidget *widget) {
            const QRect inViewport(widget->mapTo(scroller->viewport(), QPoint(0, 0)), widget->size());
            return scroller->viewport()->rect().contains(inViewport);
        };
        const auto barInView = [&] { return inView(bar); };
        QVERIFY(!barInView());
        bar->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(barInView());
        field->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(inView(field));
        QVERIFY(!barInView());

        // What shows is drawn: the tab bar's dark strip, scrolled into view, is in the window's picture.
        bar->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(barInView());
        const QImage picture = window.grab().toImage();
        const QPoint middle = bar->mapTo(&window, bar->rect().center());
        const QColor seen = picture.pixelColor(middle.x() * picture.width() / window.width(),
                                               middle.y() * picture.height() / window.height());
        QVERIFY2(seen.lightness() < 128, qPrintable(seen.name()));

        // Turned on its side (Ctrl+Right), the window follows the turned surface within the free area: the
        // whole width shows, with no sideways scrolling.
        QTest::keyClick(&window, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(surface->size(), QSize(1024, 748));
        QTRY_COMPARE(scroller->horizontalScrollBar()->maximum(), 0);
        QTRY_VERIFY(available.contains(window.frameGeometry()));
        QVERIFY2(window.width() >= 1024, qPrintable(QString::number(window.width())));
        // And back upright.
        QTest::keyClick(&window, Qt::Key_Left, Qt::ControlModifier);
        QCOMPARE(surface->size(), QSize(768, 1004));
        QTRY_COMPARE(scroller->horizontalScrollBar()->maximum(), 0);
        QTRY_VERIFY(available.contains(window.frameGeometry()));
    }
};

int main(int argc, char *argv[])
{
    const QString config = TestSupport::useOneOffscreenScreen(screenPixels);
    if (config.isEmpty())
        return 2;
    qunsetenv("QT_SCALE_FACTOR");
    g_applied = ScreenFit::chooseScaleBeforeStart(argc, argv);
    QApplication app(argc, argv);
    QFile::remove(config);
    TestScreenScroll test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenscroll.moc"
