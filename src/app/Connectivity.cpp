#include "Connectivity.h"

#include "SettingKeys.h"
#include "app/BuildSettings.h"
#include "catalogue/CatalogueReader.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AlertView.h"

#include <QUrl>

namespace Connectivity {

namespace {

QString configuredHost()
{
    return UserDefaults::standardUserDefaults()
        .stringForKey(QString::fromLatin1(SettingKeys::reachabilityHost))
        .trimmed();
}

// The server the audio of a catalogue comes from: the host of its first track address that names one.
QString trackHost()
{
    const CatalogueBooks books = CatalogueReader::readPlistGetAudioBookInOrder(QStringLiteral("ListAlbum"));
    for (qsizetype i = 0; i < books.books.size(); ++i) {
        // The list holds the books' own fields; their tracks are read from the file as each is asked for.
        const QVariantMap tracks = books.wholeBook(i).value(QStringLiteral("elements")).toMap();
        for (const QVariant &track : tracks) {
            const QString host = QUrl(track.toMap().value(QStringLiteral("url")).toString()).host();
            if (!host.isEmpty())
                return host;
        }
    }
    return {};
}

NetworkStatus probe()
{
    return Reachability::reachabilityWithHostName(probedHost())->currentReachabilityStatus();
}

} // namespace

QString probedHost()
{
    if (const QString host = configuredHost(); !host.isEmpty())
        return host;
    if (CatalogueReader::catalogueFile() != CatalogueReader::bundledCatalogueFile()) {
        if (const QString host = trackHost(); !host.isEmpty())
            return host;
    }
    return QString::fromLatin1(BuildSettings::reachabilityHost);
}

void resolveProbedHostInBackground()
{
    // A catalogue of the user's own is still being read: its server's name is looked up at the first check.
    if (configuredHost().isEmpty() && CatalogueReader::catalogueFile() != CatalogueReader::bundledCatalogueFile())
        return;
    Reachability::resolveInBackground(probedHost());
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
