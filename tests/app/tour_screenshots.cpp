// Draws the download and library tabs for the documentation:
//   tour-screenshots OUTPUT_FOLDER
// three books queued on the catalogue, the download tab starting on them, then the library holding them and
// one book's detail screen.
#include "CatalogueFixture.h"
#include "SampleContent.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "app/Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "library/LibraryViewController.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "platform/net/Reachability.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Draws the window's screen area as it stands at the call, without waiting for animations, so
// callers let the screen settle first. The result feeds main's exit code.
bool save(Window *window, const QString &path)
{
    const bool ok = window->screenArea()->grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

// Row rectangles are in content coordinates, so the scroll offset is subtracted to get a viewport
// point. A row whose top is at 200 in a table scrolled by 150 is clicked near 50 plus half its
// height, 40 pixels in from its left edge.
void tapRow(TableView *table, int row)
{
    const QRect r = table->rectForRowAtIndexPath({0, row}).translated(0, -table->contentOffset());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, QPoint(r.left() + 40, r.center().y()));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell-screenshots"));
    // Must come before the two removals: test mode moves the standard locations away from the
    // user's real ones, and these folders are deleted with all they hold.
    QStandardPaths::setTestModeEnabled(true);
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);
    auto server = TestSupport::startSampleServer();
    QTemporaryDir dir;
    if (!server || !dir.isValid())
        return 1;
    const QString catalogue = dir.filePath(QStringLiteral("catalogue.plist"));
    // The catalogue is built for the running server, so the server has to start first, and the
    // reader is pointed at the file before the application launches.
    TestSupport::writeCatalogue(catalogue, TestSupport::sampleCatalogueFor(*server));
    CatalogueReader::setCatalogueFile(catalogue);

    AppDelegate delegate;
    Application::shared()->launch(&delegate);
    Window *window = delegate.window();
    TabBarController *tabs = delegate.tabBarController();
    auto *online = qobject_cast<NavigationController *>(tabs->viewControllers().at(0));
    auto *screen = qobject_cast<AudiobookViewController *>(online->viewControllers().first());
    for (int row : {3, 0, 2})
        delegate.queueDownload(screen->bookAtRow(row));

    tabs->setSelectedIndex(2);
    bool ok = save(window, out + QStringLiteral("/downloads.png"));
    // The wait stands left of the && so it runs even after a failed save; up to a minute for the
    // shared queue to empty.
    ok = QTest::qWaitFor([] { return Singleton::sharedVars()->audiobookDownload().isEmpty(); }, 60000) && ok;

    tabs->setSelectedIndex(1);
    auto *library = qobject_cast<NavigationController *>(tabs->viewControllers().at(1));
    QTest::qWait(300);
    ok = save(window, out + QStringLiteral("/library.png")) && ok;
    tapRow(qobject_cast<LibraryViewController *>(library->topViewController())->tableview(), 0);
    // Two controllers on the stack are not enough, since the detail screen may still be sliding
    // in; the animation has to be over too.
    ok = QTest::qWaitFor(
             [library] { return !library->isAnimating() && library->viewControllers().size() == 2; }, 3000) &&
         ok;
    QTest::qWait(300);
    ok = save(window, out + QStringLiteral("/library-book-detail.png")) && ok;
    return ok ? 0 : 1;
}
