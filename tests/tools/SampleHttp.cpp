/*
 * Fetches from a server in two ways, as replies that Qt Network has parsed and as the bare bytes
 * of a socket, and takes ICY bodies apart. The network calls block their caller but run the event
 * loop while they wait for the answer, so objects in the same thread go on working. Failures come
 * back as values for the test to judge.
 */
#include "SampleHttp.h"

#include "SampleContent.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTcpSocket>

namespace SampleHttp {

QByteArray fileBytes(const QString &relative)
{
    QFile file(TestSupport::sampleContentDir() + QLatin1Char('/') + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<Fetched> fetch(QNetworkAccessManager &manager, const QUrl &url,
                             const QList<QPair<QByteArray, QByteArray>> &headers, bool head,
                             QNetworkRequest::RedirectPolicy redirects)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, redirects);
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = head ? manager.head(request) : manager.get(request);
    QSignalSpy finished(reply, &QNetworkReply::finished);
    // A reply that ends in a network error still finishes and is returned with that error; nullopt
    // is for one that hangs. A reply without an HTTP status gets status 0.
    if (!finished.wait(20000)) {
        reply->abort();
        reply->deleteLater();
        return std::nullopt;
    }
    Fetched result;
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.error = reply->error();
    result.body = reply->readAll();
    for (const auto &[name, value] : reply->rawHeaderPairs())
        result.headers.insert(name.toLower(), value);
    reply->deleteLater();
    return result;
}

QByteArray exchange(quint16 port, const QByteArray &bytes)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(20000))
        return "no connection";
    socket.write(bytes);
    QByteArray answer;
    QSignalSpy closed(&socket, &QTcpSocket::disconnected);
    QObject::connect(&socket, &QTcpSocket::readyRead, [&] { answer += socket.readAll(); });
    if (!closed.wait(30000))
        return answer + "<still open>";
    return answer + socket.readAll();
}

IcyBody splitIcy(const QByteArray &body, qsizetype metaInterval)
{
    IcyBody result;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype audio = qMin(metaInterval, body.size() - at);
        result.audio += body.mid(at, audio);
        at += audio;
        // A body that ends within the audio or right after it counts as well formed.
        if (audio < metaInterval || at >= body.size())
            break;
        // The byte counts units of 16: a 2 announces 32 bytes of text, a 0 an empty block, after
        // which the next audio starts one byte on. uchar keeps values above 127 from turning
        // negative.
        const int length = uchar(body[at]) * 16;
        result.lengthBytes.append(uchar(body[at]));
        if (at + 1 + length > body.size()) {
            result.wellFormed = false;
            break;
        }
        QByteArray text = body.mid(at + 1, length);
        while (text.endsWith('\0'))
            text.chop(1);
        result.blocks.append(text);
        at += 1 + length;
    }
    return result;
}

QByteArray streamTitle(const QByteArray &block)
{
    const qsizetype start = block.indexOf("StreamTitle='");
    const qsizetype end = block.indexOf("';StreamUrl=");
    // 13 is the length of StreamTitle=' and the end is sought with the next field's name, so a
    // title may hold an apostrophe. In StreamTitle='A';StreamUrl='' start is 0 and end 14, which
    // leaves 14 - 0 - 13 = 1 byte, the A.
    return start < 0 || end < 0 ? QByteArray() : block.mid(start + 13, end - start - 13);
}

} // namespace SampleHttp
