#pragma once

#include <QNetworkProxyFactory>

// The proxies the system names in the environment, as command-line tools and FFmpeg read them: https_proxy for
// HTTPS URLs, http_proxy for the others, each in lower case first and then in upper case, and no_proxy's
// comma-separated hosts (a domain covers its subdomains, a leading dot or "*." is allowed, "host:port" matches
// that port only, "*" matches all) go direct. A proxy URL's user name and password are its credentials.
// Read at every query, so a change of the environment takes effect at the next request.
class SystemProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;

    // The proxy a URL of this scheme, host and port goes through under the given variables (empty values
    // count as unset); NoProxy when it goes direct.
    static QNetworkProxy proxyFor(const QString &scheme, const QString &host, int port,
                                  const QByteArray &httpProxy, const QByteArray &httpsProxy,
                                  const QByteArray &noProxy);
};
