#pragma once

#include <QHostAddress>
#include <QString>
#include <memory>
#include <optional>

enum class NetworkStatus
{
    NotReachable = 0,
    ReachableViaWWAN = 1,
    ReachableViaWiFi = 2
};

// Whether a host can be reached, and over which kind of interface. Each question is answered synchronously:
// the interface that the route to the host's address leaves by decides between a mobile (WWAN) network and any
// other network. The route is asked afresh every time; the host name's addresses come from the last lookup of
// that name while it is recent (renewed in the background once it is half a minute old), so that only a
// name not resolved before, or not for ten minutes, is resolved while the caller waits. A failed lookup is
// never kept.
class Reachability
{
public:
    static std::unique_ptr<Reachability> reachabilityWithHostName(const QString &host);

    // Blocks while the host name is resolved, unless it was resolved recently.
    NetworkStatus currentReachabilityStatus() const;

    // Starts resolving a host name in the background (on Qt's lookup threads, answered on the application's
    // thread), so that a first probe soon after need not wait for it.
    static void resolveInBackground(const QString &host);
    // Whether a recent lookup of the name is at hand.
    static bool hasRecentLookup(const QString &host);
    // How many probes have resolved a name while their caller waited.
    static int lookupsWaitedFor();
    // Forgets every lookup, for tests.
    static void forgetLookupsForTesting();

    QString hostName() const { return m_host; }

    // A WWAN device (DEVTYPE=wwan in <sysfsNetRoot>/<name>/uevent, or a ppp, wwan or rmnet interface) is a
    // mobile network; any other interface, loopback included, is wireless LAN; an empty or unusable name is
    // no network.
    static NetworkStatus classifyInterface(const QString &name,
                                           const QString &sysfsNetRoot = QStringLiteral("/sys/class/net"));

    // The name of the interface that traffic to the address leaves by, or nothing when there is no route.
    static std::optional<QString> outgoingInterface(const QHostAddress &address);

    // Makes every probe answer the given status (nothing restores the real probe). For tests of the screens'
    // guards, since a mobile network cannot be produced on a test machine.
    static void setStatusOverrideForTesting(std::optional<NetworkStatus> status);

private:
    explicit Reachability(const QString &host) : m_host(host) {}

    QString m_host;
};
