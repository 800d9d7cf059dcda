#include "DownloadViewController.h"

#include "DownloadTableViewCell.h"
#include "app/AppDelegate.h"
#include "app/BuildSettings.h"
#include "app/Common.h"
#include "app/RotationRule.h"
#include "app/Singleton.h"
#include "platform/kit/AdBannerView.h"
#include "platform/kit/Application.h"
#include "platform/kit/BarItems.h"
#include "platform/kit/Images.h"
#include "platform/kit/TabBarController.h"
#include "platform/net/HttpRequest.h"
#include "platform/net/NetworkQueue.h"
#include "store/ModelDataCenter.h"
#include "ui_DownloadViewController.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

namespace {

const QString alertTitle = QStringLiteral("Tellaro Audiobooks HD");
constexpr int progressSteps = 1000;

bool isFileEntry(const QVariantMap &entry)
{
    return entry.contains(QStringLiteral("isFile"));
}

// An entry's tracks in track order: "song0", "song1", ... for as many as "elements" holds.
QList<QVariantMap> tracksOf(const QVariantMap &entry)
{
    const QVariantMap elements = entry.value(QStringLiteral("elements")).toMap();
    QList<QVariantMap> tracks;
    for (int i = 0; i < elements.size(); ++i)
        tracks.append(elements.value(QStringLiteral("song%1").arg(i)).toMap());
    return tracks;
}

// A folder or file name must stay one component inside the download root.
bool isSafeComponent(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The whole-number part a size text begins with (leading blanks and a sign allowed), or 0.
int leadingInteger(const QString &text)
{
    const QString trimmed = text.trimmed();
    int i = 0;
    bool negative = false;
    if (i < trimmed.size() && (trimmed.at(i) == QLatin1Char('-') || trimmed.at(i) == QLatin1Char('+')))
        negative = trimmed.at(i++) == QLatin1Char('-');
    qint64 value = 0;
    for (; i < trimmed.size() && trimmed.at(i).isDigit() && trimmed.at(i).unicode() < 128; ++i)
        value = qMin<qint64>(value * 10 + trimmed.at(i).digitValue(), std::numeric_limits<int>::max());
    return int(negative ? -value : value);
}

void setIsDownloading(const QString &flag)
{
    if (AppDelegate *delegate = AppDelegate::shared())
        delegate->setIsDownloading(flag);
}

} // namespace

DownloadViewController::DownloadViewController(QObject *parent)
    : ViewController(parent), ui(std::make_unique<Ui::DownloadViewController>()),
      m_completionTimer(new QTimer(this))
{
    setTitle(QStringLiteral("Download"));
    tabBarItem()->setImage(Images::named(QStringLiteral("download")));
    m_completionTimer->setSingleShot(true);
    m_completionTimer->setInterval(completionNoticeMs);
    connect(m_completionTimer, &QTimer::timeout, this, &DownloadViewController::hideViewCompleted);
}

DownloadViewController::~DownloadViewController()
{
    stopRequests();
}

void DownloadViewController::loadView()
{
    auto *view = new QWidget;
    ui->setupUi(view);
    setView(view);
}

TableView *DownloadViewController::tableview() const
{
    return isViewLoaded() ? ui->tableview : nullptr;
}

QProgressBar *DownloadViewController::progresview() const
{
    return isViewLoaded() ? ui->progresview : nullptr;
}

QFrame *DownloadViewController::viewCompleted() const
{
    return isViewLoaded() ? ui->viewCompleted : nullptr;
}

QPushButton *DownloadViewController::cancelButtonItem() const
{
    return isViewLoaded() ? ui->cancelButtonItem : nullptr;
}

QVariantList &DownloadViewController::listDownload() const
{
    return Singleton::sharedVars()->audiobookDownload();
}

bool DownloadViewController::isCompletionPending() const
{
    return m_completionTimer->isActive();
}

void DownloadViewController::viewDidLoad()
{
    m_bannerView =
        AdBannerView::presentIn(this, QRect(0, 44, 768, 90), QString::fromLatin1(BuildSettings::adUnitId));

    ui->progresview->setRange(0, progressSteps);
    ui->tableview->setDataSource(this);
    ui->tableview->setDelegate(this);
    connect(ui->cancelButtonItem, &QPushButton::clicked, this, &DownloadViewController::cancelDownload);

    m_toInterfaceOrientation = Application::shared()->statusBarOrientation();
    setProgressValue(0.0);
    setCompletionNoticeVisible(false);
    m_rowDowloading = 0;
    loadDownload();
}

void DownloadViewController::viewWillAppear(bool)
{
    if (AppDelegate::shared() && AppDelegate::shared()->isDownloading() == QLatin1String("0")) {
        setProgressValue(0.0);
        setCompletionNoticeVisible(false);
        m_rowDowloading = 0;
        loadDownload();
    }
    reloadList();
}

bool DownloadViewController::shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation)
{
    return RotationRule::shouldAutorotateToInterfaceOrientation(orientation);
}

void DownloadViewController::willRotateToInterfaceOrientation(InterfaceOrientation orientation, double)
{
    m_toInterfaceOrientation = orientation;
    reloadList();
}

void DownloadViewController::loadDownload()
{
    if (!listDownload().isEmpty()) {
        m_listAttached = true;
        reloadList();
        setCancelEnabled(true);
        downloadAllContent();
    } else {
        m_listAttached = false;
        reloadList();
        setCancelEnabled(false);
    }
    if (AppDelegate *delegate = AppDelegate::shared(); delegate && delegate->tabBarController()) {
        const QList<ViewController *> tabs = delegate->tabBarController()->viewControllers();
        if (tabs.size() > 2)
            tabs.at(2)->tabBarItem()->setBadgeValue(QString());
    }
}

void DownloadViewController::downloadAllContent()
{
    if (listDownload().isEmpty())
        return;
    // Each entry gets its own failure notice; the requests a failure cancels stay silent.
    m_numberShow = 0;
    if (isFileEntry(listDownload().first().toMap()))
        setQueueDownloadAfile();
    else
        setQueueDownloadListSong();
}

HttpRequest *DownloadViewController::makeRequest(const QString &folder, const QVariantMap &track)
{
    const QString url = track.value(QStringLiteral("url")).toString();
    auto *request = new HttpRequest(QUrl(url));
    request->setDownloadDestinationPath(Common::localPathOfTrack(folder, url));
    // A server's HTML error page is not the track.
    request->setRefusedContentTypes({QStringLiteral("text/html")});
    return request;
}

void DownloadViewController::setQueueDownloadListSong()
{
    const QVariantMap book = listDownload().first().toMap();
    if (!m_networkQueue) {
        m_networkQueue = new NetworkQueue(this);
        m_networkQueue->setMaxConcurrentOperationCount(4);
        m_networkQueue->setShouldCancelAllRequestsOnFailure(true);
    }
    m_networkQueue->reset();
    m_networkQueue->setProgressCallback([this](double value) { setProgressValue(value); });
    m_networkQueue->setRequestDidFinishCallback([this](HttpRequest *request) { downloadComplete(request); });
    m_networkQueue->setRequestDidFailCallback([this](HttpRequest *request) { downloadFailed(request); });

    const QString folder = book.value(QStringLiteral("folderdown")).toString();
    const QList<QVariantMap> tracks = tracksOf(book);
    setIsDownloading(QStringLiteral("1"));
    for (const QVariantMap &track : tracks) {
        const QString fileName = Common::fileNameOfURL(track.value(QStringLiteral("url")).toString());
        if (!isSafeComponent(folder) || !isSafeComponent(fileName)) {
            reportFailure(QStringLiteral("unusable folder or file name \"%1/%2\"").arg(folder, fileName));
            return;
        }
    }
    makeFolder(folder);
    for (const QVariantMap &track : tracks)
        m_networkQueue->addOperation(makeRequest(folder, track));
    m_networkQueue->go();
}

void DownloadViewController::setQueueDownloadAfile()
{
    const QVariantMap entry = listDownload().first().toMap();
    const QString folder = entry.value(QStringLiteral("folderdown")).toString();
    const QList<QVariantMap> tracks = tracksOf(entry);
    setIsDownloading(QStringLiteral("1"));
    if (tracks.isEmpty())
        return;
    const QString fileName = Common::fileNameOfURL(tracks.first().value(QStringLiteral("url")).toString());
    if (!isSafeComponent(folder) || !isSafeComponent(fileName)) {
        reportFailure(QStringLiteral("unusable folder or file name \"%1/%2\"").arg(folder, fileName));
        return;
    }
    makeFolder(folder);
    if (m_fileRequest) {
        m_fileRequest->clearCallbacks();
        m_fileRequest->cancel();
        m_fileRequest->deleteLater();
    }
    // A single-track entry has one track; it runs on its own, outside the queue.
    HttpRequest *request = makeRequest(folder, tracks.first());
    request->setParent(this);
    request->setDownloadProgressCallback([this](HttpRequest *, double value) { setProgress(value); });
    request->setDidFinishCallback([this](HttpRequest *r) { downloadComplete(r); });
    request->setDidFailCallback([this](HttpRequest *r) { downloadFailed(r); });
    m_fileRequest = request;
    request->startAsynchronous();
}

void DownloadViewController::makeFolder(const QString &folder)
{
    const QString root = Common::getDocumentsDirectory();
    const QString path = QStringLiteral("%1/%2").arg(root, folder);
    // Only the one folder directly in the root; a failure shows up as failed requests.
    if (!QFileInfo::exists(path))
        QDir(root).mkdir(folder);
    Common::addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(path));
}

void DownloadViewController::setProgress(double value)
{
    setProgressValue(value);
    reloadList();
}

void DownloadViewController::downloadComplete(HttpRequest *request)
{
    // A single track is complete when its request is, whether or not the server announced a length.
    if (request && request == m_fileRequest) {
        setProgressValue(1.0);
        m_fileRequest->deleteLater();
        m_fileRequest = nullptr;
    }
    reloadList();
    if (m_progress != 1.0)
        return;
    if (listDownload().isEmpty())
        return;
    setProgressValue(0.0);
    setCompletionNoticeVisible(true);
    m_completionTimer->start();
    ++m_rowDowloading;
    // The finished row waits while the notice shows; the next one is starting.
    reloadList();
}

void DownloadViewController::hideViewCompleted()
{
    setCompletionNoticeVisible(false);
    if (listDownload().isEmpty())
        return;

    const QVariantMap entry = listDownload().first().toMap();
    if (isFileEntry(entry))
        saveFileToLibsTableWithDictionary(entry);
    else
        saveDataToLibsTableWithDictionary(entry);
    listDownload().removeFirst();
    reloadList();

    if (!listDownload().isEmpty()) {
        m_listAttached = true;
        downloadAllContent();
        setProgressValue(0.0);
        m_rowDowloading = 0;
        setCancelEnabled(true);
    } else {
        m_listAttached = false;
        reloadList();
        setIsDownloading(QStringLiteral("0"));
        setCancelEnabled(false);
    }
    // The tab's badge text is left as it is; the count only drops.
    if (AppDelegate *delegate = AppDelegate::shared())
        delegate->setNumberBadge(qMax(0, delegate->numberBadge().value_or(0) - 1));
}

void DownloadViewController::saveDataToLibsTableWithDictionary(const QVariantMap &book)
{
    ModelDataCenter &store = *AppDelegate::shared()->modelDataCenter();
    const QString name = book.value(QStringLiteral("name")).toString();
    const QString folder = book.value(QStringLiteral("folderdown")).toString();
    store.insertLibsWithManagedObjectForTableLib(nullptr, book.value(QStringLiteral("key")).toString(), name,
                                                 book.value(QStringLiteral("author")).toString(), QString(),
                                                 QString(), book.value(QStringLiteral("number")).toString(),
                                                 QStringLiteral("0"),
                                                 book.value(QStringLiteral("size")).toString());
    for (const QVariantMap &track : tracksOf(book)) {
        const QString url = track.value(QStringLiteral("url")).toString();
        store.insertLibDetail(
            nullptr, name, Common::fileNameOfURL(url), Common::localPathOfTrack(folder, url),
            track.value(QStringLiteral("size")).toString(), track.value(QStringLiteral("name")).toString(),
            track.value(QStringLiteral("time")).toString(), url);
    }
}

void DownloadViewController::saveFileToLibsTableWithDictionary(const QVariantMap &file)
{
    const QString url = file.value(QStringLiteral("url")).toString();
    AppDelegate::shared()->modelDataCenter()->insertLibsWithManagedObjectForTableLib(
        nullptr, Common::fileNameOfURL(url), file.value(QStringLiteral("nameAlbum")).toString(),
        file.value(QStringLiteral("authorAlbum")).toString(), file.value(QStringLiteral("name")).toString(),
        Common::localPathOfTrack(QStringLiteral("files"), url), QStringLiteral("1"), QStringLiteral("1"),
        file.value(QStringLiteral("size")).toString());
}

void DownloadViewController::downloadFailed(HttpRequest *request)
{
    if (request && request == m_fileRequest) {
        m_fileRequest->deleteLater();
        m_fileRequest = nullptr;
    }
    reportFailure(request ? request->errorString() : QString());
}

void DownloadViewController::reportFailure(const QString &reason)
{
    if (m_numberShow != 0)
        return;
    qWarning().noquote() << QStringLiteral("Download failed: %1").arg(reason);
    (new AlertView(alertTitle, QStringLiteral("Please try again. Cannot download file."), nullptr,
                   QStringLiteral("OK")))
        ->show();
    ++m_numberShow;
}

void DownloadViewController::cancelDownload()
{
    (new AlertView(alertTitle, QStringLiteral("Do you want cancel download?"), this, QStringLiteral("NO"),
                   {QStringLiteral("YES")}))
        ->show();
}

void DownloadViewController::alertViewClickedButtonAtIndex(AlertView *alertView, int buttonIndex)
{
    if (buttonIndex != alertView->cancelButtonIndex() && buttonIndex >= 0)
        cancelAllDownloads();
}

void DownloadViewController::stopRequests()
{
    if (m_networkQueue)
        m_networkQueue->reset();
    if (m_fileRequest) {
        m_fileRequest->clearCallbacks();
        m_fileRequest->cancel();
        m_fileRequest->deleteLater();
        m_fileRequest = nullptr;
    }
}

void DownloadViewController::cancelAllDownloads()
{
    stopRequests();
    Singleton::sharedVars()->setAudiobookDownload({});
    if (AppDelegate *delegate = AppDelegate::shared()) {
        delegate->setIsDownloading(QStringLiteral("0"));
        delegate->setNumberBadge(std::nullopt);
        delegate->showDownloadBadge();
    }
    setProgressValue(0.0);
    // The recording step of an entry that completed just before the cancel must not run later, when the
    // list may already hold new entries that have not been fetched.
    m_completionTimer->stop();
    setCompletionNoticeVisible(false);
    m_rowDowloading = 0;
    m_numberShow = 0;
    loadDownload();
}

void DownloadViewController::setProgressValue(double value)
{
    m_progress = value;
    if (isViewLoaded())
        ui->progresview->setValue(qRound(qBound(0.0, value, 1.0) * progressSteps));
}

void DownloadViewController::setCompletionNoticeVisible(bool visible)
{
    if (!isViewLoaded())
        return;
    if (visible) {
        const QSize size = ui->viewCompleted->size();
        ui->viewCompleted->move((view()->width() - size.width()) / 2, (view()->height() - size.height()) / 2);
        ui->viewCompleted->raise();
    }
    ui->viewCompleted->setVisible(visible);
}

void DownloadViewController::setCancelEnabled(bool enabled)
{
    if (isViewLoaded())
        ui->cancelButtonItem->setEnabled(enabled);
}

void DownloadViewController::reloadList()
{
    if (isViewLoaded())
        ui->tableview->reloadData();
}

int DownloadViewController::tableViewNumberOfRowsInSection(TableView *, int)
{
    return m_listAttached ? int(listDownload().size()) : 0;
}

int DownloadViewController::tableViewHeightForRowAtIndexPath(TableView *, const IndexPath &)
{
    return DownloadTableViewCell::rowHeight;
}

TableViewCell *DownloadViewController::tableViewCellForRowAtIndexPath(TableView *tableView,
                                                                      const IndexPath &indexPath)
{
    auto *cell = static_cast<DownloadTableViewCell *>(
        tableView->dequeueReusableCellWithIdentifier(DownloadTableViewCell::reuseIdentifier));
    if (!cell)
        cell = new DownloadTableViewCell;
    const int row = indexPath.row;
    const QVariantMap entry = listDownload().value(row).toMap();

    cell->nameDownload()->setText(entry.value(QStringLiteral("name")).toString());
    if (row == m_rowDowloading) {
        const double p = m_progress;
        if (p > 0) {
            const int size = leadingInteger(entry.value(QStringLiteral("size")).toString());
            cell->speedDownload()->setText(
                QString::asprintf("Size downloaded: %.2f MB(%.0f%s)", p * size, p * 100, "%"));
            cell->setProgressValue(p);
        } else {
            cell->speedDownload()->setText(QStringLiteral("Starting..."));
            cell->setProgressValue(0.0);
        }
    } else {
        cell->speedDownload()->setText(QStringLiteral("Wating..."));
        cell->setProgressValue(0.0);
    }
    cell->retryDownload()->hide();
    cell->avatarListBook()->setPixmap(Common::coverImageNamed(entry.value(QStringLiteral("cover")).toString()));
    cell->setProgressWidthForPortrait(isPortrait(m_toInterfaceOrientation));
    return cell;
}
