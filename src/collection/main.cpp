// harkwell-catalogue: makes a catalogue and its covers from a folder of audiobooks, for the player to read and
// any static web server to serve.
#include "CatalogueBuilder.h"
#include "CatalogueTexts.h"
#include "platform/audio/MediaProbe.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>

#include <cstdio>

namespace {

// The bytes behind qPrintable live only until the end of the full expression, so the conversion
// stays inside the fputs call and is not kept in a pointer. The text goes out in the local 8-bit
// encoding.
void printLine(FILE *stream, const QString &line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stream);
}

} // namespace

// Returns 0 once the catalogue is built, 2 for a wrong command line or base URL, and 1 when the
// build reports an error.
int main(int argc, char *argv[])
{
    // Covers are drawn without a display; the command runs on servers that have none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // stderr carries one line per file left out and nothing else; Qt's own notes about the session go.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        // Qt aborts the process once the handler returns from a fatal message, so without this
        // line the command would die without a word.
        if (type == QtFatalMsg)
            printLine(stderr, message);
    });
    // The platform plugin is chosen in this constructor, so the variable above has to be set
    // first; the handler is in place by now too, and covers messages from start-up.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell-catalogue"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Makes ListAlbum.plist and its covers from DIR, where each subfolder is a book (or an "
        "author's folder of books) and its audio files are the tracks, those of disc folders "
        "(CD1, CD2, ...) in disc order. Serve DIR at the base URL with any static web server and "
        "start the player with --catalogue OUT/ListAlbum.plist."));
    parser.addHelpOption();
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("The folder of book folders."));
    const QCommandLineOption baseUrl(QStringLiteral("base-url"),
                                     QStringLiteral("Where DIR is served, e.g. http://nas.local/audiobooks."),
                                     QStringLiteral("URL"));
    const QCommandLineOption output(QStringLiteral("output"),
                                    QStringLiteral("Folder for the catalogue and covers (default: DIR)."),
                                    QStringLiteral("OUT"));
    const QCommandLineOption binary(QStringLiteral("binary"),
                                    QStringLiteral("Write a binary property list instead of XML."));
    parser.addOption(baseUrl);
    parser.addOption(output);
    parser.addOption(binary);
    // Ends the process itself for --help, and for an unknown option or a missing value, with
    // status 1 rather than 2.
    parser.process(app);

    const QStringList positional = parser.positionalArguments();
    // The parser treats every option as optional, so a missing --base-url is caught here. An
    // unquoted folder such as My Books arrives as two arguments and stops here too.
    if (positional.size() != 1 || !parser.isSet(baseUrl)) {
        printLine(stderr, QStringLiteral("usage: harkwell-catalogue DIR --base-url URL [--output OUT] [--binary]"));
        return 2;
    }
    QString error;
    const std::optional<QString> base = CatalogueTexts::baseUrl(parser.value(baseUrl), &error);
    if (!base) {
        // Both values go into one arg call, so a "%2F" inside the URL is not taken for the %2
        // placeholder.
        printLine(stderr, QStringLiteral("--base-url %1: %2").arg(parser.value(baseUrl), error));
        return 2;
    }

    // The handler above sees only what goes through Qt's logging, so the probing library is
    // silenced separately, before the build starts.
    MediaProbe::silenceLibraryMessages();
    CatalogueBuilder::Options options;
    options.folder = positional.first();
    options.baseUrl = *base;
    options.output = parser.isSet(output) ? parser.value(output) : options.folder;
    options.binary = parser.isSet(binary);
    const CatalogueBuilder::Result result =
        CatalogueBuilder::build(options, [](const QString &line) { printLine(stderr, line); });
    // Lines passed to the callback do not change the exit status by themselves; only this error
    // does.
    if (!result.error.isEmpty()) {
        printLine(stderr, result.error);
        return 1;
    }
    printLine(stdout, QStringLiteral("%1: %2 books, %3 tracks")
                          .arg(QDir(options.output).filePath(CatalogueBuilder::catalogueFileName()))
                          .arg(result.books)
                          .arg(result.tracks));
    return 0;
}
