#pragma once

#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QAuthenticator;
class QNetworkReply;

// Sign-in to servers that answer 401 (Basic or Digest), once per server (scheme, host and port) for the whole
// process. A request that was refused asks with ask(); the user is asked through the prompt that the
// application installs (the platform shows no widget), unless the server's credentials are known already or
// the desktop's secret store (QtKeychain) remembers them. Credentials live in memory and, when the user asks
// for it, in the secret store: never in the settings, a log or a message. NetworkAccess hands them to every
// request of that server through QNetworkAccessManager::authenticationRequired (authenticate()).
//
// The service lives on the application's thread; authenticate() may be called from any thread.
class SignIn : public QObject
{
    Q_OBJECT
public:
    struct Credentials
    {
        QString user;
        QString password;
    };
    struct Question
    {
        // The server as the user may see it: scheme, host and port, never credentials.
        QString server;
        QString realm;
        // The credentials given last for this server were refused.
        bool refusedBefore = false;
        // Filled in the answer form: the name last used.
        QString user;
    };
    // The answer: no credentials when the user cancelled; remember asks for the secret store.
    using Answer = std::function<void(std::optional<Credentials> credentials, bool remember)>;
    using Prompt = std::function<void(const Question &question, Answer answer)>;

    explicit SignIn(QObject *parent = nullptr);
    ~SignIn() override;

    // The service the network stack uses; none until the application installs one, and then a 401 is a plain
    // failure.
    static SignIn *shared();
    static void setShared(SignIn *signIn);

    void setPrompt(Prompt prompt) { m_prompt = std::move(prompt); }
    bool canAsk() const { return bool(m_prompt); }
    // Whether the secret store is used (on by default); off, nothing is read from it or written to it.
    void setUsesSecretStore(bool uses) { m_usesSecretStore = uses; }
    // The name under which credentials are filed in the secret store; the application's name by default.
    QString secretStoreService() const;

    // A request to url was refused with 401 (challenge: its WWW-Authenticate header). done(true) runs when
    // credentials for the server are there to try, done(false) when the user cancelled; never before ask()
    // returns, and not at all once context is gone.
    void ask(const QUrl &url, const QByteArray &challenge, QObject *context, std::function<void(bool)> done);

    // The known credentials of the server of url, for requests that are not made through Qt's network stack.
    std::optional<Credentials> credentialsFor(const QUrl &url) const;
    // The server of url refused credentials that a request made outside Qt's network stack took from
    // credentialsFor(): the next ask() asks the user again, saying so, and the secret store forgets them.
    void refuse(const QUrl &url, const Credentials &given);

    // Fills the authenticator of a reply with the known credentials of its server, once per reply: asked
    // again, the reply's credentials were refused, and the reply fails.
    static void authenticate(QNetworkReply *reply, QAuthenticator *authenticator);

    static QString serverOf(const QUrl &url);

signals:
    // A write to or removal from the secret store for the server has ended; ok is false when it failed.
    void secretStoreUpdated(const QString &server, bool ok);

private:
    struct Known
    {
        Credentials credentials;
        int generation = 0;
        bool refused = false;
    };
    struct Waiter
    {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };
    void fill(QNetworkReply *reply, QAuthenticator *authenticator);
    void readRemembered(const QString &server, const QString &realm);
    void promptFor(const QString &server, const QString &realm);
    void answered(const QString &server, std::optional<Credentials> credentials, bool remember);
    void remember(const QString &server, const Credentials &credentials);
    void forget(const QString &server);
    void release(const QString &server, bool answered);

    Prompt m_prompt;
    bool m_usesSecretStore = true;
    mutable QMutex m_lock;
    QHash<QString, Known> m_known;
    int m_generation = 0;
    QHash<QString, QList<Waiter>> m_waiting;
    // Servers already looked up in the secret store in this process.
    QSet<QString> m_lookedUp;
    // Servers whose credentials the secret store holds, as far as this process knows.
    QSet<QString> m_stored;
};
