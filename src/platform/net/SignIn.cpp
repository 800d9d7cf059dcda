/*
 * Collects credentials for servers that answered 401 and offers them to replies. ask() queues the
 * caller under its server's key; the first caller starts readRemembered() or promptFor(), and
 * either path ends in release(), which answers the whole queue. Known credentials carry a
 * generation number, which fill() also stamps on the reply, so that a repeated call for one reply
 * can tell a refusal from newer credentials. m_lock guards m_known and m_generation, which other
 * threads reach through authenticate(); the waiting lists and the secret store sets belong to the
 * service's own thread.
 */
#include "SignIn.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace {

QMutex sharedLock;
SignIn *sharedSignIn = nullptr;

// The reply property that holds the generation of the credentials given to it.
constexpr char givenProperty[] = "harkwellSignInGiven";

// The realm of a challenge, shown to the user as the server's own words; kept short since any server can
// put anything there.
QString realmOf(const QByteArray &challenge)
{
    static const QRegularExpression realm(QStringLiteral("realm=\"([^\"]*)\""), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = realm.match(QString::fromUtf8(challenge));
    return match.hasMatch() ? match.captured(1).left(80) : QString();
}

} // namespace

SignIn::SignIn(QObject *parent) : QObject(parent) {}

SignIn::~SignIn()
{
    QMutexLocker locker(&sharedLock);
    if (sharedSignIn == this)
        sharedSignIn = nullptr;
}

SignIn *SignIn::shared()
{
    QMutexLocker locker(&sharedLock);
    return sharedSignIn;
}

void SignIn::setShared(SignIn *signIn)
{
    QMutexLocker locker(&sharedLock);
    sharedSignIn = signIn;
}

QString SignIn::secretStoreService() const
{
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("sign-in") : name;
}

QString SignIn::serverOf(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
    return QStringLiteral("%1://%2:%3").arg(scheme, url.host().toLower()).arg(port);
}

void SignIn::authenticate(QNetworkReply *reply, QAuthenticator *authenticator)
{
    // Held until fill() returns: the destructor takes the same lock, so the service cannot go away
    // under a caller on another thread.
    QMutexLocker locker(&sharedLock);
    if (sharedSignIn)
        sharedSignIn->fill(reply, authenticator);
}

void SignIn::fill(QNetworkReply *reply, QAuthenticator *authenticator)
{
    const QString server = serverOf(reply->url());
    QMutexLocker locker(&m_lock);
    auto known = m_known.find(server);
    // An unset property reads as 0, which no credentials carry because the counter is raised
    // before its first use.
    const int given = reply->property(givenProperty).toInt();
    // Being asked again means the offered credentials failed, but this counts only while they are
    // the current ones: a reply given generation 3 says nothing against generation 4, and is
    // offered that one below.
    if (given != 0 && known != m_known.end() && known->generation == given && !known->refused) {
        known->refused = true;
        // Refused credentials are not offered again at the next start.
        QMetaObject::invokeMethod(this, [this, server] {
            // Runs later on the service's thread, because m_stored is not covered by m_lock and
            // fill() may run on another thread.
            if (m_stored.contains(server))
                forget(server);
        }, Qt::QueuedConnection);
    }
    // Leaving the authenticator untouched is what makes the reply fail.
    if (known == m_known.end() || known->refused || known->generation == given)
        return;
    authenticator->setUser(known->credentials.user);
    authenticator->setPassword(known->credentials.password);
    reply->setProperty(givenProperty, known->generation);
}

std::optional<SignIn::Credentials> SignIn::credentialsFor(const QUrl &url) const
{
    QMutexLocker locker(&m_lock);
    const auto known = m_known.constFind(serverOf(url));
    if (known == m_known.constEnd() || known->refused)
        return std::nullopt;
    return known->credentials;
}

void SignIn::refuse(const QUrl &url, const Credentials &given)
{
    const QString server = serverOf(url);
    {
        QMutexLocker locker(&m_lock);
        const auto known = m_known.find(server);
        // Newer credentials, given meanwhile, have not been tried yet.
        if (known == m_known.end() || known->refused || known->credentials.user != given.user ||
            known->credentials.password != given.password)
            return;
        // The entry stays, marked, so that promptFor() can still show the user name and say that
        // it was refused.
        known->refused = true;
    }
    if (m_stored.contains(server))
        forget(server);
}

void SignIn::ask(const QUrl &url, const QByteArray &challenge, QObject *context, std::function<void(bool)> done)
{
    const QString server = serverOf(url);
    bool usable = false;
    {
        QMutexLocker locker(&m_lock);
        const auto known = m_known.constFind(server);
        usable = known != m_known.constEnd() && !known->refused;
    }
    if (usable) {
        // Given meanwhile, to another request of the server.
        QTimer::singleShot(0, context, [done] { done(true); });
        return;
    }
    QList<Waiter> &waiting = m_waiting[server];
    waiting.append({context, std::move(done)});
    // Three requests refused together lead to one question: the first starts it, the others wait
    // for the same release().
    if (waiting.size() > 1)
        return;
    const QString realm = realmOf(challenge);
    QTimer::singleShot(0, this, [this, server, realm] {
        if (m_usesSecretStore && !m_lookedUp.contains(server))
            readRemembered(server, realm);
        else
            promptFor(server, realm);
    });
}

void SignIn::readRemembered(const QString &server, const QString &realm)
{
    // Set before the result is in and kept after a failure, so a server is read at most once;
    // later questions go straight to the prompt.
    m_lookedUp.insert(server);
    // Not a child: the secret store's client calls back into a running job, which must outlive this service.
    auto *job = new QKeychain::ReadPasswordJob(secretStoreService());
    job->setAutoDelete(true);
    job->setKey(server);
    connect(job, &QKeychain::Job::finished, this, [this, server, realm](QKeychain::Job *finished) {
        auto *read = static_cast<QKeychain::ReadPasswordJob *>(finished);
        const QJsonObject entry = QJsonDocument::fromJson(read->textData().toUtf8()).object();
        // Text that is not JSON parses to an empty object, so a damaged entry ends in the prompt
        // just like a missing one.
        if (read->error() != QKeychain::NoError || !entry.contains(QLatin1String("user"))) {
            if (read->error() != QKeychain::NoError && read->error() != QKeychain::EntryNotFound)
                qInfo().noquote() << QStringLiteral("Secret store not read for %1: %2").arg(server, read->errorString());
            promptFor(server, realm);
            return;
        }
        m_stored.insert(server);
        {
            QMutexLocker locker(&m_lock);
            m_known.insert(server, {{entry.value(QLatin1String("user")).toString(),
                                     entry.value(QLatin1String("password")).toString()},
                                    ++m_generation,
                                    false});
        }
        // m_lock is released by now, as it must be: a waiter's callback may call credentialsFor(),
        // which takes it, and QMutex is not recursive.
        release(server, true);
    });
    job->start();
}

void SignIn::promptFor(const QString &server, const QString &realm)
{
    if (!m_prompt) {
        release(server, false);
        return;
    }
    Question question;
    question.server = server;
    question.realm = realm;
    {
        QMutexLocker locker(&m_lock);
        const auto known = m_known.constFind(server);
        if (known != m_known.constEnd()) {
            question.refusedBefore = known->refused;
            question.user = known->credentials.user;
        }
    }
    // The answer may come after the service is gone, or at once, which is why m_lock is free here.
    // Until it comes, the waiters stay and later asks for the server only join them.
    QPointer<SignIn> self(this);
    m_prompt(question, [self, server](std::optional<Credentials> credentials, bool remember) {
        if (self)
            self->answered(server, std::move(credentials), remember);
    });
}

void SignIn::answered(const QString &server, std::optional<Credentials> credentials, bool remember)
{
    if (!credentials) {
        release(server, false);
        return;
    }
    {
        QMutexLocker locker(&m_lock);
        m_known.insert(server, {*credentials, ++m_generation, false});
    }
    if (m_usesSecretStore) {
        // What the user typed outranks a stored entry, so the store is not read for this server
        // any more; without remember, an older stored entry is removed.
        m_lookedUp.insert(server);
        if (remember)
            this->remember(server, *credentials);
        else if (m_stored.contains(server))
            forget(server);
    }
    release(server, true);
}

void SignIn::remember(const QString &server, const Credentials &credentials)
{
    auto *job = new QKeychain::WritePasswordJob(secretStoreService());
    job->setAutoDelete(true);
    job->setKey(server);
    const QJsonObject entry{{QLatin1String("user"), credentials.user},
                            {QLatin1String("password"), credentials.password}};
    job->setTextData(QString::fromUtf8(QJsonDocument(entry).toJson(QJsonDocument::Compact)));
    connect(job, &QKeychain::Job::finished, this, [this, server](QKeychain::Job *finished) {
        const bool ok = finished->error() == QKeychain::NoError;
        if (ok)
            m_stored.insert(server);
        else
            qInfo().noquote() << QStringLiteral("Secret store not written for %1: %2").arg(server, finished->errorString());
        emit secretStoreUpdated(server, ok);
    });
    job->start();
}

void SignIn::forget(const QString &server)
{
    // Removed before the job ends, so a second refusal starts no second deletion.
    m_stored.remove(server);
    auto *job = new QKeychain::DeletePasswordJob(secretStoreService());
    job->setAutoDelete(true);
    job->setKey(server);
    connect(job, &QKeychain::Job::finished, this, [this, server](QKeychain::Job *finished) {
        emit secretStoreUpdated(server, finished->error() == QKeychain::NoError ||
                                            finished->error() == QKeychain::EntryNotFound);
    });
    job->start();
}

void SignIn::release(const QString &server, bool answered)
{
    // The list is taken out first, so a callback that calls ask() again starts a new list and a
    // new question instead of changing the one being walked.
    const QList<Waiter> waiting = m_waiting.take(server);
    for (const Waiter &waiter : waiting) {
        // Checked for each in turn, since an earlier callback may have destroyed a later waiter's
        // context.
        if (waiter.context)
            waiter.done(answered);
    }
}
