/*
 * Starts the application and reacts to its life cycle. Launch prepares the store, identity,
 * settings and download engine first, then builds the tab screens on top of them and shows the
 * window. The later life-cycle calls mostly move one visibility flag, which decides how a failure
 * posted through the notification centre reaches the user. Download state is not copied here: the
 * count and running flag are read from and written to the engine, and the badge is drawn from its
 * count.
 */
#include "AppDelegate.h"

#include "AppIdentity.h"
#include "Common.h"
#include "catalogue/CatalogueReader.h"
#include "Connectivity.h"

#include "SettingKeys.h"
#include "SettingViewController.h"
#include "Singleton.h"
#include "catalogue/AudiobookViewController.h"
#include "downloads/DownloadEngine.h"
#include "downloads/DownloadViewController.h"
#include "library/LibraryViewController.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/AlertView.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/NavigationController.h"
#include "platform/kit/TabBarController.h"
#include "platform/kit/Window.h"
#include "platform/net/NetworkAccess.h"
#include "platform/net/SignIn.h"
#include "platform/kit/SignInAlert.h"
#include "platform/system/LocalNotification.h"
#include "platform/system/NotificationCenter.h"
#include "player/MediaKeyService.h"
#include "playlists/PlaylistViewController.h"
#include "store/ModelDataCenter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QProcess>

namespace {

// The name under which the streaming player posts its failure alert.
const QString alertNotificationName = QStringLiteral("ASPresentAlertWithTitleNotification");

QPointer<AppDelegate> &current()
{
    // The guarded pointer turns null when the delegate it holds is destroyed, so shared() gives
    // null before construction and after destruction rather than a dangling address.
    static QPointer<AppDelegate> delegate;
    return delegate;
}

} // namespace

// Members are initialised in the order the class declares them, and the media key service takes a
// reference to the playback core. The core must therefore stay declared before the service.
AppDelegate::AppDelegate()
    : m_downloadEngine(new DownloadEngine(this)), m_playbackCore(new PlaybackCore(this)),
      m_mediaKeyService(new MediaKeyService(*m_playbackCore, m_playbackCore))
{
    current() = this;
    Singleton::sharedVars()->setDownloadEngine(m_downloadEngine);
    // The third tab's badge shows the count as each entry is queued, and goes when the count becomes absent
    // (a cancel); as entries finish the count drops and the badge keeps its text.
    connect(m_downloadEngine, &DownloadEngine::entryQueued, this, &AppDelegate::showDownloadBadge);
    connect(m_downloadEngine, &DownloadEngine::queuedCountChanged, this, [this](std::optional<int> count) {
        if (!count)
            showDownloadBadge();
    });
}

AppDelegate::~AppDelegate()
{
    stopListeningForAlerts();
    // The window exists only once launch has run, and the guarded pointer is also null if the
    // window has already been destroyed.
    if (m_window)
        m_window->deleteLater();
}

Window *AppDelegate::window() const
{
    return m_window;
}

TabBarController *AppDelegate::tabBarController() const
{
    return m_tabBarController;
}

AppDelegate *AppDelegate::shared()
{
    return current();
}

bool AppDelegate::applicationDidFinishLaunching()
{
    // The store is checked, a large catalogue read, and the probed host's name resolved, while the screens
    // are built.
    persistentStoreCoordinator();
    CatalogueReader::prefetchCatalogue();
    Connectivity::resolveProbedHostInBackground();
    m_window = new Window;
    m_window->setWindowTitle(AppIdentity::windowTitle());
    NetworkAccess::setUserAgent(AppIdentity::userAgent());
    // A server that asks for a password asks the user, in the kit's alert.
    auto *signIn = new SignIn(this);
    // The prompt is set before the object becomes the shared one, so whoever fetches the shared
    // sign-in finds a prompt in place.
    signIn->setPrompt(&SignInAlert::ask);
    SignIn::setShared(signIn);
    LocalNotification::setApplicationIdentity(AppIdentity::notificationSender(), AppIdentity::iconName());
    AdBannerView::setHouseBanner(
        {AppIdentity::bannerHeadline(), AppIdentity::bannerTagline(), AppIdentity::bannerImage()});
    setIsDownloading(QStringLiteral("0"));
    m_urFileAny = QString();
    m_descriptionPass = QString();

    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    // The defaults are registered before any tab screen is constructed.
    for (const SettingKeys::Default &entry : SettingKeys::launchDefaults) {
        defaults.registerDefaults({{QString::fromLatin1(entry.key), QString::fromLatin1(entry.value)}});
        defaults.synchronize();
    }

    m_downloadEngine->setManagedObjectContext(managedObjectContext());
    m_downloadEngine->removeStaleTemporaryFiles();
    m_tabBarController = new TabBarController(m_window);
    // Order matters: showDownloadBadge() finds the download tab by its index, 2. That tab is also
    // the one without a navigation stack, so its badge is set directly on its own item.
    m_tabBarController->setViewControllers({
        new NavigationController(new AudiobookViewController),
        new NavigationController(new LibraryViewController),
        new DownloadViewController(m_downloadEngine),
        new NavigationController(new PlaylistViewController),
        new NavigationController(new SettingViewController),
    });
    // A navigation stack's tab shows its root screen's title and image.
    for (ViewController *tab : m_tabBarController->viewControllers()) {
        // The cast gives null for the download tab, which keeps its own title and image.
        if (auto *nav = qobject_cast<NavigationController *>(tab)) {
            ViewController *root = nav->topViewController();
            nav->tabBarItem()->setTitle(root->tabBarItem()->title());
            nav->tabBarItem()->setImage(root->tabBarItem()->image());
            // The copy above covers what the root screen set while being constructed; this
            // connection carries later changes, the badge included. With nav as context, it ends
            // when the stack is destroyed.
            connect(root->tabBarItem(), &TabBarItem::changed, nav, [nav, root] {
                nav->tabBarItem()->setTitle(root->tabBarItem()->title());
                nav->tabBarItem()->setImage(root->tabBarItem()->image());
                nav->tabBarItem()->setBadgeValue(root->tabBarItem()->badgeValue());
            });
        }
    }

    m_window->setRootViewController(m_tabBarController);
    // The desktop's media controls know the player from launch on, whether or not anything plays yet.
    m_mediaKeyService->start(AppIdentity::mediaPlayerIdentity(), AppIdentity::desktopEntry());
    // Failures are relayed from launch on, so that one before the first return to the foreground is not lost.
    startListeningForAlerts();
    m_window->makeKeyAndVisible();
    return true;
}

void AppDelegate::applicationWillResignActive()
{
    m_uiIsVisible = false;
}

void AppDelegate::applicationDidEnterBackground()
{
    m_uiIsVisible = false;
}

void AppDelegate::applicationWillEnterForeground()
{
    m_uiIsVisible = true;
    // Does nothing if the connection made at launch is still there.
    startListeningForAlerts();
}

void AppDelegate::applicationDidBecomeActive()
{
    m_uiIsVisible = true;
}

void AppDelegate::applicationWillTerminate()
{
    m_uiIsVisible = false;
    stopListeningForAlerts();
}

void AppDelegate::startListeningForAlerts()
{
    // One connection at most: a second would present each failure twice.
    if (m_alertConnection)
        return;
    m_alertConnection = connect(
        &NotificationCenter::defaultCenter(), &NotificationCenter::notificationPosted, this,
        [this](const QString &name, const QVariantMap &userInfo) {
            if (name == alertNotificationName)
                presentAlertWithTitle(userInfo);
        },
        Qt::DirectConnection);
}

void AppDelegate::stopListeningForAlerts()
{
    // Harmless when nothing is connected, so termination followed by the destructor may both call
    // it.
    disconnect(m_alertConnection);
    m_alertConnection = {};
}

void AppDelegate::presentAlertWithTitle(const QVariantMap &userInfo)
{
    // Read on the posting thread; shown on the main thread, in order of arrival.
    const QString title = userInfo.value(QStringLiteral("title")).toString();
    // A missing key gives an empty string.
    const QString message = userInfo.value(QStringLiteral("message")).toString();
    // The queued call is dropped if the delegate is destroyed before it runs.
    QMetaObject::invokeMethod(
        this,
        [this, title, message] {
            // Visibility is tested on delivery, not on posting: a failure posted while the
            // interface is visible but delivered after it resigns becomes a notification.
            if (m_uiIsVisible) {
                (new AlertView(title, message, nullptr, tr("OK")))->show();
            } else {
                LocalNotification notification;
                // The notification carries the message alone; the title appears only in the alert.
                notification.alertBody = message;
                notification.alertAction = tr("Open");
                LocalNotification::presentLocalNotificationNow(notification);
            }
        },
        Qt::QueuedConnection);
}

std::optional<int> AppDelegate::numberBadge() const
{
    return m_downloadEngine->queuedCount();
}

void AppDelegate::setNumberBadge(std::optional<int> count)
{
    m_downloadEngine->setQueuedCount(count);
}

QString AppDelegate::isDownloading() const
{
    return m_downloadEngine->isDownloading() ? QStringLiteral("1") : QStringLiteral("0");
}

void AppDelegate::setIsDownloading(const QString &flag)
{
    // Exactly "1" means running; any other text, the empty string included, means not running.
    m_downloadEngine->setDownloading(flag == QLatin1String("1"));
}

void AppDelegate::queueDownload(const QVariantMap &entry)
{
    m_downloadEngine->queueDownload(entry);
}

void AppDelegate::showDownloadBadge()
{
    // Null until launch has built the tabs, though entries can be queued from construction on.
    if (!m_tabBarController)
        return;
    const QList<ViewController *> tabs = m_tabBarController->viewControllers();
    if (tabs.size() < 3)
        return;
    // A screen reader hears what the count is: "Download, 2 waiting".
    tabs.at(2)->tabBarItem()->setBadgeSpokenFormat(tr("%1 waiting"));
    const std::optional<int> count = numberBadge();
    // A count of 0 shows "0"; only an absent count clears the badge.
    tabs.at(2)->tabBarItem()->setBadgeValue(count ? QString::number(*count) : QString());
}

void AppDelegate::restartWithChosenCatalogue()
{
    // The first argument is the program itself, which startDetached() is given separately.
    QStringList arguments = QCoreApplication::arguments().mid(1);
    // The index moves on only past a kept argument, since a removal shifts the next one into
    // place. For example, "--catalogue", "a", "--reset-catalogue", "-v" becomes just "-v".
    for (qsizetype i = 0; i < arguments.size();) {
        const QString &argument = arguments.at(i);
        // The option's value goes with it. If the option comes last, one element remains, so qMin
        // gives 1 instead of 2. The reference into the list must not be used after a removal.
        if (argument == QLatin1String("--catalogue"))
            arguments.remove(i, qMin<qsizetype>(2, arguments.size() - i));
        else if (argument.startsWith(QLatin1String("--catalogue=")) ||
                 argument == QLatin1String("--reset-catalogue"))
            arguments.remove(i);
        else
            ++i;
    }
    if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments))
        qWarning().noquote() << "The player cannot start again; start it again to read the catalogue chosen";
    // This run ends even when the new one could not be started.
    QCoreApplication::quit();
}
