#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <optional>

class QNetworkAccessManager;

// Small HTTP clients for the sample server's tests: whole replies through Qt Network, raw exchanges on a
// socket, and the split of an ICY body into audio and metadata blocks.
namespace SampleHttp {

inline const QString firstEntry = QStringLiteral("audio/lighthouse_ledger/01_first_entry.mp3");
inline const QString harbourWalk = QStringLiteral("audio/harbour_walk/Harbour Walk.mp3");
inline const QString longTrack = QStringLiteral("bench/one-hour.mp3");

// A file of the sample content, whole.
QByteArray fileBytes(const QString &relative);

struct Fetched
{
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QHash<QByteArray, QByteArray> headers; // names in lower case
};

// One GET (or HEAD) through QNetworkAccessManager, to its end; nullopt when it does not end in 20 s.
std::optional<Fetched>
fetch(QNetworkAccessManager &manager, const QUrl &url,
      const QList<QPair<QByteArray, QByteArray>> &headers = {}, bool head = false,
      QNetworkRequest::RedirectPolicy redirects = QNetworkRequest::ManualRedirectPolicy);

// Sends raw bytes and reads until the server closes the connection; "<still open>" is appended when it does
// not close within 10 s.
QByteArray exchange(quint16 port, const QByteArray &bytes);

struct IcyBody
{
    QByteArray audio;
    QList<QByteArray> blocks; // every block's text, NUL padding removed; empty for "unchanged"
    QList<int> lengthBytes;   // every block's length byte
    bool wellFormed = true;   // false when the body ends inside a block
};

IcyBody splitIcy(const QByteArray &body, qsizetype metaInterval);

// The StreamTitle value of a metadata block, without its quotes.
QByteArray streamTitle(const QByteArray &block);

} // namespace SampleHttp
