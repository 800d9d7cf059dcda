#include "ScreenFit.h"

#include "InterfaceOrientation.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <vector>

namespace ScreenFit {

namespace {
bool g_scrolls = false;
} // namespace

bool surfaceScrolls()
{
    return g_scrolls;
}

double shrinkFactor(QSize available, QSize needed)
{
    if (available.isEmpty() || needed.isEmpty())
        return 1.0;
    return std::min({1.0, double(available.width()) / needed.width(), double(available.height()) / needed.height()});
}

double chooseScaleBeforeStart(int argc, char **argv)
{
    QSize available;
    {
        // The probe takes its own copy of the arguments: it removes the platform options it reads, and the
        // real application must see them too.
        std::vector<char *> args(argv, argv + argc);
        args.push_back(nullptr);
        int probeArgc = argc;
        QGuiApplication probe(probeArgc, args.data());
        if (QScreen *screen = QGuiApplication::primaryScreen())
            available = screen->availableGeometry().size();
    }
    double factor = 1.0;
    for (InterfaceOrientation o : {InterfaceOrientation::Portrait, InterfaceOrientation::LandscapeLeft})
        factor = std::min(factor, shrinkFactor(available, screenSizeFor(o) + windowParts));
    if (factor >= 1.0)
        return 1.0;
    bool ok = false;
    double current = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
    if (!ok || current <= 0)
        current = 1.0;
    // Below 1 Qt draws widgets wrongly (children cut off, text missing): a factor the user chose above 1
    // shrinks as far as 1, and what still does not fit scrolls in the window.
    const double scaled = std::max(current * factor, std::min(current, 1.0));
    g_scrolls = scaled > current * factor;
    if (scaled >= current)
        return 1.0;
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scaled, 'g', 6));
    return scaled / current;
}

} // namespace ScreenFit
