/*
 * Declares the two D-Bus interfaces through which the desktop sees one RemoteControl. QtDBus
 * answers property reads through the READ functions and method calls through the public slots, so
 * property and slot names, capitals included, are the names used on the bus. Neither adaptor keeps
 * playback state; both hold a reference to the RemoteControl and ask it each time.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

class RemoteControl;

// org.mpris.MediaPlayer2: the application as a player the desktop can list.
class MprisRootAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    // An adaptor must be a child of the object that is exported, and it must be made with new,
    // since the parent deletes it. RemoteControl passes itself as both parent and control.
    MprisRootAdaptor(QObject *parent, RemoteControl &control);
    // These constants belong with the empty slots below: a client that reads false here knows that
    // Quit and Raise have no effect. Change a constant and its slot together.
    bool canQuit() const { return false; }
    bool canRaise() const { return false; }
    bool hasTrackList() const { return false; }
    QString identity() const;
    QString desktopEntry() const;
    // Empty lists tell clients that no address or file type can be opened, which matches the empty
    // OpenUri() of the player interface.
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public slots:
    void Raise() {}
    void Quit() {}

private:
    // Not owned. The control is also the parent, so it outlives the adaptor.
    RemoteControl &m_control;
};

// org.mpris.MediaPlayer2.Player: the transport calls, handed to RemoteControl as events.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanControl READ canControl)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(double MinimumRate READ minimumRate)
    Q_PROPERTY(double MaximumRate READ maximumRate)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
public:
    MprisPlayerAdaptor(QObject *parent, RemoteControl &control);
    QString playbackStatus() const;
    QVariantMap metadata() const;
    bool canPlay() const;
    bool canPause() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    // Stays true whatever the capabilities are, because MPRIS clients treat the other Can
    // properties as false when this one is false.
    bool canControl() const { return true; }
    bool canSeek() const;
    double rate() const;
    // Runs when a client writes Rate; the value is handed on as a request and not stored here.
    void setRate(double rate);
    double minimumRate() const;
    double maximumRate() const;
    // The player's volume is its own slider; the bus sees full volume and cannot change it.
    double volume() const { return 1.0; }
    void setVolume(double) {}
    qlonglong position() const;

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next();
    void Previous();
    // Relative, in microseconds; SetPosition() takes an absolute position in the same unit.
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    void OpenUri(const QString &) {}

signals:
    // Declared so that the interface description lists it. RemoteControl::announceSeeked() builds
    // the bus message itself instead of emitting this signal.
    void Seeked(qlonglong position);

private:
    RemoteControl &m_control;
};
