#pragma once

#include "platform/plist/PropertyList.h"

#include <QDateTime>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTemporaryFile>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;

// Fetches a catalogue at a web address into a folder of the cache kept for that address, and the cover images
// it names from beside it (relative to its address). The copy is kept with the server's validators (ETag,
// Last-Modified), so that a refresh costs a "not modified" when nothing changed, and it is replaced only by a
// reply that reads as a property list: a failed fetch keeps nothing and leaves an earlier copy as it was.
// Main thread only.
class CatalogueFetch : public QObject
{
    Q_OBJECT
public:
    explicit CatalogueFetch(const QUrl &address, QObject *parent = nullptr);
    ~CatalogueFetch() override;

    // Where the copy of an address is kept, and the copy itself (which the catalogue reader reads).
    static QString keptFolder(const QUrl &address);
    static QString keptFile(const QUrl &address);

    QUrl address() const { return m_address; }
    bool hasKeptCopy() const;
    // When the kept copy was last fetched or confirmed by the server; invalid without a copy.
    QDateTime lastChecked() const;
    bool isRunning() const { return m_reply != nullptr || m_check != nullptr; }

    // Asks the server for the catalogue, with the validators of the kept copy when there is one. Ends with
    // finished(); a fetch already running is not started twice.
    void start();
    // Fetches a cover named by the catalogue into the kept folder, once per name and run; coverArrived()
    // tells when it is there. A name that is not one file name (a path, a hidden file) is not asked for.
    void fetchCover(const QString &name);

signals:
    // ok: the kept copy is the server's catalogue (changed: a new copy was written). Otherwise reason says
    // why in words for the user, and any earlier copy is kept as it was.
    void finished(bool ok, bool changed, const QString &reason);
    void coverArrived(const QString &name);

private:
    void readBody(QNetworkReply *reply);
    void finish();
    void keepChecked(const PropertyListReader::Result &result);
    QString replyProblem(QNetworkReply *reply) const;
    void writeValidators(const QString &etag, const QString &lastModified);

    QUrl m_address;
    QPointer<QNetworkReply> m_reply;
    std::unique_ptr<QTemporaryFile> m_body;
    bool m_writeFailed = false;
    // A fetched body while it is checked, with the validators that go with it.
    std::unique_ptr<QTemporaryFile> m_checking;
    QPointer<PropertyListReader> m_check;
    QString m_etag;
    QString m_lastModified;
    QSet<QString> m_coversAsked;
};

// The network access of the catalogue fetches: one manager for the process, made on first use, with the
// system's proxy settings, redirects followed (at most 20, never from https to http) and a time-out.
namespace CatalogueNetwork {
QNetworkAccessManager *manager();
// No data for this long ends a fetch.
inline constexpr int transferTimeoutMs = 30000;
} // namespace CatalogueNetwork
