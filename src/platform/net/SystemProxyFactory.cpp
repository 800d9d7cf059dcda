/*
 * Turns the proxy variables of the environment into one Qt proxy per query. queryProxy() works out
 * scheme, host and port and reads the variables; proxyFor() picks the value for the scheme, lets
 * bypasses() test the no-proxy list and parses what remains. proxyFor() reads no environment
 * itself, so its result follows from its arguments alone.
 */
#include "SystemProxyFactory.h"

#include <QUrl>

namespace {

QByteArray variable(const char *lower, const char *upper)
{
    const QByteArray value = qgetenv(lower).trimmed();
    // A lower-case variable that is set but blank counts as unset, so the upper-case one is used.
    return value.isEmpty() ? qgetenv(upper).trimmed() : value;
}

bool bypasses(const QByteArray &noProxy, const QString &host, int port)
{
    const QString name = host.toLower();
    for (QByteArray entry : noProxy.split(',')) {
        entry = entry.trimmed().toLower();
        if (entry.isEmpty())
            continue;
        if (entry == "*")
            return true;
        int entryPort = -1;
        // "host:port", "[v6]:port" or a bare IPv6 address.
        const qsizetype colon = entry.lastIndexOf(':');
        // Exactly one colon marks a port: host:8080 is split, while ::1 has two and stays whole.
        if (colon > 0 && entry.count(':') == 1) {
            entryPort = entry.mid(colon + 1).toInt();
            entry.truncate(colon);
        } else if (entry.startsWith('[') && entry.contains("]:")) {
            // [::1]:8080 gives port 8080 and [::1], whose brackets come off below because
            // QUrl::host() returns IPv6 addresses without them.
            entryPort = entry.mid(entry.indexOf("]:") + 2).toInt();
            entry = entry.left(entry.indexOf("]:") + 1);
        }
        if (entry.startsWith('[') && entry.endsWith(']'))
            entry = entry.mid(1, entry.size() - 2);
        if (entry.startsWith("*."))
            entry.remove(0, 2);
        else if (entry.startsWith('.'))
            entry.remove(0, 1);
        if (entryPort != -1 && entryPort != port)
            continue;
        const QString domain = QString::fromLatin1(entry);
        // The added dot keeps the match to whole labels: example.com covers a.example.com but not
        // badexample.com.
        if (name == domain || name.endsWith(QLatin1Char('.') + domain))
            return true;
    }
    return false;
}

} // namespace

QNetworkProxy SystemProxyFactory::proxyFor(const QString &scheme, const QString &host, int port,
                                           const QByteArray &httpProxy, const QByteArray &httpsProxy,
                                           const QByteArray &noProxy)
{
    const bool encrypted = scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const QByteArray value = encrypted ? httpsProxy : httpProxy;
    if (value.isEmpty() || bypasses(noProxy, host, port))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    QUrl url = QUrl::fromEncoded(value.contains("://") ? value : "http://" + value);
    if (!url.isValid() || url.host().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QString proxyScheme = url.scheme().toLower();
    const bool socks = proxyScheme.startsWith(QLatin1String("socks"));
    return QNetworkProxy(socks ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, url.host(),
                         quint16(url.port(socks ? 1080 : 80)), url.userName(QUrl::FullyDecoded),
                         url.password(QUrl::FullyDecoded));
}

QList<QNetworkProxy> SystemProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    const QUrl url = query.url();
    const QString scheme = url.scheme().isEmpty() ? query.protocolTag() : url.scheme();
    const QString host = url.host().isEmpty() ? query.peerHostName() : url.host();
    // The URL's own port wins, then the query's peer port, then the scheme's default.
    const int port = url.port(query.peerPort() > 0 ? query.peerPort() : (scheme == QLatin1String("https") ? 443 : 80));
    return {proxyFor(scheme, host, port, variable("http_proxy", "HTTP_PROXY"), variable("https_proxy", "HTTPS_PROXY"),
                     variable("no_proxy", "NO_PROXY"))};
}
