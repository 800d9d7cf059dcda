// The catalogue tab on generated catalogues of 10,000 and 50,000 books, against the bare way to show the same
// list: libplist's parse, the titles in a QStringListModel behind a QSortFilterProxyModel, in a painted
// QListView under a QLineEdit (catalogue-screen-bare, a program of its own). Each run is a process of its own
// (ours is this program started again with --side ours), so that its peak RSS is its own; the two sides
// alternate. Four figures per size: process start to the first
// painted rows, peak RSS, one search keystroke to the repainted list, and how long input waits at worst while
// the window is up and the catalogue still arriving.
#include "GeneratedCatalogue.h"
#include "InputProbe.h"
#include "SideFigures.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/CatalogueReader.h"
#include "catalogue/AudiobookViewController.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/net/Reachability.h"
#include "platform/plist/PropertyList.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

constexpr int defaultRounds = 3;
constexpr double allowedInputWaitMs = 100;

int runOurs(int argc, char **argv, const QString &file)
{
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    CatalogueReader::setCatalogueFile(file);
    // The network probe is not what is measured here.
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    AppDelegate delegate;
    PaintWatch watch;
    InputProbe probe;
    Application::shared()->launch(&delegate);
    auto *nav = qobject_cast<NavigationController *>(delegate.tabBarController()->viewControllers().at(0));
    auto *screen = qobject_cast<AudiobookViewController *>(nav->viewControllers().first());
    TableView *table = screen->tableview();
    table->viewport()->installEventFilter(&watch);
    // A large catalogue comes after the window: the first paint may be of an empty list.
    watch.waitForPaintWhen([table] { return table->numberOfRowsInSection(0) > 0; });
    const long long firstRowsAt = monotonicNs();
    while (!screen->isCatalogueComplete())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // When every book is listed; the bare side lists every book at its first rows.
    std::printf("whole-at %lld\n", monotonicNs());
    probe.stop(200);
    const int rows = table->numberOfRowsInSection(0);
    const double keystroke = timeLastKeystroke(screen->searchBar()->textField(), watch);
    report(firstRowsAt, keystroke, probe.worstWait, rows, screen->searchResult().size());
    return 0;
}

struct Run
{
    double firstRows = 0;
    double whole = 0;
    double keystroke = 0;
    double inputWait = 0;
    double peakMb = 0;
    qsizetype rows = 0;
    qsizetype results = 0;
};

// Runs one side in a process of its own, with its own home folder, and reads its figures: ours is this
// program started again with `--side ours FILE`, the bare side the program beside it.
bool runSide(bool ours, const QString &file, const QString &home, Run *run)
{
    const QString program = ours ? QCoreApplication::applicationFilePath()
                                 : QCoreApplication::applicationDirPath() + QStringLiteral("/catalogue-screen-bare");
    const QString outputPath = home + QStringLiteral("/figures.txt");
    const QByteArray programBytes = program.toLocal8Bit();
    const QByteArray fileBytes = file.toLocal8Bit();
    const QByteArray outputBytes = outputPath.toLocal8Bit();
    std::vector<char *> arguments{const_cast<char *>(programBytes.constData())};
    if (ours) {
        arguments.push_back(const_cast<char *>("--side"));
        arguments.push_back(const_cast<char *>("ours"));
    }
    arguments.push_back(const_cast<char *>(fileBytes.constData()));
    arguments.push_back(nullptr);
    std::vector<QByteArray> environment;
    for (char **entry = environ; *entry; ++entry) {
        if (qstrncmp(*entry, "HOME=", 5) != 0 && qstrncmp(*entry, "QT_QPA_PLATFORM=", 16) != 0)
            environment.emplace_back(*entry);
    }
    environment.push_back("HOME=" + home.toLocal8Bit());
    environment.push_back("QT_QPA_PLATFORM=" + (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                                    ? QByteArray("offscreen")
                                                    : qgetenv("QT_QPA_PLATFORM")));
    std::vector<char *> environmentPointers;
    for (QByteArray &entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputBytes.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // Both sides are timed from here: what the loader does before main counts.
    const long long spawnedAt = monotonicNs();
    const int spawned = posix_spawn(&pid, programBytes.constData(), &actions, nullptr, arguments.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return false;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;

    QFile output(outputPath);
    if (!output.open(QIODevice::ReadOnly))
        return false;
    std::map<QString, double> figures;
    for (const QByteArray &line : output.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures[QString::fromLatin1(parts.at(0))] = parts.at(1).toDouble();
    }
    run->firstRows = (figures["first-rows-at"] - double(spawnedAt)) / 1e6;
    run->whole = figures.count("whole-at") ? (figures["whole-at"] - double(spawnedAt)) / 1e6 : run->firstRows;
    run->keystroke = figures["keystroke"];
    run->inputWait = figures["input-wait"];
    run->rows = qsizetype(figures["rows"]);
    run->results = qsizetype(figures["results"]);
    run->peakMb = figures["peak-kb"] / 1024.0;
    return run->rows > 0 && run->peakMb > 0;
}

// The XML catalogue at `file` rewritten as a binary property list. libplist's binary writer takes minutes at
// 50,000 books, so with HARKWELL_CATALOGUE_SCREEN_CACHE set the result is kept in that folder and reused.
bool binaryCatalogue(const QString &file, int books)
{
    const QString cacheFolder = qEnvironmentVariable("HARKWELL_CATALOGUE_SCREEN_CACHE");
    const QString cached =
        cacheFolder.isEmpty() ? QString() : QDir(cacheFolder).filePath(QStringLiteral("catalogue-%1.bplist").arg(books));
    if (!cached.isEmpty() && QFileInfo::exists(cached))
        return QFile::remove(file) && QFile::copy(cached, file);
    const std::optional<QVariant> root = PropertyList::readFile(file);
    if (!root || !PropertyList::writeFile(file, *root, PropertyList::Format::Binary))
        return false;
    return cached.isEmpty() || (QDir().mkpath(cacheFolder) && QFile::copy(file, cached));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--side") == 0 && qstrcmp(argv[2], "ours") == 0)
        return runOurs(argc, argv, QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    double worst = 0;
    QStringList ratioLines;
    // 200,000 books (about 670 MB of XML, minutes of libplist on the bare side) only when asked for:
    // HARKWELL_CATALOGUE_SCREEN_BOOKS="10000 50000 200000".
    QList<int> sizes{10000, 50000};
    if (!qEnvironmentVariableIsEmpty("HARKWELL_CATALOGUE_SCREEN_BOOKS")) {
        sizes.clear();
        for (const QString &size : qEnvironmentVariable("HARKWELL_CATALOGUE_SCREEN_BOOKS").split(QLatin1Char(' '), Qt::SkipEmptyParts))
            sizes.append(size.toInt());
    }
    // HARKWELL_CATALOGUE_SCREEN_FORMAT=binary: the same catalogues as binary property lists.
    const bool binary = qEnvironmentVariable("HARKWELL_CATALOGUE_SCREEN_FORMAT") == QLatin1String("binary");
    const int rounds = qEnvironmentVariableIsEmpty("HARKWELL_CATALOGUE_SCREEN_ROUNDS")
                           ? defaultRounds
                           : std::max(1, qEnvironmentVariableIntValue("HARKWELL_CATALOGUE_SCREEN_ROUNDS"));
    for (const int books : std::as_const(sizes)) {
        const QString file = dir.filePath(QStringLiteral("catalogue-%1.plist").arg(books));
        if (!BenchCatalogue::writeCatalogueFile(file, books))
            return 1;
        if (binary && !binaryCatalogue(file, books))
            return 1;
        std::vector<double> ours[5], bare[5];
        Run last[2];
        for (int round = 0; round < rounds; ++round) {
            // Ours first in one round, the bare list first in the next.
            for (int turn = 0; turn < 2; ++turn) {
                const bool oursNow = (turn == 0) == (round % 2 == 0);
                const QString home =
                    dir.filePath(QStringLiteral("home-%1-%2-%3").arg(books).arg(round).arg(turn));
                QDir().mkpath(home);
                Run run;
                if (!runSide(oursNow, file, home,
                             &run)) {
                    out << "the " << (oursNow ? "ours" : "bare") << " run failed at " << books << " books\n";
                    return 1;
                }
                std::vector<double> *figures = oursNow ? ours : bare;
                figures[0].push_back(run.firstRows);
                figures[1].push_back(run.peakMb);
                figures[2].push_back(run.keystroke);
                figures[3].push_back(run.inputWait);
                figures[4].push_back(run.whole);
                last[oursNow ? 0 : 1] = run;
            }
        }
        out << books << (binary ? " books, binary (" : " books (") << QFileInfo(file).size() / (1024 * 1024)
            << " MB): rows " << last[0].rows
            << " / " << last[1].rows << ", results for \"" << searchText << "\" " << last[0].results << " / "
            << last[1].results << '\n';
        if (last[0].rows != last[1].rows || last[0].results != last[1].results) {
            out << "the two sides disagree\n";
            return 1;
        }
        const char *names[3] = {"first-rows", "peak-rss", "keystroke"};
        const char *units[3] = {"ms", "MB", "ms"};
        for (int i = 0; i < 3; ++i) {
            const double a = BenchCatalogue::median(ours[i]);
            const double b = BenchCatalogue::median(bare[i]);
            out << QStringLiteral("  %1 ours %2 %3, bare %4 %3, ratio %5\n")
                       .arg(QLatin1String(names[i]), -11)
                       .arg(a, 9, 'f', 1)
                       .arg(QLatin1String(units[i]))
                       .arg(b, 9, 'f', 1)
                       .arg(a / b, 0, 'f', 2);
            worst = std::max(worst, a / b);
            ratioLines.append(QStringLiteral("ratio catalogue-screen-%1-%2 %3")
                                  .arg(QLatin1String(names[i]))
                                  .arg(books)
                                  .arg(a / b, 0, 'f', 3));
        }
        // Input waits are measured against what a person notices, not against the bare list, whose window
        // shows only once everything is read.
        out << QStringLiteral("  whole       ours %1 ms, bare %2 ms (every book listed; not a ratio line)\n")
                   .arg(BenchCatalogue::median(ours[4]), 9, 'f', 1)
                   .arg(BenchCatalogue::median(bare[4]), 9, 'f', 1);
        const double inputWait = BenchCatalogue::median(ours[3]);
        out << QStringLiteral("  input-wait  ours %1 ms, bare %2 ms (worst wait from the first paint until the "
                              "catalogue is whole; allowed %3 ms)\n")
                   .arg(inputWait, 9, 'f', 1)
                   .arg(BenchCatalogue::median(bare[3]), 9, 'f', 1)
                   .arg(allowedInputWaitMs);
        worst = std::max(worst, inputWait / allowedInputWaitMs);
        ratioLines.append(QStringLiteral("ratio catalogue-screen-input-wait-%1 %2")
                              .arg(books)
                              .arg(inputWait / allowedInputWaitMs, 0, 'f', 3));
        QFile::remove(file);
    }
    for (const QString &line : std::as_const(ratioLines))
        out << line << '\n';
    out << "ratio catalogue-screen-worst " << QString::number(worst, 'f', 3) << '\n';
    return 0;
}
