/*
 * Settles which catalogue is read and which folder holds its library. Every choice, whether read
 * from the user defaults or newly given, ends in apply, which sets the kind, the identity and the
 * reader's file; keep then writes a new choice to the defaults. The static folder methods work
 * from the identity that apply leaves in a shared variable, so they give the data folder until
 * apply has run. For an address, a CatalogueFetch does the network work.
 */
#include "CatalogueChoice.h"

#include "CatalogueFetch.h"
#include "CatalogueReader.h"
#include "app/SettingKeys.h"
#include "platform/defaults/UserDefaults.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString storeFileName = QStringLiteral("Harkwell.sqlite");

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

// The library of the catalogue in use is looked up often (every download path); the identity is set with it.
QString &identityInUse()
{
    static QString identity;
    return identity;
}

bool isWebAddress(const QUrl &url)
{
    // A host is required as well, so an http text without one is not a web address, and a bare
    // "list.plist" goes on to be taken as a file.
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// A text with a scheme of its own ("ftp://…") is an address the player cannot read, not a file name.
bool looksLikeOtherAddress(const QString &given)
{
    const QUrl url(given);
    return given.contains(QLatin1String("://")) && !url.scheme().isEmpty() &&
           url.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) != 0;
}

QString addressAlert(const QString &address, const QString &reason)
{
    return QStringLiteral("The catalogue at %1 cannot be used: %2.").arg(address, reason);
}

QString fileAlert(const QString &path, const QString &reason)
{
    return QStringLiteral("The catalogue file %1 cannot be used: %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

} // namespace

CatalogueChoice *CatalogueChoice::shared()
{
    static CatalogueChoice *choice = new CatalogueChoice;
    return choice;
}

QString CatalogueChoice::libraryFolderOf(const QString &identity)
{
    if (identity.isEmpty())
        return dataFolder();
    // The first 16 hex digits of the SHA-1 make a folder name free of slashes and colons. A change
    // to this rule would leave existing libraries behind under their old names.
    const QByteArray hash =
        QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    return dataFolder() + QStringLiteral("/libraries/") + QString::fromLatin1(hash);
}

QString CatalogueChoice::libraryFolder()
{
    const QString folder = libraryFolderOf(identityInUse());
    QDir().mkpath(folder);
    // Says whose library a folder of hashed name is, for a person looking in the data folder.
    const QString label = folder + QStringLiteral("/catalogue.txt");
    if (!identityInUse().isEmpty() && !QFileInfo::exists(label)) {
        QFile file(label);
        if (file.open(QIODevice::WriteOnly))
            file.write(identityInUse().toUtf8() + '\n');
    }
    return folder;
}

QString CatalogueChoice::downloadRoot()
{
    return libraryFolder() + QStringLiteral("/downloads");
}

void CatalogueChoice::apply(Kind kind, const QString &value)
{
    m_kind = kind;
    m_inUse = kind == Kind::Bundled ? QString() : value;
    identityInUse() = m_inUse;
    // A file or the bundled catalogue needs no fetch. m_fetch is left as it was, which is why
    // refresh and fetchCover test the kind as well.
    if (kind != Kind::Address) {
        CatalogueReader::setCatalogueFile(m_inUse);
        return;
    }
    const QUrl address(value);
    CatalogueReader::setCatalogueFile(CatalogueFetch::keptFile(address));
    // The same address again keeps its fetch, and with it a running request and the covers already
    // asked for.
    if (m_fetch && m_fetch->address() == address)
        return;
    if (m_fetch)
        m_fetch->deleteLater();
    m_fetch = new CatalogueFetch(address, this);
    connect(m_fetch, &CatalogueFetch::coverArrived, this, &CatalogueChoice::coverArrived);
    // A check that found nothing newer (ok, not changed) stays silent, so listeners are told only
    // of a new copy. A failure changes neither the choice nor the reader's file.
    connect(m_fetch, &CatalogueFetch::finished, this, [this](bool ok, bool changed, const QString &reason) {
        if (ok && changed)
            emit catalogueRefreshed();
        else if (!ok)
            qInfo().noquote() << QStringLiteral(
                                     "Catalogue %1 cannot be refreshed: %2; the copy kept on %3 is read")
                                     .arg(m_inUse, reason,
                                          m_fetch->lastChecked().toLocalTime().toString(Qt::ISODate));
    });
}

void CatalogueChoice::keep()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // Both keys go first so that at most one is left. applyKept asks for the address before the
    // file, so an old address left here would win over a newly chosen file.
    defaults.removeObjectForKey(key(SettingKeys::catalogueFile));
    defaults.removeObjectForKey(key(SettingKeys::catalogueAddress));
    if (m_kind == Kind::File)
        defaults.setObject(m_inUse, key(SettingKeys::catalogueFile));
    else if (m_kind == Kind::Address)
        defaults.setObject(m_inUse, key(SettingKeys::catalogueAddress));
    defaults.synchronize();
}

void CatalogueChoice::applyKept(bool reset)
{
    m_lastAttempt = QDateTime();
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (reset) {
        defaults.removeObjectForKey(key(SettingKeys::catalogueFile));
        defaults.removeObjectForKey(key(SettingKeys::catalogueAddress));
        defaults.synchronize();
    }
    // A kept address whose copy a cache cleaner removed is still the choice: the refresh fetches it again.
    if (const QString address = defaults.stringForKey(key(SettingKeys::catalogueAddress)); !address.isEmpty())
        apply(Kind::Address, address);
    else if (const QString file = defaults.stringForKey(key(SettingKeys::catalogueFile)); !file.isEmpty())
        // Earlier builds kept the path as given; the library goes by the real path, as a new choice does.
        apply(Kind::File, QFileInfo(file).exists() ? QFileInfo(file).canonicalFilePath() : file);
    else
        apply(Kind::Bundled, QString());
    // Has to follow apply: the hand-over needs the kind and the library folder of the catalogue
    // now in use.
    handOverExistingLibrary();
}

void CatalogueChoice::handOverExistingLibrary()
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    if (defaults.stringForKey(key(SettingKeys::libraryPerCatalogue)) == QLatin1String(SettingKeys::yes))
        return;
    // Marked even when nothing is moved, so the hand-over is tried once. If the bundled catalogue
    // is in use then, the existing library stays its own, since its folder is the data folder.
    defaults.setObject(QString::fromLatin1(SettingKeys::yes), key(SettingKeys::libraryPerCatalogue));
    defaults.synchronize();
    const QString existing = QDir(dataFolder()).filePath(storeFileName);
    if (m_kind == Kind::Bundled || !QFileInfo::exists(existing))
        return;
    // The store moves with its journal files; its downloads stay where its rows say they are.
    const QString folder = libraryFolder();
    if (QFileInfo::exists(QDir(folder).filePath(storeFileName)))
        return;
    // The empty suffix is the store itself. SQLite can hold committed changes in the -wal file
    // that are not yet in the store, so the files have to move together, while the store is not
    // open.
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        const QString from = existing + suffix;
        if (QFileInfo::exists(from) && !QFile::rename(from, QDir(folder).filePath(storeFileName + suffix)))
            qWarning().noquote() << QStringLiteral("The library %1 cannot be moved to %2").arg(from, folder);
    }
    qInfo().noquote() << QStringLiteral("The library goes with the catalogue %1, in %2").arg(m_inUse, folder);
}

void CatalogueChoice::choose(const QString &given, const std::function<void(const QString &alert)> &done)
{
    const QString text = given.trimmed();
    if (text.isEmpty()) {
        apply(Kind::Bundled, QString());
        keep();
        done(QString());
        return;
    }
    const QUrl url(text);
    if (isWebAddress(url)) {
        const QString address = url.toString();
        auto *candidate = new CatalogueFetch(url, this);
        // An address read before is taken at once from its kept copy, and refreshed behind it.
        if (candidate->hasKeptCopy()) {
            candidate->deleteLater();
            apply(Kind::Address, address);
            keep();
            done(QString());
            refresh();
            return;
        }
        connect(candidate, &CatalogueFetch::finished, this,
                [this, candidate, address, done](bool ok, bool, const QString &reason) {
                    candidate->deleteLater();
                    if (!ok) {
                        qWarning().noquote()
                            << QStringLiteral("Catalogue %1 cannot be fetched: %2").arg(address, reason);
                        done(addressAlert(address, reason));
                        return;
                    }
                    // The candidate has put the copy and its check time on disk, where the fetch
                    // made by apply finds them, so no second download is needed.
                    apply(Kind::Address, address);
                    keep();
                    done(QString());
                });
        candidate->start();
        return;
    }
    if (looksLikeOtherAddress(text)) {
        done(addressAlert(text, QStringLiteral("only http and https addresses can be read")));
        return;
    }
    const QFileInfo file(url.isLocalFile() ? url.toLocalFile() : text);
    QString reason;
    if (!file.exists())
        reason = QStringLiteral("no such file");
    else if (!file.isFile())
        reason = QStringLiteral("it is not a file");
    else if (!file.isReadable())
        reason = QStringLiteral("it cannot be read");
    if (!reason.isEmpty()) {
        done(fileAlert(file.absoluteFilePath(), reason));
        return;
    }
    // With links resolved, one file reached by two paths has one identity and so one library. The
    // checks above come first because canonicalFilePath gives an empty text for a missing file.
    apply(Kind::File, file.canonicalFilePath());
    keep();
    done(QString());
}

void CatalogueChoice::refresh()
{
    if (m_kind != Kind::Address || !m_fetch)
        return;
    // Noted before the answer, so that a failed attempt also holds back refreshIfDue; lastChecked
    // moves only on success.
    m_lastAttempt = QDateTime::currentDateTimeUtc();
    m_fetch->start();
}

void CatalogueChoice::refreshIfDue()
{
    if (m_kind != Kind::Address || !m_fetch || m_fetch->isRunning())
        return;
    const QDateTime checked = m_fetch->lastChecked();
    // The later of the last successful check and the last attempt counts. Checked at 10:00 and
    // tried in vain at 10:10, the address is due at 10:25, 900 seconds after the attempt.
    const QDateTime last = !checked.isValid() || m_lastAttempt > checked ? m_lastAttempt : checked;
    if (!last.isValid() || last.secsTo(QDateTime::currentDateTimeUtc()) >= refreshIntervalSeconds)
        refresh();
}

bool CatalogueChoice::isRefreshing() const
{
    return m_fetch && m_fetch->isRunning();
}

void CatalogueChoice::fetchCover(const QString &name)
{
    if (m_kind == Kind::Address && m_fetch)
        m_fetch->fetchCover(name);
}
