#include "app/AppDelegate.h"
#include "app/BuildSettings.h"
#include "app/Common.h"
#include "platform/kit/Application.h"
#include "platform/kit/ScreenFit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    // Answered before the application connects to a display, so that it works on a headless machine.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("harkwell %s\n", BuildSettings::version);
            return 0;
        }
    }
    // A small or scaled screen gets a scale at which the whole tablet surface shows.
    ScreenFit::chooseScaleBeforeStart(argc, argv);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Harkwell"));
    QGuiApplication::setDesktopFileName(QStringLiteral("harkwell"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A tablet audiobook player."));
    parser.addHelpOption();
    QCommandLineOption catalogue(QStringLiteral("catalogue"),
                                 QStringLiteral("Read the catalogue from <file> instead of the bundled one, "
                                                "now and on later starts."),
                                 QStringLiteral("file"));
    QCommandLineOption resetCatalogue(QStringLiteral("reset-catalogue"),
                                      QStringLiteral("Go back to the bundled catalogue."));
    parser.addOption(catalogue);
    parser.addOption(resetCatalogue);
    parser.process(app);
    // A catalogue given once stays chosen on later starts.
    Common::chooseCatalogue(parser.isSet(catalogue) ? parser.value(catalogue) : QString(),
                            parser.isSet(resetCatalogue));

    AppDelegate delegate;
    if (!Application::shared()->launch(&delegate))
        return 1;
    return app.exec();
}
