/*
 * Gives the playlist tests a running application, scripted gestures and a view of what has reached
 * the store file. A test calls resetHome, constructs LaunchedApp and hands its context to
 * addPlaylist and addSong. The gesture helpers send mouse events to a table's viewport, at points
 * worked out from the row's place and the scroll offset. The row readers open their own
 * LibraryStore on the file, so they see saved rows and not changes still pending in the
 * application's context.
 */
#include "PlaylistTestSupport.h"
#include "Pointer.h"

#include "app/AppDelegate.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/Application.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/TableView.h"
#include "platform/net/Reachability.h"
#include "platform/objectstore/FetchRequest.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "platform/objectstore/ManagedObjectModel.h"
#include "platform/objectstore/PersistentStoreCoordinator.h"
#include "playlists/PlaylistViewController.h"
#include "store/ModelDataCenter.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTest>

namespace PlaylistTestSupport {

// The context exists even when the model cannot be loaded, but then it has no coordinator and
// isOpen() stays false. Check isOpen() before using context().
LibraryStore::LibraryStore(const QString &path, int busyTimeoutMs)
    : m_model(std::make_unique<ManagedObjectModel>()), m_context(std::make_unique<ManagedObjectContext>())
{
    ModelDataCenter::registerEntityClasses();
    if (!m_model->loadFromFile(
            ManagedObjectModel::resourcePath(QStringLiteral("Harkwell"), QStringLiteral("momd"))))
        return;
    m_coordinator = std::make_unique<PersistentStoreCoordinator>(m_model.get());
    m_opened = m_coordinator->addPersistentStore(
        path, {{QLatin1String(PersistentStoreCoordinator::BusyTimeoutOption), busyTimeoutMs}});
    m_context->setPersistentStoreCoordinator(m_coordinator.get());
}

LibraryStore::~LibraryStore()
{
    // The context uses the coordinator, and the coordinator holds a plain pointer to the model, so
    // they are released in that order and the model goes last with the remaining members.
    m_context.reset();
    m_coordinator.reset();
}

// The connection name is fixed, so only one WriteLock may live at a time; adding the same name
// again would replace the first connection.
WriteLock::WriteLock(const QString &path)
{
    QSqlDatabase db =
        QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("playlists-write-lock"));
    db.setDatabaseName(path);
    // BEGIN IMMEDIATE takes the write lock at once, where a plain BEGIN would wait for the first
    // write. If the lock is already held elsewhere, the statement fails and isLocked() is false.
    m_locked = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
}

WriteLock::~WriteLock()
{
    {
        // The inner block destroys the database handle before removeDatabase, which needs that no
        // handle to the connection is left. Passing false looks the connection up without opening
        // it.
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("playlists-write-lock"), false);
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("playlists-write-lock"));
}

void resetHome()
{
    // Test mode comes first, because the paths removed below would otherwise be those of the real
    // user account.
    QStandardPaths::setTestModeEnabled(true);
    QFile::remove(UserDefaults::standardUserDefaults().persistentFilePath());
    UserDefaults::resetStandardUserDefaults();
    QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).removeRecursively();
    // removeRecursively deletes the folder itself too, so it is made again for the next launch.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
}

LaunchedApp::LaunchedApp() : m_delegate(std::make_unique<AppDelegate>())
{
    // Set before the launch, so that startup sees Wi-Fi whatever network the machine has.
    Reachability::setStatusOverrideForTesting(NetworkStatus::ReachableViaWiFi);
    Application::shared()->setStatusBarOrientation(InterfaceOrientation::Portrait);
    Application::shared()->launch(m_delegate.get());
}

LaunchedApp::~LaunchedApp()
{
    dismissAlerts();
    m_delegate.reset();
    // Objects handed to deleteLater are destroyed here and do not linger into the next test. The
    // network override is lifted only after that.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Reachability::setStatusOverrideForTesting(std::nullopt);
}

ManagedObjectContext *LaunchedApp::context() const
{
    return m_delegate->managedObjectContext();
}

QString LaunchedApp::storePath() const
{
    return QDir(m_delegate->applicationDocumentsDirectory()).filePath(QStringLiteral("Harkwell.sqlite"));
}

NavigationController *LaunchedApp::playlistTab() const
{
    // Index 3 is also used by showPlaylistTab; both must change if the tabs are reordered.
    return qobject_cast<NavigationController *>(m_delegate->tabBarController()->viewControllers().at(3));
}

PlaylistViewController *LaunchedApp::showPlaylistTab() const
{
    m_delegate->tabBarController()->setSelectedIndex(3);
    return qobject_cast<PlaylistViewController *>(playlistTab()->viewControllers().first());
}

bool addPlaylist(ManagedObjectContext *context, const QString &name, const QString &description)
{
    return ModelDataCenter().insertPlayListWithManagedObjectForTableLib(context, name, description,
                                                                        QStringLiteral("0"));
}

bool addSong(ManagedObjectContext *context, const QString &list, const QString &title, const QString &path,
             const QString &author, const QString &time)
{
    // The insert takes the time before the author, the reverse of this helper's parameters. The
    // lyrics come from the title: "Intro" is stored with "lyrics of Intro".
    return ModelDataCenter().insertSongToPlaylist(context, list, title, path, time, author,
                                                  QStringLiteral("lyrics of ") + title);
}

static QStringList rowsOnDisk(const QString &storePath, const QString &entity, const QStringList &attributes)
{
    LibraryStore store(storePath);
    // The marker text makes a comparison fail visibly, where an empty list would look like an
    // empty store.
    if (!store.isOpen())
        return {QStringLiteral("<store cannot be opened>")};
    const auto rows = store.context()->executeFetchRequest(FetchRequest(entity));
    QStringList texts;
    for (const ManagedObject *row : rows.value_or(QList<ManagedObject *>{})) {
        QStringList values;
        for (const QString &attribute : attributes)
            values.append(row->value(attribute));
        texts.append(values.join(QLatin1Char('|')));
    }
    return texts;
}

QStringList songRowsOnDisk(const QString &storePath)
{
    return rowsOnDisk(storePath, QStringLiteral("Song"),
                      {QStringLiteral("name"), QStringLiteral("keylibs"), QStringLiteral("url")});
}

QStringList playlistNamesOnDisk(const QString &storePath)
{
    return rowsOnDisk(storePath, QStringLiteral("Playlist"), {QStringLiteral("name")});
}

static QPoint rowPoint(TableView *table, int row, int x)
{
    table->scrollToRowAtIndexPath({0, row});
    // Row rectangles are in content coordinates. A row at y 440 in a table scrolled by 300 lies at
    // y 140 in the viewport, so the offset is read after scrolling.
    const QRect r = table->rectForRowAtIndexPath({0, row}).translated(0, -table->contentOffset());
    return QPoint(r.left() + x, r.center().y());
}

void tapRow(TableView *table, int row)
{
    Pointer::click(table->viewport(), rowPoint(table, row, 300));
}

void swipeRow(TableView *table, int row)
{
    // The press lands 500 pixels from the row's left edge, so the table must be wider than that.
    // Six moves of 20 pixels follow, and the release is at 380.
    const QPoint start = rowPoint(table, row, 500);
    QTest::mousePress(table->viewport(), Qt::LeftButton, {}, start);
    for (int dx = 20; dx <= 120; dx += 20)
        QTest::mouseMove(table->viewport(), start - QPoint(dx, 0));
    QTest::mouseRelease(table->viewport(), Qt::LeftButton, {}, start - QPoint(120, 0));
}

QPushButton *swipeDeleteButton(TableView *table)
{
    auto *button = table->viewport()->findChild<QPushButton *>(QStringLiteral("swipeDeleteButton"));
    // A button that exists but is hidden counts as none, so callers must be ready for null.
    return button && button->isVisible() ? button : nullptr;
}

QStringList visibleAlertTexts()
{
    QStringList texts;
    for (const AlertView *alert : AlertView::visibleAlerts())
        texts.append(alert->title() + QLatin1Char('|') + alert->message());
    return texts;
}

void dismissAlerts()
{
    for (AlertView *alert : AlertView::visibleAlerts())
        alert->dismissWithClickedButtonIndex(-1, false);
}

} // namespace PlaylistTestSupport
