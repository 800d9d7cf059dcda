// The player's start against a bare Qt program showing the same rows (start-bare, a program of its own):
// each started as a process of its own in a fresh home folder, timed from the spawn to the first paint of
// the list with rows in it, and its resident size once the window has idled for 1.5 s. Ours is this program
// started again with --side ours, which starts the player as its main does (the bundled catalogue, the
// application delegate, the window); it links what the player links.
#include "StartFigures.h"
#include "app/AppDelegate.h"
#include "catalogue/AudiobookViewController.h"
#include "catalogue/CatalogueChoice.h"
#include "catalogue/CatalogueReader.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

// Plays two roles from one program: started with --side ours it is the measured player and prints
// its figures, otherwise it is the parent that starts both sides and compares them. runSide gives
// a child its own home folder, catches its standard output in figures.txt there, waits for it to
// end and reads the figures back into a Run. The time to first rows subtracts a clock reading of
// the parent from one of the child, which works because both read CLOCK_MONOTONIC. main collects
// the timed runs and prints ratios of medians only when both sides showed equally many rows.
extern char **environ;

namespace {

constexpr int rounds = 5;

int runOurs(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("harkwell"));
    CatalogueChoice::shared()->applyKept(false);
    AppDelegate delegate;
    PaintWatch watch;
    if (!Application::shared()->launch(&delegate))
        return 1;
    // Relies on the first tab being a NavigationController whose first screen is the
    // AudiobookViewController, since the list to watch is reached through them.
    auto *nav = qobject_cast<NavigationController *>(delegate.tabBarController()->viewControllers().at(0));
    auto *screen = qobject_cast<AudiobookViewController *>(nav->viewControllers().first());
    TableView *table = screen->tableview();
    table->viewport()->installEventFilter(&watch);
    // The filter sees the paint event before the table does, but the wait returns only after
    // processEvents has come back, so the clock is read when the rows are already painted.
    watch.waitForPaintWhen([table] { return table->numberOfRowsInSection(0) > 0; });
    idleAndReport(monotonicNs(), table->numberOfRowsInSection(0));
    return 0;
}

struct Run
{
    double firstRowsMs = 0;
    double idleRssMb = 0;
    int rows = 0;
    int libraries = 0;
};

// True only if the child exited with code 0 and reported at least one row. The home folder must
// already exist, because the child's output file is created in it.
bool runSide(bool ours, const QString &home, Run *run)
{
    const QString program = ours ? QCoreApplication::applicationFilePath()
                                 : QCoreApplication::applicationDirPath() + QStringLiteral("/start-bare");
    // Named variables, because the argument list and the file action take raw pointers into these
    // bytes until the spawn is done.
    const QByteArray programBytes = program.toLocal8Bit();
    const QByteArray outputBytes = (home + QStringLiteral("/figures.txt")).toLocal8Bit();
    std::vector<char *> arguments{const_cast<char *>(programBytes.constData())};
    if (ours) {
        arguments.push_back(const_cast<char *>("--side"));
        arguments.push_back(const_cast<char *>("ours"));
    }
    arguments.push_back(nullptr);
    std::vector<QByteArray> environment;
    // The five variables are dropped before new values are added: with two entries of one name,
    // getenv would typically find the inherited one first.
    for (char **entry = environ; *entry; ++entry) {
        const QByteArray text(*entry);
        if (!text.startsWith("HOME=") && !text.startsWith("XDG_CONFIG_HOME=") && !text.startsWith("XDG_DATA_HOME=") &&
            !text.startsWith("XDG_CACHE_HOME=") && !text.startsWith("QT_QPA_PLATFORM="))
            environment.push_back(text);
    }
    const QByteArray homeBytes = home.toLocal8Bit();
    environment.push_back("HOME=" + homeBytes);
    environment.push_back("XDG_CONFIG_HOME=" + homeBytes + "/config");
    environment.push_back("XDG_DATA_HOME=" + homeBytes + "/data");
    environment.push_back("XDG_CACHE_HOME=" + homeBytes + "/cache");
    environment.push_back("QT_QPA_PLATFORM=" + (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")
                                                    ? QByteArray("offscreen")
                                                    : qgetenv("QT_QPA_PLATFORM")));
    std::vector<char *> environmentPointers;
    // Pointers are taken once the vector is complete, and its strings must stay untouched until
    // posix_spawn returns.
    for (QByteArray &entry : environment)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputBytes.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // Read right before the spawn, so that creating the process and loading its libraries count as
    // start time.
    const long long spawnedAt = monotonicNs();
    const int spawned = posix_spawn(&pid, programBytes.constData(), &actions, nullptr, arguments.data(),
                                    environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    QFile output(QString::fromLocal8Bit(outputBytes));
    if (!output.open(QIODevice::ReadOnly))
        return false;
    std::map<QByteArray, double> figures;
    // A line such as "rows 12" gives two parts and is kept; the empty piece after the last newline
    // gives one and is skipped. A figure that is absent reads as 0 below.
    for (const QByteArray &line : output.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() == 2)
            figures[parts.at(0)] = parts.at(1).toDouble();
    }
    run->firstRowsMs = (figures["first-rows-at"] - double(spawnedAt)) / 1e6;
    run->idleRssMb = figures["idle-rss-kb"] / 1024.0;
    run->rows = int(figures["rows"]);
    run->libraries = int(figures["libraries"]);
    return run->rows > 0;
}

// Takes a copy, so the caller's order is kept. Five values give the one at index 2; the list must
// not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    // Decided before the QCoreApplication below exists, because runOurs makes a QApplication and a
    // process may hold just one application object.
    if (argc == 3 && qstrcmp(argv[1], "--side") == 0 && qstrcmp(argv[2], "ours") == 0)
        return runOurs(argc, argv);
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Index 0 is ours and index 1 the bare side, in all three arrays.
    std::vector<double> time[2], rss[2];
    Run last[2];
    // One untimed start of each first, so that both find their libraries in the page cache.
    for (int round = -1; round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            // Even rounds start ours first, odd ones bare first. The warm-up round counts as odd,
            // since -1 % 2 is -1 and not 0.
            const bool ours = (turn == 0) == (round % 2 == 0);
            const QString home = dir.filePath(QStringLiteral("home-%1-%2").arg(round + 1).arg(turn));
            QDir().mkpath(home);
            Run run;
            if (!runSide(ours, home, &run)) {
                out << "the " << (ours ? "ours" : "bare") << " start failed\n";
                return 1;
            }
            if (round < 0)
                continue;
            time[ours ? 0 : 1].push_back(run.firstRowsMs);
            rss[ours ? 0 : 1].push_back(run.idleRssMb);
            last[ours ? 0 : 1] = run;
        }
    }
    if (last[0].rows != last[1].rows) {
        out << "the two sides show different rows: " << last[0].rows << " / " << last[1].rows << "\n";
        return 1;
    }
    const double timeRatio = median(time[0]) / median(time[1]);
    const double rssRatio = median(rss[0]) / median(rss[1]);
    out << QStringLiteral("start to first painted rows (%1 rows), medians of %2 starts each\n").arg(last[0].rows).arg(rounds);
    out << QStringLiteral("  first-rows  ours %1 ms, bare %2 ms, ratio %3\n")
               .arg(median(time[0]), 0, 'f', 1).arg(median(time[1]), 0, 'f', 1).arg(timeRatio, 0, 'f', 2);
    out << QStringLiteral("  idle-rss    ours %1 MB, bare %2 MB, ratio %3\n")
               .arg(median(rss[0]), 0, 'f', 1).arg(median(rss[1]), 0, 'f', 1).arg(rssRatio, 0, 'f', 2);
    out << QStringLiteral("  libraries   ours %1, bare %2 (mapped shared objects)\n").arg(last[0].libraries).arg(last[1].libraries);
    out << QStringLiteral("ratio start-first-rows %1\n").arg(timeRatio, 0, 'f', 3);
    out << QStringLiteral("ratio start-idle-rss %1\n").arg(rssRatio, 0, 'f', 3);
    return 0;
}
