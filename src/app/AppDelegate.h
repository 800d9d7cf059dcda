#pragma once

#include "catalogue/AudiobookInfo.h"
#include "platform/kit/ApplicationDelegate.h"

#include <QMetaObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>

class DownloadEngine;
class MediaKeyService;
class PlaybackCore;
class ManagedObjectContext;
class ModelDataCenter;
class ManagedObjectModel;
class PersistentStoreCoordinator;
class TabBarController;
class Window;

// The application's delegate: builds the window and the five tabs at launch, owns the library store stack and
// the download engine, follows whether the interface is visible, relays the streaming player's failure
// alerts, and carries the hand-over values through which one screen passes a book, a track or a path to the
// next.
class AppDelegate : public ApplicationDelegate
{
    Q_OBJECT
public:
    AppDelegate();
    ~AppDelegate() override;

    // The delegate of the running application (the most recently created one).
    static AppDelegate *shared();

    bool applicationDidFinishLaunching() override;
    void applicationWillResignActive() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    void applicationDidBecomeActive() override;
    void applicationWillTerminate() override;

    Window *window() const;
    TabBarController *tabBarController() const;
    // Made with the delegate and set on the Singleton; the Download tab shows it.
    DownloadEngine *downloadEngine() const { return m_downloadEngine; }
    // Made with the delegate; the player screens play through the core, and the desktop's media controls
    // reach it through the service (registered on the session bus at launch).
    PlaybackCore *playbackCore() const { return m_playbackCore; }
    MediaKeyService *mediaKeyService() const { return m_mediaKeyService; }

    // The library store stack, each made on first request and then kept.
    ManagedObjectContext *managedObjectContext();
    ManagedObjectModel *managedObjectModel();
    PersistentStoreCoordinator *persistentStoreCoordinator();
    QString applicationDocumentsDirectory() const;
    // The store operations on the application's context, made once with it; for the callers that pass no
    // context of their own.
    ModelDataCenter *modelDataCenter();

    // Shows a streaming failure: an alert while the interface is visible, a local notification otherwise.
    // Called on any thread; the alert or notification happens on the main thread, in order of arrival.
    void presentAlertWithTitle(const QVariantMap &userInfo);

    bool uiIsVisible() const { return m_uiIsVisible; }
    void setUiIsVisible(bool visible) { m_uiIsVisible = visible; }

    // The download engine's queued count and running flag ("0"/"1"), under their hand-over names.
    std::optional<int> numberBadge() const;
    void setNumberBadge(std::optional<int> count);
    QString isDownloading() const;
    void setIsDownloading(const QString &flag);

    AudiobookInfo coverAudioBookDetail() const { return m_coverAudioBookDetail; }
    void setCoverAudioBookDetail(const AudiobookInfo &book) { m_coverAudioBookDetail = book; }

    SongInfo urlSong_PlayAsong() const { return m_urlSong_PlayAsong; }
    void setUrlSong_PlayAsong(const SongInfo &song) { m_urlSong_PlayAsong = song; }

    QString keyPlaylistPass() const { return m_keyPlaylistPass; }
    void setKeyPlaylistPass(const QString &key) { m_keyPlaylistPass = key; }

    QString urFileAny() const { return m_urFileAny; }
    void setUrFileAny(const QString &path) { m_urFileAny = path; }

    QString descriptionPass() const { return m_descriptionPass; }
    void setDescriptionPass(const QString &text) { m_descriptionPass = text; }

    // Ends this run and starts the player again, so that the catalogue just chosen opens with its own
    // library; the arguments of this run go with it, less its catalogue options.
    void restartWithChosenCatalogue();

    // Sets the third tab's badge to the queued count, or clears it for an absent count.
    void showDownloadBadge();
    // Appends an entry (a book record or a single-track record) to the download list and counts it; the badge
    // shows the new count.
    void queueDownload(const QVariantMap &entry);

private:
    void startListeningForAlerts();
    void stopListeningForAlerts();

    QPointer<Window> m_window;
    QPointer<TabBarController> m_tabBarController;
    // QObjects parented to the delegate, made on first request (src/app/AppDelegateStore.cpp).
    ManagedObjectModel *m_managedObjectModel = nullptr;
    PersistentStoreCoordinator *m_persistentStoreCoordinator = nullptr;
    ManagedObjectContext *m_managedObjectContext = nullptr;
    std::unique_ptr<ModelDataCenter> m_modelDataCenter;
    QMetaObject::Connection m_alertConnection;
    DownloadEngine *m_downloadEngine;
    PlaybackCore *m_playbackCore;
    MediaKeyService *m_mediaKeyService;

    bool m_uiIsVisible = false;
    AudiobookInfo m_coverAudioBookDetail;
    SongInfo m_urlSong_PlayAsong;
    QString m_keyPlaylistPass;
    QString m_urFileAny;
    QString m_descriptionPass;
};
