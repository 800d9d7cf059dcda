#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>
#include <memory>

class AppDelegate;
class ManagedObjectContext;
class ManagedObjectModel;
class NavigationController;
class PersistentStoreCoordinator;
class PlaylistViewController;
class QPushButton;
class TableView;

namespace PlaylistTestSupport {

// A store stack of its own on a store file, as the application delegate builds it; busyTimeout 0 makes saves
// fail at once while another connection holds the write lock.
class LibraryStore
{
public:
    explicit LibraryStore(const QString &path, int busyTimeoutMs = 5000);
    ~LibraryStore();
    bool isOpen() const { return m_opened; }
    ManagedObjectContext *context() const { return m_context.get(); }

private:
    std::unique_ptr<ManagedObjectModel> m_model;
    std::unique_ptr<PersistentStoreCoordinator> m_coordinator;
    std::unique_ptr<ManagedObjectContext> m_context;
    bool m_opened = false;
};

// Holds the store file's write lock from a second connection while it lives.
class WriteLock
{
public:
    explicit WriteLock(const QString &path);
    ~WriteLock();
    bool isLocked() const { return m_locked; }

private:
    bool m_locked = false;
};

// The application launched in a clean test home, with the store file under its documents folder.
class LaunchedApp
{
public:
    LaunchedApp();
    ~LaunchedApp();
    AppDelegate *delegate() const { return m_delegate.get(); }
    ManagedObjectContext *context() const;
    QString storePath() const;
    // The fourth tab's navigation stack and its root screen, after the tab was selected (its view loads
    // then).
    NavigationController *playlistTab() const;
    PlaylistViewController *showPlaylistTab() const;

private:
    std::unique_ptr<AppDelegate> m_delegate;
};

// Clears the documents folder and the settings, so that each test starts with an empty store.
void resetHome();

bool addPlaylist(ManagedObjectContext *context, const QString &name, const QString &description);
bool addSong(ManagedObjectContext *context, const QString &list, const QString &title, const QString &path,
             const QString &author = QStringLiteral("An Author"),
             const QString &time = QStringLiteral("3:20"));
// "name|keylibs|url" of every Song row, in store order, read through a second store stack on the file.
QStringList songRowsOnDisk(const QString &storePath);
QStringList playlistNamesOnDisk(const QString &storePath);

// User gestures on a table row: a tap, and a sideways swipe right to left.
void tapRow(TableView *table, int row);
void swipeRow(TableView *table, int row);
// The Delete button a swipe shows on the table, if it is showing.
QPushButton *swipeDeleteButton(TableView *table);

// Alerts on screen now, as "title|message".
QStringList visibleAlertTexts();
void dismissAlerts();

} // namespace PlaylistTestSupport
