#include "NetworkAccess.h"

#include "SignIn.h"
#include "SystemProxyFactory.h"

#include <QCoreApplication>
#include <QMutex>
#include <QAuthenticator>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>

namespace {

QMutex agentLock;
QByteArray agentName;
// The manager of the application's thread.
QPointer<QNetworkAccessManager> applicationManager;

} // namespace

QNetworkAccessManager *NetworkAccess::manager()
{
    thread_local QPointer<QNetworkAccessManager> current;
    if (current)
        return current;
    auto *manager = new QNetworkAccessManager;
    manager->setProxyFactory(new SystemProxyFactory);
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    // Direct: the authenticator must be filled before the signal returns.
    QObject::connect(manager, &QNetworkAccessManager::authenticationRequired, manager, &SignIn::authenticate,
                     Qt::DirectConnection);
    QCoreApplication *app = QCoreApplication::instance();
    if (app && app->thread() == QThread::currentThread()) {
        // Gone while the application still exists: Qt's network thread must not outlive it, which it would
        // as a child of the application.
        applicationManager = manager;
        qAddPostRoutine([] { delete applicationManager.data(); });
    } else {
        QObject::connect(QThread::currentThread(), &QThread::finished, manager, &QObject::deleteLater);
    }
    current = manager;
    return manager;
}

QNetworkRequest NetworkAccess::request(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, true);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(20);
    const QByteArray agent = userAgent();
    // A name with a line break in it would end the head early.
    if (!agent.isEmpty() && !agent.contains('\r') && !agent.contains('\n'))
        request.setHeader(QNetworkRequest::UserAgentHeader, agent);
    return request;
}

QByteArray NetworkAccess::userAgent()
{
    QMutexLocker locker(&agentLock);
    return agentName;
}

void NetworkAccess::setUserAgent(const QByteArray &agent)
{
    QMutexLocker locker(&agentLock);
    agentName = agent;
}
