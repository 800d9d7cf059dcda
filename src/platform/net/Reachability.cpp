/*
 * Answers a probe in three steps: host name to addresses, address to outgoing interface, interface
 * to kind of network. The addresses come from a table shared by all instances, which both waiting
 * probes and background lookups fill through keep(). The route and the interface are worked out
 * anew for each probe, so a change of network shows at once even while the addresses are old. A
 * status override skips all of these steps.
 */
#include "Reachability.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// -1 for no override, otherwise the NetworkStatus value.
std::atomic<int> statusOverride{-1};

// A lookup 10 seconds old is used as it is, one 45 seconds old is used and renewed in the
// background, and one 11 minutes old is resolved again while the caller waits.
constexpr qint64 renewAfterMs = 30 * 1000;
constexpr qint64 keepForMs = 10 * 60 * 1000;

struct Lookup
{
    QList<QHostAddress> addresses;
    QElapsedTimer age;
};

// Probes run on the main thread, and background lookups answer there, so the table needs no lock.
QHash<QString, Lookup> &lookups()
{
    static QHash<QString, Lookup> table;
    return table;
}

// Names whose background lookup has not answered yet, so that repeated probes do not start a
// second one.
QSet<QString> &lookupsUnderWay()
{
    static QSet<QString> names;
    return names;
}

int waitedFor = 0;

void keep(const QString &host, const QHostInfo &info)
{
    // A failed or empty answer leaves an earlier entry and its age alone, so a failed renewal does
    // not lose addresses that are still usable.
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return;
    Lookup &lookup = lookups()[host];
    lookup.addresses = info.addresses();
    lookup.age.start();
}

// Closes the socket on every return path of outgoingInterface(). It cannot be copied, as two
// copies would close the same descriptor twice.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// A file that cannot be opened counts as not mobile.
bool hasWwanDevType(const QString &ueventPath)
{
    QFile uevent(ueventPath);
    if (!uevent.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // sysfs reports a page-sized length for every attribute, so read until the data ends rather than trusting
    // atEnd(); a uevent file is a few lines long.
    const QByteArray content = uevent.read(64 * 1024);
    const auto lines = content.split('\n');
    return std::any_of(lines.cbegin(), lines.cend(),
                       [](const QByteArray &line) { return line.trimmed() == "DEVTYPE=wwan"; });
}

} // namespace

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(const QString &host)
{
    return std::unique_ptr<Reachability>(new Reachability(host));
}

void Reachability::setStatusOverrideForTesting(std::optional<NetworkStatus> status)
{
    // The marker for no override is -1 because 0 is itself a status, NotReachable.
    statusOverride = status ? int(*status) : -1;
}

NetworkStatus Reachability::classifyInterface(const QString &name, const QString &sysfsNetRoot)
{
    // The name becomes one component of a path below, so a slash or a dot name would lead out of
    // the interface's own directory.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return NetworkStatus::NotReachable;
    // Names such as ppp0 or wwan0 are decided here without reading sysfs; eth0 goes on to the
    // uevent check.
    for (const char *prefix : {"ppp", "wwan", "rmnet"}) {
        if (name.startsWith(QLatin1String(prefix)))
            return NetworkStatus::ReachableViaWWAN;
    }
    if (hasWwanDevType(sysfsNetRoot + QLatin1Char('/') + name + QStringLiteral("/uevent")))
        return NetworkStatus::ReachableViaWWAN;
    return NetworkStatus::ReachableViaWiFi;
}

std::optional<QString> Reachability::outgoingInterface(const QHostAddress &address)
{
    // Connecting a datagram socket sends nothing; it only asks the kernel to pick the route, whose source
    // address then names the interface.
    sockaddr_storage remote{};
    socklen_t remoteLength = 0;
    const bool isV4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    if (isV4) {
        auto *in = reinterpret_cast<sockaddr_in *>(&remote);
        in->sin_family = AF_INET;
        in->sin_port = htons(9);
        // toIPv4Address() gives a number in host byte order, which must be swapped; the IPv6 bytes
        // below are already in network order.
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        remoteLength = sizeof(sockaddr_in);
    } else if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&remote);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(9);
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof(bytes.c));
        // A link-local address is ambiguous without its interface, so the scope goes along as an
        // index; it is 0 when there is none.
        in6->sin6_scope_id = uint32_t(QNetworkInterface::interfaceIndexFromName(address.scopeId()));
        remoteLength = sizeof(sockaddr_in6);
    } else {
        return std::nullopt;
    }
    const FileDescriptor socket(::socket(isV4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // A missing route shows up as a failed connect(). A socket that cannot be created gives the
    // same answer.
    if (socket.get() < 0 || ::connect(socket.get(), reinterpret_cast<sockaddr *>(&remote), remoteLength) != 0)
        return std::nullopt;
    sockaddr_storage local{};
    socklen_t localLength = sizeof(local);
    if (::getsockname(socket.get(), reinterpret_cast<sockaddr *>(&local), &localLength) != 0)
        return std::nullopt;
    QHostAddress source(reinterpret_cast<sockaddr *>(&local));
    // Scope ids are dropped on both sides of the comparison below, so that the bare address
    // decides the match.
    source.setScopeId(QString());

    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            QHostAddress candidate = entry.ip();
            candidate.setScopeId(QString());
            if (candidate == source)
                return interface.name();
        }
    }
    // Routed, but from an address no interface lists (rare, e.g. a tunnel being torn down): usable all the
    // same, and not known to be mobile.
    return QString();
}

NetworkStatus Reachability::currentReachabilityStatus() const
{
    if (const int forced = statusOverride.load(); forced >= 0)
        return NetworkStatus(forced);
    if (m_host.isEmpty())
        return NetworkStatus::NotReachable;
    QHostAddress literal;
    QList<QHostAddress> addresses;
    // A literal IP address needs no lookup and never enters the table.
    if (literal.setAddress(m_host)) {
        addresses.append(literal);
    } else {
        const auto known = lookups().constFind(m_host);
        if (known != lookups().cend() && known->age.elapsed() < keepForMs) {
            addresses = known->addresses;
            if (known->age.elapsed() >= renewAfterMs)
                resolveInBackground(m_host);
        } else {
            // Counted before the lookup, so failed ones are included.
            ++waitedFor;
            const QHostInfo info = QHostInfo::fromName(m_host);
            if (info.error() != QHostInfo::NoError)
                return NetworkStatus::NotReachable;
            keep(m_host, info);
            addresses = info.addresses();
        }
    }
    // The first address with a route decides. On a network without IPv6, for instance, an IPv6
    // address is passed over and an IPv4 address after it is used.
    for (const QHostAddress &address : std::as_const(addresses)) {
        const std::optional<QString> interface = outgoingInterface(address);
        if (!interface)
            continue;
        // Must come before classifyInterface(), which takes an empty name for no network.
        if (interface->isEmpty())
            return NetworkStatus::ReachableViaWiFi;
        return classifyInterface(*interface);
    }
    return NetworkStatus::NotReachable;
}

void Reachability::resolveInBackground(const QString &host)
{
    QHostAddress literal;
    QCoreApplication *app = QCoreApplication::instance();
    // The application object is the context of the answer, so without one no lookup can start.
    if (!app || host.isEmpty() || literal.setAddress(host) || lookupsUnderWay().contains(host))
        return;
    lookupsUnderWay().insert(host);
    QHostInfo::lookupHost(host, app, [host](const QHostInfo &info) {
        // Removed whether the lookup succeeded or not; otherwise a failed name could not be
        // resolved in the background again.
        lookupsUnderWay().remove(host);
        keep(host, info);
    });
}

bool Reachability::hasRecentLookup(const QString &host)
{
    const auto known = lookups().constFind(host);
    // The same age limit as in currentReachabilityStatus(), so true means that a probe made now
    // would not wait.
    return known != lookups().cend() && known->age.elapsed() < keepForMs;
}

int Reachability::lookupsWaitedFor()
{
    return waitedFor;
}

void Reachability::forgetLookupsForTesting()
{
    // Lookups under way are not stopped, and their answers still enter the table later.
    lookups().clear();
    waitedFor = 0;
}
