/*
 * Asks the reachability service about one configured host and turns the answer into a yes or no
 * for a user action. Nothing is remembered between calls, so two checks in a row can differ.
 */
#include "Connectivity.h"

#include "SettingKeys.h"
#include "app/BuildSettings.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AlertView.h"

namespace Connectivity {

static NetworkStatus probe()
{
    return Reachability::reachabilityWithHostName(QString::fromLatin1(BuildSettings::reachabilityHost))
        ->currentReachabilityStatus();
}

void resolveProbedHostInBackground()
{
    Reachability::resolveInBackground(QString::fromLatin1(BuildSettings::reachabilityHost));
}

bool checkNetWork()
{
    return probe() != NetworkStatus::NotReachable;
}

bool is3GNetWork()
{
    return probe() == NetworkStatus::ReachableViaWWAN;
}

bool allowAction(Guard guard)
{
    if (!checkNetWork()) {
        (new AlertView(QStringLiteral("Tellaro Audiobooks HD"), QStringLiteral("Cannot connect to Internet."),
                       nullptr, QStringLiteral("OK")))
            ->show();
        return false;
    }
    // The setting refuses mobile data when it is on. It is tested before the network type, so the
    // second probe runs only for guarded actions with the setting on; on Wi-Fi the action still
    // goes ahead.
    if (guard == Guard::RefuseMobileData &&
        UserDefaults::standardUserDefaults().boolForKey(QString::fromLatin1(SettingKeys::enableDownload3g)) &&
        is3GNetWork()) {
        (new AlertView(QStringLiteral("TellaroAudioBook"),
                       QStringLiteral("Please going to Setting Screen and then turn off 3g mode"), nullptr,
                       QStringLiteral("OK")))
            ->show();
        return false;
    }
    return true;
}

} // namespace Connectivity
