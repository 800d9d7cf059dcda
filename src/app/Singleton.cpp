/*
 * Keeps one shared object whose download list lives in the engine while there is one, and in a
 * local member otherwise.
 */
#include "Singleton.h"

#include "downloads/DownloadEngine.h"
#include "store/Libs.h"

Singleton *Singleton::sharedVars()
{
    // Built on the first call and never deleted.
    static Singleton *shared = new Singleton;
    return shared;
}

Libs *Singleton::dicSongPassed() const
{
    // Null once the row has been destroyed, since the QPointer clears itself.
    return qobject_cast<Libs *>(m_dicSongPassed.data());
}

void Singleton::setDicSongPassed(Libs *row)
{
    m_dicSongPassed = row;
}

QVariantList &Singleton::audiobookDownload()
{
    // Don't keep this reference across setDownloadEngine(): the list behind it can change.
    return m_downloadEngine ? m_downloadEngine->listDownload() : m_audiobookDownload;
}

void Singleton::setAudiobookDownload(const QVariantList &list)
{
    if (m_downloadEngine)
        m_downloadEngine->setListDownload(list);
    else
        m_audiobookDownload = list;
}

DownloadEngine *Singleton::downloadEngine() const
{
    return m_downloadEngine;
}

void Singleton::setDownloadEngine(DownloadEngine *engine)
{
    m_downloadEngine = engine;
    // Entries handed over before there was an engine are its queue's first.
    if (engine && !m_audiobookDownload.isEmpty()) {
        // Waiting [A, B] and an engine holding [C] give [A, B, C].
        engine->setListDownload(m_audiobookDownload + engine->listDownload());
        // Otherwise a later engine would be given the same entries again.
        m_audiobookDownload.clear();
    }
}
