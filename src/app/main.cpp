#include "app/AppDelegate.h"
#include "app/BuildSettings.h"
#include "app/BundledContentServer.h"
#include "app/Common.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/CatalogueReader.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/ScreenFit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QEventLoop>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// --help and --version only print: they get an application without a display, so they work on a console.
bool onlyPrints(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        for (const char *option : {"-h", "--help", "-?", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

// Whether the window system the player would start on is there. Qt ends the process with an abort when it
// is not; without one the player says so instead (after the command line has been checked, so that a
// mistyped option gets its own message).
bool hasDisplay(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0)
            return true;
    }
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM").section(QLatin1Char(';'), 0, 0);
    if (!platform.isEmpty() && !platform.startsWith(QLatin1String("xcb")) &&
        !platform.startsWith(QLatin1String("wayland")))
        return true;
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

} // namespace

int main(int argc, char *argv[])
{
    const bool display = hasDisplay(argc, argv);
    const bool printing = onlyPrints(argc, argv) || !display;
    // A small or scaled screen gets a scale at which the whole tablet surface shows.
    if (!printing)
        ScreenFit::chooseScaleBeforeStart(argc, argv);
    const std::unique_ptr<QCoreApplication> application = printing
                                                              ? std::make_unique<QCoreApplication>(argc, argv)
                                                              : std::make_unique<QApplication>(argc, argv);
    QCoreApplication &app = *application;
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::version));
    QCoreApplication::setApplicationName(QStringLiteral("harkwell"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Harkwell"));
    QGuiApplication::setDesktopFileName(QStringLiteral("harkwell"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A tablet audiobook player."));
    parser.addHelpOption();
    parser.addVersionOption();
    QCommandLineOption catalogue(QStringLiteral("catalogue"),
                                 QStringLiteral("Read the catalogue from <file or address> (http or https) "
                                                "instead of the bundled one, now and on later starts."),
                                 QStringLiteral("file or address"));
    QCommandLineOption resetCatalogue(QStringLiteral("reset-catalogue"),
                                      QStringLiteral("Go back to the bundled catalogue."));
    parser.addOption(catalogue);
    parser.addOption(resetCatalogue);
    parser.process(app);
    if (!display) {
        std::fputs("harkwell: no display to show the player on (neither DISPLAY nor WAYLAND_DISPLAY is set)\n",
                   stderr);
        return 1;
    }
    // A catalogue given once stays chosen on later starts. The choice is settled before the library opens,
    // since each catalogue has its own; an address never read before is fetched first.
    CatalogueChoice &choice = *CatalogueChoice::shared();
    choice.applyKept(parser.isSet(resetCatalogue));
    QString refused;
    bool fetchedNow = false;
    if (parser.isSet(catalogue)) {
        QEventLoop fetching;
        bool decided = false;
        choice.choose(parser.value(catalogue), [&](const QString &alert) {
            refused = alert;
            decided = true;
            fetching.quit();
        });
        if (!decided) {
            std::fprintf(stderr, "harkwell: fetching the catalogue %s\n",
                         qPrintable(parser.value(catalogue)));
            fetching.exec();
            fetchedNow = refused.isEmpty();
        }
    }
    // The bundled catalogue's books are served from this machine; the player serves them itself, so that it
    // plays them when started alone (from the menu). Declared before the delegate, so it outlives the
    // players.
    BundledContentServer bundledBooks;
    if (CatalogueReader::catalogueFile().startsWith(QLatin1String(":/")))
        bundledBooks.start(BundledContentServer::contentFolder(), BundledContentServer::bundledPort());

    AppDelegate delegate;
    if (!Application::shared()->launch(&delegate))
        return 1;
    if (!refused.isEmpty())
        (new AlertView(QStringLiteral("Tellaro Audiobooks HD"), refused, nullptr, QStringLiteral("OK")))
            ->show();
    // The kept copy serves at once; a newer one, if the server has it, follows in the background.
    if (!fetchedNow)
        choice.refresh();
    return app.exec();
}
