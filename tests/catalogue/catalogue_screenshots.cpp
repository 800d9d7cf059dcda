// Draws the catalogue screens for the documentation:
//   catalogue-screenshots OUTPUT_FOLDER
// the catalogue upright and on its side, a search, and a book's detail screen.
#include "app/AppDelegate.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/OnlineAudioBookDetailViewController.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/kit/Window.h"
#include "platform/net/Reachability.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

namespace {

// Returns false when the picture can't be written, so that main can turn any failure into its exit
// code.
bool save(Window *window, const QString &path)
{
    // qWait keeps the event loop running, so pending layout and painting finish before the grab; a
    // plain sleep would hold them up.
    QTest::qWait(400);
    const bool ok = window->screenArea()->grab().save(path);
    qInfo("%s %s", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell-screenshots"));
    // Must come before the launch, so that the application finds the test locations and not the
    // user's own folders.
    QStandardPaths::setTestModeEnabled(true);
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    QDir().mkpath(out);

    AppDelegate delegate;
    Application::shared()->launch(&delegate);
    Window *window = delegate.window();
    auto *nav = qobject_cast<NavigationController *>(delegate.tabBarController()->viewControllers().at(0));
    auto *catalogue = qobject_cast<AudiobookViewController *>(nav->viewControllers().first());
    bool ok = save(window, out + QStringLiteral("/catalogue-portrait.png"));

    window->rotateDevice(InterfaceOrientation::LandscapeLeft);
    // The save stands left of &&, so a picture is still attempted after an earlier one has failed.
    ok = save(window, out + QStringLiteral("/catalogue-landscape.png")) && ok;
    window->rotateDevice(InterfaceOrientation::Portrait);

    catalogue->searchBar()->textField()->setFocus();
    QTest::keyClicks(catalogue->searchBar()->textField(), QStringLiteral("the"));
    ok = save(window, out + QStringLiteral("/catalogue-search.png")) && ok;
    // Ends the search before row 3 is looked up for the detail picture.
    QTest::mouseClick(catalogue->searchBar()->cancelButton(), Qt::LeftButton);

    // The detail screen is constructed without arguments; its book is handed over through the
    // delegate, so this has to be set before the push.
    delegate.setCoverAudioBookDetail(catalogue->bookAtRow(3));
    nav->pushViewController(new OnlineAudioBookDetailViewController, false);
    ok = save(window, out + QStringLiteral("/catalogue-book-detail.png")) && ok;
    return ok ? 0 : 1;
}
