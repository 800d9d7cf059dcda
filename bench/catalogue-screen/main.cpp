// The catalogue tab on a 10,000-book catalogue: the time from showing the tab to its first painted rows,
// beside a bare libplist parse of the same file; and the time of one search keystroke, beside a plain
// case-blind substring scan of the 10,000 titles. Medians of several rounds; ends with "ratio
// catalogue-screen <value>", the geometric mean of the two ratios.

#include "GeneratedCatalogue.h"
#include "app/AppDelegate.h"
#include "app/Common.h"
#include "catalogue/AudiobookViewController.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/SearchBar.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/net/Reachability.h"
#include "platform/plist/PropertyList.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <plist/plist.h>

#include <cmath>
#include <memory>

namespace {

constexpr int rounds = 5;

// Notes when a widget has painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            painted = true;
        return false;
    }
};

double bareParseMs(const QByteArray &data)
{
    QElapsedTimer timer;
    timer.start();
    plist_t root = nullptr;
    plist_from_memory(data.constData(), uint32_t(data.size()), &root);
    plist_free(root);
    return timer.nsecsElapsed() / 1e6;
}

double plainScanMs(const QStringList &titles, const QString &text, int *found)
{
    QElapsedTimer timer;
    timer.start();
    int hits = 0;
    for (const QString &title : titles)
        hits += title.contains(text, Qt::CaseInsensitive) ? 1 : 0;
    *found = hits;
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QStandardPaths::setTestModeEnabled(true);
    QTextStream out(stdout);
    QTemporaryDir dir;
    const QByteArray data = BenchCatalogue::generateCatalogue();
    out << "catalogue: " << BenchCatalogue::bookCount << " books, " << data.size() / (1024 * 1024) << " MB\n";
    // The network probe is not what is measured here.
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);

    QStringList titles;
    {
        const auto root = PropertyList::readData(data);
        for (int i = 0; i < BenchCatalogue::bookCount; ++i)
            titles.append(
                root->toMap().value(QStringLiteral("audiobook%1").arg(i)).toMap().value("name").toString());
    }

    std::vector<double> parse, show, keystroke, scan;
    int rows = 0, results = 0, scanHits = 0;
    for (int round = 0; round < rounds; ++round) {
        // A fresh copy of the file, so the first show of the round reads and parses it.
        const QString path = dir.filePath(QStringLiteral("catalogue-%1.plist").arg(round));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(data);
        file.close();
        Common::setCatalogueFile(path);
        parse.push_back(bareParseMs(data));

        auto delegate = std::make_unique<AppDelegate>();
        PaintWatch watch;
        QElapsedTimer timer;
        timer.start();
        Application::shared()->launch(delegate.get());
        auto *nav =
            qobject_cast<NavigationController *>(delegate->tabBarController()->viewControllers().at(0));
        auto *screen = qobject_cast<AudiobookViewController *>(nav->viewControllers().first());
        screen->tableview()->viewport()->installEventFilter(&watch);
        while (!watch.painted)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        show.push_back(timer.nsecsElapsed() / 1e6);
        rows = screen->tableview()->numberOfRowsInSection(0);

        // Type "volume 12", then time the last keystroke alone: a new search and a new list.
        QLineEdit *field = screen->searchBar()->textField();
        field->setFocus();
        QCoreApplication::processEvents();
        QTest::keyClicks(field, QStringLiteral("volume 1"));
        timer.restart();
        QTest::keyClick(field, Qt::Key_2);
        keystroke.push_back(timer.nsecsElapsed() / 1e6);
        results = int(screen->searchResult().size());
        scan.push_back(plainScanMs(titles, QStringLiteral("volume 12"), &scanHits));

        delegate.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    const double parseMs = BenchCatalogue::median(parse), showMs = BenchCatalogue::median(show);
    const double keyMs = BenchCatalogue::median(keystroke), scanMs = BenchCatalogue::median(scan);
    out << "rows listed: " << rows << ", search results: " << results << " (plain scan: " << scanHits
        << ")\n";
    out << "show tab to first painted rows: " << showMs << " ms\n";
    out << "bare libplist parse:            " << parseMs << " ms\n";
    out << "ratio show/parse:               " << showMs / parseMs << "\n";
    out << "one search keystroke:           " << keyMs << " ms\n";
    out << "plain substring scan of titles: " << scanMs << " ms\n";
    out << "ratio keystroke/scan:           " << keyMs / scanMs << "\n";
    out << "ratio catalogue-screen " << std::sqrt((showMs / parseMs) * (keyMs / scanMs)) << "\n";
    return (rows == BenchCatalogue::bookCount && results == scanHits) ? 0 : 1;
}
