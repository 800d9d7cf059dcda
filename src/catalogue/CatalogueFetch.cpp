/*
 * Downloads the catalogue at one address and keeps a checked copy in the cache folder, with covers
 * beside it. start sends the request, readBody collects the body in a temporary file, finish
 * judges the answer, a worker thread checks the body, and keepChecked moves it into place; the
 * finished signal reports success and failure alike. The ETag and date stored next to the copy let
 * the next start ask only for a newer one. Covers take a shorter path through fetchCover but share
 * replyProblem.
 */
#include "CatalogueFetch.h"

#include "platform/plist/PropertyList.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <cstdio>

namespace {

const QString keptName = QStringLiteral("ListAlbum.plist");
const QString validatorsName = QStringLiteral("validators.ini");
constexpr int maximumRedirects = 20;

QString cataloguesRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + QStringLiteral("/catalogues");
}

QSettings validatorsOf(const QUrl &address)
{
    return QSettings(QDir(CatalogueFetch::keptFolder(address)).filePath(validatorsName),
                     QSettings::IniFormat);
}

QNetworkRequest requestFor(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects may go from http to https but not back, which Qt reports as InsecureRedirectError.
    // A transfer that stalls past the time limit is aborted, and replyProblem words that as a
    // timeout.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(maximumRedirects);
    request.setTransferTimeout(CatalogueNetwork::transferTimeoutMs);
    return request;
}

// A cover name is one plain file name beside the catalogue, as the covers of a catalogue file are.
bool isPlainFileName(const QString &name)
{
    // The name becomes part of an address and of a path in the kept folder. Barring slashes and a
    // leading dot keeps "../x.jpg" and hidden files out.
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/')) &&
           !name.contains(QLatin1Char('\\'));
}

bool isWebPage(QNetworkReply *reply)
{
    return reply->header(QNetworkRequest::ContentTypeHeader)
        .toString()
        .trimmed()
        .startsWith(QLatin1String("text/html"), Qt::CaseInsensitive);
}

} // namespace

QNetworkAccessManager *CatalogueNetwork::manager()
{
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        // http_proxy, https_proxy and no_proxy, as the streams honour them.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return manager;
}

CatalogueFetch::CatalogueFetch(const QUrl &address, QObject *parent) : QObject(parent), m_address(address) {}

CatalogueFetch::~CatalogueFetch()
{
    if (m_reply)
        m_reply->abort();
}

QString CatalogueFetch::keptFolder(const QUrl &address)
{
    const QByteArray hash =
        QCryptographicHash::hash(address.toEncoded(), QCryptographicHash::Sha1).toHex().left(16);
    return cataloguesRoot() + QLatin1Char('/') + QString::fromLatin1(hash);
}

QString CatalogueFetch::keptFile(const QUrl &address)
{
    return QDir(keptFolder(address)).filePath(keptName);
}

bool CatalogueFetch::hasKeptCopy() const
{
    return QFileInfo(keptFile(m_address)).isFile();
}

QDateTime CatalogueFetch::lastChecked() const
{
    // If the copy is gone, its stored check time no longer holds back a refresh.
    if (!hasKeptCopy())
        return {};
    return validatorsOf(m_address).value(QStringLiteral("checked")).toDateTime();
}

void CatalogueFetch::start()
{
    if (isRunning())
        return;
    QNetworkRequest request = requestFor(m_address);
    // Without a copy the request must be unconditional: a 304 has no body, and there would be
    // nothing to read.
    if (hasKeptCopy()) {
        const QSettings validators = validatorsOf(m_address);
        const QString etag = validators.value(QStringLiteral("etag")).toString();
        const QString modified = validators.value(QStringLiteral("lastModified")).toString();
        if (!etag.isEmpty())
            request.setRawHeader("If-None-Match", etag.toUtf8());
        if (!modified.isEmpty())
            request.setRawHeader("If-Modified-Since", modified.toUtf8());
    }
    QDir().mkpath(cataloguesRoot());
    // The body goes to a file beside the kept folders, not into one: a fetch that fails leaves nothing kept.
    m_body = std::make_unique<QTemporaryFile>(cataloguesRoot() + QStringLiteral("/.fetch-XXXXXX"));
    // A file that cannot be opened is only noted here; the request still runs, and the failure
    // comes out through the signal in finish.
    m_writeFailed = !m_body->open();
    m_reply = CatalogueNetwork::manager()->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, [this] { readBody(m_reply); });
    connect(m_reply, &QNetworkReply::finished, this, &CatalogueFetch::finish);
}

void CatalogueFetch::readBody(QNetworkReply *reply)
{
    // Only the body of the final answer is the catalogue; a 304 or an error page is not written.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The data is taken out of the reply whatever the status, so an unwanted body does not pile
    // up. After one short write the rest is dropped.
    const QByteArray data = reply->readAll();
    if (status == 200 && !m_writeFailed && m_body->write(data) != data.size())
        m_writeFailed = true;
}

QString CatalogueFetch::replyProblem(QNetworkReply *reply) const
{
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The status goes first because Qt also sets an error for 4xx and 5xx answers, and "the server
    // answered 404 Not Found" says more.
    if (status >= 400) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        return QStringLiteral("the server answered %1 %2").arg(status).arg(phrase).trimmed();
    }
    switch (reply->error()) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("it redirects in a loop (more than %1 redirects)").arg(maximumRedirects);
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("it redirects from https to plain http");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("the secure connection failed (%1)").arg(reply->errorString());
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("the server did not answer in time");
    default:
        return QStringLiteral("the server cannot be reached (%1)").arg(reply->errorString());
    }
    if (status != 200 && status != 304)
        return QStringLiteral("the server answered %1").arg(status);
    return {};
}

void CatalogueFetch::finish()
{
    QNetworkReply *reply = m_reply;
    // Takes what arrived since the last readyRead; it has to come before m_body is moved away
    // below.
    readBody(reply);
    m_reply = nullptr;
    reply->deleteLater();
    // Held locally, the temporary file is deleted by each early return below.
    std::unique_ptr<QTemporaryFile> body = std::move(m_body);
    const auto fail = [this](const QString &reason) { emit finished(false, false, reason); };

    if (const QString problem = replyProblem(reply); !problem.isEmpty())
        return fail(problem);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status == 304) {
        if (!hasKeptCopy())
            return fail(QStringLiteral("the server answered 304 Not Modified without a copy to keep"));
        // The copy, its ETag and its date still hold, so only the check time moves on.
        validatorsOf(m_address).setValue(QStringLiteral("checked"), QDateTime::currentDateTimeUtc());
        emit finished(true, false, QString());
        return;
    }
    if (isWebPage(reply))
        return fail(QStringLiteral("the server sent a web page (text/html), not a property list"));
    if (m_writeFailed || !body->flush())
        return fail(QStringLiteral("the copy cannot be written to %1").arg(cataloguesRoot()));
    // A large catalogue takes a while to read: it is checked on a worker thread, as the reader reads it.
    body->close();
    // The member keeps the file on disk while the worker reads it. The ETag and date are stored
    // too, as the reply may be gone by the time keepChecked needs them.
    m_checking = std::move(body);
    m_etag = QString::fromUtf8(reply->rawHeader("ETag"));
    m_lastModified = QString::fromUtf8(reply->rawHeader("Last-Modified"));
    // Only a true or false comes back from the worker, not the whole catalogue: true when the root
    // is a dictionary.
    auto *check = new PropertyListReader(
        m_checking->fileName(), 1,
        [](const QVariant &root) { return QVariant(root.typeId() == QMetaType::QVariantMap); }, this);
    m_check = check;
    connect(check, &PropertyListReader::finished, this, [this, check] {
        check->deleteLater();
        m_check = nullptr;
        keepChecked(check->waitForResult());
    });
}

void CatalogueFetch::keepChecked(const PropertyListReader::Result &result)
{
    const std::unique_ptr<QTemporaryFile> body = std::move(m_checking);
    // No value means the file could not be read as a property list; a false value means it could,
    // but its root is something else.
    if (!result.value)
        return emit finished(false, false,
                             QStringLiteral("the reply is not a property list (%1)").arg(result.error));
    if (!result.value->toBool())
        return emit finished(false, false,
                             QStringLiteral("the reply is not a catalogue (its root is not a dictionary)"));
    const QString folder = keptFolder(m_address);
    QDir().mkpath(folder);
    // Renamed over the old copy in one step: the reader sees the old copy or the whole new one.
    if (std::rename(QFile::encodeName(body->fileName()).constData(),
                    QFile::encodeName(keptFile(m_address)).constData()) != 0)
        return emit finished(false, false, QStringLiteral("the copy cannot be kept in %1").arg(folder));
    // The file has its final name now, so the temporary object must let go of it; until here every
    // failing return deletes it.
    body->setAutoRemove(false);
    // Has to follow the rename. A new ETag beside an old copy would make the server answer 304
    // from then on, and the old copy would stay.
    writeValidators(m_etag, m_lastModified);
    emit finished(true, true, QString());
}

void CatalogueFetch::writeValidators(const QString &etag, const QString &lastModified)
{
    QSettings validators = validatorsOf(m_address);
    validators.setValue(QStringLiteral("address"), m_address.toString());
    validators.setValue(QStringLiteral("etag"), etag);
    validators.setValue(QStringLiteral("lastModified"), lastModified);
    validators.setValue(QStringLiteral("checked"), QDateTime::currentDateTimeUtc());
}

void CatalogueFetch::fetchCover(const QString &name)
{
    if (!isPlainFileName(name) || m_coversAsked.contains(name))
        return;
    // Entered before the answer arrives, so each name is asked for once per object, and a failed
    // cover is not tried again by it.
    m_coversAsked.insert(name);
    QUrl relative;
    // setPath takes the name literally, so "a#1.jpg" is not cut at the "#". Resolved against a
    // catalogue at "/books/list.plist", "dune.jpg" becomes "/books/dune.jpg" on the same host.
    relative.setPath(name);
    const QUrl url = m_address.resolved(relative);
    QNetworkReply *reply = CatalogueNetwork::manager()->get(requestFor(url));
    connect(reply, &QNetworkReply::finished, this, [this, reply, name, url] {
        reply->deleteLater();
        const QByteArray data = reply->readAll();
        if (const QString problem = replyProblem(reply); !problem.isEmpty() || isWebPage(reply)) {
            qInfo().noquote() << QStringLiteral("Cover %1 cannot be fetched: %2")
                                     .arg(url.toString(),
                                          problem.isEmpty() ? QStringLiteral("a web page") : problem);
            return;
        }
        if (QImage::fromData(data).isNull()) {
            qInfo().noquote() << QStringLiteral("Cover %1 is not an image").arg(url.toString());
            return;
        }
        QDir().mkpath(keptFolder(m_address));
        // QSaveFile renames its finished file into place on commit, so a half-written cover is not
        // seen, and a return without commit leaves an older one as it was.
        QSaveFile file(QDir(keptFolder(m_address)).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
            return;
        emit coverArrived(name);
    });
}
