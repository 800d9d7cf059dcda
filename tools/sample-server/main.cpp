// The sample content server that scripts/play starts beside the player.
#include "SampleServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

// Checks the command line, starts a SampleServer on the content folder and then hands control to
// the event loop. Exit code 2 means a bad option value, 1 means the port could not be opened;
// otherwise the loop's own result is returned.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sample-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Serves the sample audiobook catalogue and its audio on "
                       "127.0.0.1. See SampleServer.h for the paths and faults."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"),
                                        QStringLiteral("Port to listen on (0: any free port)."),
                                        QStringLiteral("N"), QString::number(HARKWELL_SAMPLE_PORT));
    const QCommandLineOption rootOption(QStringLiteral("root"), QStringLiteral("Folder of the content."),
                                        QStringLiteral("DIR"), QStringLiteral(HARKWELL_SAMPLE_CONTENT_DIR));
    parser.addOption(portOption);
    parser.addOption(rootOption);
    // Ends the process itself on --help or an unknown option, so the code below sees only options
    // that parsed.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // The range check must precede the quint16 cast below: 65536 would wrap to 0 and quietly ask
    // for any free port. Empty, negative or non-numeric text leaves ok false.
    if (!ok || port > 65535) {
        qCritical("sample-server: --port needs a number from 0 to 65535");
        return 2;
    }
    const QString root = parser.value(rootOption);
    // A relative folder is resolved against the current working directory.
    if (!QDir(root).exists()) {
        qCritical("sample-server: no content folder %s", qPrintable(root));
        return 2;
    }

    SampleServer server(root);
    if (!server.listen(quint16(port))) {
        qCritical("sample-server: cannot listen on 127.0.0.1:%u: %s", port, qPrintable(server.errorString()));
        return 1;
    }
    // The chosen port on its own line, so a script that passed --port 0 can read it.
    qInfo("sample-server: serving %s at %s", qPrintable(QDir(root).absolutePath()),
          qPrintable(server.url(QStringLiteral("/")).toString()));
    return app.exec();
}
