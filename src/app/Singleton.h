#pragma once

#include "catalogue/AudiobookInfo.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

class DownloadEngine;
class Libs;

// The shared hand-over values: the book the streaming player plays, the download list, and what the library
// screens hand to the players. The download list is the download engine's queue; whoever makes the engine
// sets it here.
class Singleton : public QObject
{
    Q_OBJECT
public:
    static Singleton *sharedVars();

    AudiobookInfo infoAudioDictionary() const { return m_infoAudioDictionary; }
    void setInfoAudioDictionary(const AudiobookInfo &book) { m_infoAudioDictionary = book; }

    // Whole books (catalogue records) and single tracks (DownloadFileInfo records), in the order queued: the
    // engine's own list. While no engine is set, a list of the Singleton's own, which the next engine set
    // takes over.
    QVariantList &audiobookDownload();
    void setAudiobookDownload(const QVariantList &list);

    DownloadEngine *downloadEngine() const;
    void setDownloadEngine(DownloadEngine *engine);

    QString numbeRowChooseInLibDetail() const { return m_numbeRowChooseInLibDetail; }
    void setNumbeRowChooseInLibDetail(const QString &row) { m_numbeRowChooseInLibDetail = row; }

    QString largeImageSong() const { return m_largeImageSong; }
    void setLargeImageSong(const QString &image) { m_largeImageSong = image; }

    QString lyricsSong() const { return m_lyricsSong; }
    void setLyricsSong(const QString &lyrics) { m_lyricsSong = lyrics; }

    // A library file row, or nothing.
    Libs *dicSongPassed() const;
    void setDicSongPassed(Libs *row);

    AudiobookInfo dicSongPassed2() const { return m_dicSongPassed2; }
    void setDicSongPassed2(const AudiobookInfo &book) { m_dicSongPassed2 = book; }

    SongInfo songPass() const { return m_songPass; }
    void setSongPass(const SongInfo &song) { m_songPass = song; }

private:
    Singleton() = default;

    AudiobookInfo m_infoAudioDictionary;
    QPointer<DownloadEngine> m_downloadEngine;
    QVariantList m_audiobookDownload;
    QString m_numbeRowChooseInLibDetail;
    QString m_largeImageSong;
    QString m_lyricsSong;
    QPointer<QObject> m_dicSongPassed;
    AudiobookInfo m_dicSongPassed2;
    SongInfo m_songPass;
};
