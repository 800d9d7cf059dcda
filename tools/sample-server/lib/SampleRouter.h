#pragma once

#include "SampleReply.h"
#include "SampleRequest.h"

#include <QDir>
#include <QHash>
#include <QUrl>

// Turns a request into a reply plan: which file, which bytes, which faults. Knows nothing of sockets, so the
// whole URL scheme can be read here (it is listed in SampleServer.h).
class SampleRouter
{
public:
    static constexpr qint64 defaultMetaInterval = 16000;
    static constexpr int defaultIcyEvery = 4;

    explicit SampleRouter(const QString &contentRoot);

    void setBaseUrl(const QUrl &baseUrl) { m_baseUrl = baseUrl; }
    QString contentRoot() const { return m_root.absolutePath(); }

    SampleReply route(const SampleRequest &request) const;

private:
    struct TrackInfo
    {
        QString artist;
        QString title;
        QString album;
    };

    SampleReply simple(int status, const QByteArray &contentType, const QByteArray &body) const;
    SampleReply error(int status, const QString &message) const;
    SampleReply indexPage() const;
    std::optional<QString> resolve(const QString &relative) const;
    TrackInfo trackInfo(const QString &relative) const;
    void loadTracks();

    QDir m_root;
    QUrl m_baseUrl;
    QHash<QString, TrackInfo> m_tracks; // by path relative to the content root
};
