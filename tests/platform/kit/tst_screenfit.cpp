/*
 * Checks that a screen too small for the surface makes the application start with a smaller scale,
 * so that the whole window fits. The scale must be settled before QApplication exists, so main
 * sets up the simulated screen and the user's factor, lets ScreenFit choose, and only then builds
 * the application and runs the tests. The chosen factor reaches the tests through a global. The
 * sum behind it is also tested alone, with plain sizes.
 */
#include "platform/kit/Application.h"
#include "platform/kit/ScreenFit.h"
#include "platform/kit/TabBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/ViewController.h"
#include "platform/kit/Window.h"

#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QScreen>
#include <QTest>

#include <cstdlib>

// A 1400 x 1200 screen at scale factor 2 leaves 700 x 600 points, too few for the 768 x 1004 surface: the
// start-up look at the screen shrinks the scale so that the whole surface, tab bar included, shows.
namespace {
constexpr QSize screenPixels{1400, 1200};
// Written once in main before the application is built, and only read by the tests.
double g_applied = 0;
} // namespace

class TestScreenFit : public QObject
{
    Q_OBJECT

private slots:
    void shrinkFactor_data()
    {
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("needed");
        QTest::addColumn<double>("factor");
        QTest::addRow("fits") << QSize(1920, 1080) << QSize(1024, 820) << 1.0;
        QTest::addRow("exactly") << QSize(768, 1076) << QSize(768, 1076) << 1.0;
        QTest::addRow("too tall") << QSize(1920, 538) << QSize(768, 1076) << 0.5;
        QTest::addRow("too narrow") << QSize(512, 2000) << QSize(1024, 820) << 0.5;
        // The smaller ratio wins: 700 / 768 is about 0.91 and 600 / 1076 about 0.56, so the height
        // decides.
        QTest::addRow("both, height binds") << QSize(700, 600) << QSize(768, 1076) << 600.0 / 1076;
        // A default QSize is invalid and stands for an unknown screen, which leaves the scale
        // alone.
        QTest::addRow("no screen") << QSize() << QSize(768, 1076) << 1.0;
    }

    void shrinkFactor()
    {
        QFETCH(QSize, available);
        QFETCH(QSize, needed);
        QFETCH(double, factor);
        QCOMPARE(ScreenFit::shrinkFactor(available, needed), factor);
    }

    void scaleWasChosenBeforeTheWindow()
    {
        // A factor of exactly 1 would mean that nothing was shrunk, and the checks below would
        // prove little.
        QVERIFY2(g_applied > 0 && g_applied < 1, qPrintable(QString::number(g_applied)));
        QScreen *screen = QGuiApplication::primaryScreen();
        QVERIFY(screen);
        // The user's factor 2, shrunk (passed on as text with six digits).
        QVERIFY2(qAbs(screen->devicePixelRatio() - 2 * g_applied) < 1e-4,
                 qPrintable(QString::number(screen->devicePixelRatio())));
        // With the plain factor 2, the 1200 pixels would give at most 600 points here.
        QVERIFY(screen->availableGeometry().height() > 1004);
    }

    void wholeSurfaceShowsWithItsTabBar()
    {
        auto *tabs = new TabBarController;
        auto *first = new ViewController;
        first->setTitle(QStringLiteral("First"));
        auto *second = new ViewController;
        second->setTitle(QStringLiteral("Second"));
        tabs->setViewControllers({first, second});
        Window window;
        window.setRootViewController(tabs);
        window.makeKeyAndVisible();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const QRect available = window.screen()->availableGeometry();
        // frameGeometry() includes the window's frame and title bar, so these have to fit on the
        // screen as well.
        QVERIFY2(available.contains(window.frameGeometry()),
                 qPrintable(QStringLiteral("%1,%2 %3x%4").arg(window.frameGeometry().x()).arg(window.frameGeometry().y())
                                .arg(window.frameGeometry().width()).arg(window.frameGeometry().height())));
        QWidget *surface = window.screenArea();
        QCOMPARE(surface->size(), QSize(768, 1004));
        const QRect surfaceOnScreen(surface->mapToGlobal(QPoint(0, 0)), surface->size());
        QVERIFY(available.contains(surfaceOnScreen));
        auto *bar = surface->findChild<TabBar *>();
        QVERIFY(bar && bar->isVisible());
        const QRect barOnScreen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        QVERIFY(available.contains(barOnScreen));
        // The bar ends exactly where the surface does, so its lower edge is neither cut off nor
        // raised.
        QCOMPARE(barOnScreen.bottom(), surfaceOnScreen.bottom());
    }
};

int main(int argc, char *argv[])
{
    // The offscreen platform with one small screen, and a user who asked for scale factor 2.
    const QString config = TestSupport::useOneOffscreenScreen(screenPixels);
    // Without the screen configuration the tests would run on some other screen, so the program
    // ends with an error code instead.
    if (config.isEmpty())
        return 2;
    // Qt reads this variable when the application is constructed, so it has to be set before that,
    // and before ScreenFit takes the user's factor into account.
    qputenv("QT_SCALE_FACTOR", "2");
    g_applied = ScreenFit::chooseScaleBeforeStart(argc, argv);
    QApplication app(argc, argv);
    // The file is needed only while the application starts, so it is removed before the tests run
    // and does not stay behind if one fails.
    QFile::remove(config);
    TestScreenFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_screenfit.moc"
