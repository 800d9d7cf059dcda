#pragma once

#include <QByteArray>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkRequest;

// The one place where HTTP clients are set up, so that downloads, catalogue and cover fetches behave alike:
// one manager per thread (connections reused per host), the system's proxies (SystemProxyFactory), HTTP/2 where
// the server offers it, redirects followed up to 20 but never from HTTPS down to plain HTTP, and the
// application's name as the User-Agent; a server that asks for a password gets the credentials SignIn knows.
//
//     QNetworkReply *reply = NetworkAccess::manager()->get(NetworkAccess::request(url));
class NetworkAccess
{
public:
    // This thread's manager, made on first use; on the application's thread it goes with the application.
    static QNetworkAccessManager *manager();
    // A GET of the URL with the shared settings; callers may change any of them.
    static QNetworkRequest request(const QUrl &url);

    // What requests call the application; Qt's own default when empty. Set once at start.
    static QByteArray userAgent();
    static void setUserAgent(const QByteArray &agent);
};
