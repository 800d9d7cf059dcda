#include "DownloadEngine.h"

#include "app/AppIdentity.h"
#include "app/Common.h"
#include "app/SettingKeys.h"
#include "platform/defaults/UserDefaults.h"
#include "platform/net/DestinationFile.h"
#include "platform/net/DownloadRequest.h"
#include "platform/net/NetworkQueue.h"
#include "platform/objectstore/ManagedObjectContext.h"
#include "store/Libs.h"
#include "store/ModelDataCenter.h"
#include "store/Song.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace {

// The key's presence alone decides; its value is not looked at.
bool isFileEntry(const QVariantMap &entry)
{
    return entry.contains(QStringLiteral("isFile"));
}

QString text(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

// An entry's tracks in track order: "song0", "song1", ... for as many as "elements" holds.
QList<QVariantMap> tracksOf(const QVariantMap &entry)
{
    const QVariantMap elements = entry.value(QStringLiteral("elements")).toMap();
    QList<QVariantMap> tracks;
    // Counts by index because the map sorts by text and would give "song10" before "song2". The
    // keys must run without gaps: an index that is missing yields an empty map.
    for (int i = 0; i < elements.size(); ++i)
        tracks.append(elements.value(QStringLiteral("song%1").arg(i)).toMap());
    return tracks;
}

// A folder or file name must stay one component inside the download root.
bool isSafeComponent(const QString &name)
{
    // An empty name or "." would mean the root itself and ".." its parent; a zero character would
    // end the path early in system calls.
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

qint64 maximumDownloadBytes()
{
    // The setting is stored as text. Unset, not a number, zero or negative all lead to the default
    // limit.
    bool ok = false;
    const qint64 value = UserDefaults::standardUserDefaults()
                             .stringForKey(QLatin1String(SettingKeys::maximumDownloadBytes))
                             .toLongLong(&ok);
    return ok && value > 0 ? value : SettingKeys::defaultMaximumDownloadBytes;
}

// A context of its own over the engine's store, with its saves held: every store operation of one entry
// becomes one transaction, and a failure leaves nothing pending in the engine's context for a later save to
// write.
class RecordingContext
{
public:
    explicit RecordingContext(ManagedObjectContext *store)
    {
        if (store)
            m_context.setPersistentStoreCoordinator(store->persistentStoreCoordinator());
        m_context.holdSaves();
    }
    ManagedObjectContext *context() { return &m_context; }
    bool usable() const { return m_context.persistentStoreCoordinator() != nullptr; }

private:
    ManagedObjectContext m_context;
};

} // namespace

DownloadEngine::DownloadEngine(QObject *parent) : QObject(parent), m_completionTimer(new QTimer(this))
{
    m_completionTimer->setSingleShot(true);
    m_completionTimer->setInterval(completionNoticeMs);
    connect(m_completionTimer, &QTimer::timeout, this, &DownloadEngine::hideViewCompleted);
}

DownloadEngine::~DownloadEngine()
{
    // The request callbacks capture this object, so they must not outlive it.
    stopRequests();
}

void DownloadEngine::setListDownload(const QVariantList &list)
{
    m_listDownload = list;
    emit listChanged();
}

void DownloadEngine::queueDownload(const QVariantMap &entry)
{
    m_listDownload.append(entry);
    setQueuedCount(m_queuedCount.value_or(0) + 1);
    emit entryQueued(entry);
}

void DownloadEngine::setDownloading(bool downloading)
{
    if (m_downloading == downloading)
        return;
    m_downloading = downloading;
    emit downloadingChanged(downloading);
}

void DownloadEngine::setQueuedCount(std::optional<int> count)
{
    if (m_queuedCount == count)
        return;
    m_queuedCount = count;
    emit queuedCountChanged(count);
}

bool DownloadEngine::isCompletionPending() const
{
    return m_completionTimer->isActive();
}

void DownloadEngine::resetProgressDisplay()
{
    setProgressValue(0.0);
    setCompletionNoticeVisible(false);
    m_rowDowloading = 0;
}

void DownloadEngine::loadDownload()
{
    // Also runs at the end of a cancel, where the list is empty: it then only refreshes the view
    // and disables the cancel button.
    m_listAttached = !listDownload().isEmpty();
    emit listChanged();
    setCancelEnabled(m_listAttached);
    if (m_listAttached)
        downloadAllContent();
}

void DownloadEngine::downloadAllContent()
{
    if (listDownload().isEmpty())
        return;
    // Each entry gets its own failure notice; the requests a failure cancels stay silent.
    m_numberShow = 0;
    const QVariantMap head = listDownload().first().toMap();
    if (tracksOf(head).isEmpty()) {
        // Nothing to fetch (a book with no tracks, a gap in the catalogue): as after a failure, the entry stays
        // at the head until the list is cancelled, and the user is told once.
        setDownloading(true);
        reportFailure(QStringLiteral("\"%1\" has no tracks").arg(text(head, "name")));
        return;
    }
    if (isFileEntry(head))
        setQueueDownloadAfile();
    else
        setQueueDownloadListSong();
}

// Returns an empty text when the track may be written. The names are checked first, so the paths
// tested for links are built only from single components.
QString DownloadEngine::destinationProblem(const QString &folder, const QVariantMap &track) const
{
    const QString fileName = Common::fileNameOfURL(text(track, "url"));
    if (!isSafeComponent(folder) || !isSafeComponent(fileName))
        return QStringLiteral("unusable folder or file name \"%1/%2\"").arg(folder, fileName);
    const QString root = Common::getDocumentsDirectory();
    // The request checks again as it opens and as it moves the file into place; this names the link early.
    for (const QString &path :
         {root + QLatin1Char('/') + folder, Common::localPathOfTrack(folder, text(track, "url"))}) {
        if (QFileInfo(path).isSymLink())
            return QStringLiteral("Refused symbolic link %1").arg(path);
    }
    return {};
}

DownloadRequest *DownloadEngine::makeRequest(const QString &folder, const QVariantMap &track)
{
    const QString url = text(track, "url");
    auto *request = new DownloadRequest(QUrl(url));
    request->setDownloadDestinationPath(Common::localPathOfTrack(folder, url));
    request->setDestinationRoot(Common::getDocumentsDirectory());
    request->setMaximumBodyBytes(maximumDownloadBytes());
    // A server's HTML error page is not the track.
    request->setRefusedContentTypes({QStringLiteral("text/html")});
    request->setUserAgent(AppIdentity::userAgent());
    if (UserDefaults::standardUserDefaults().boolForKey(QLatin1String(SettingKeys::resumeInterruptedDownloads)))
        request->setResumeAttempts(resumeAttempts);
    return request;
}

void DownloadEngine::setQueueDownloadListSong()
{
    const QVariantMap book = listDownload().first().toMap();
    if (!m_networkQueue) {
        m_networkQueue = new NetworkQueue(this);
        m_networkQueue->setMaxConcurrentOperationCount(4);
        m_networkQueue->setShouldCancelAllRequestsOnFailure(true);
    }
    m_networkQueue->reset();
    m_networkQueue->setProgressCallback([this](double value) {
        setProgressValue(value);
        // The tracks still in flight keep their share of the row; the list is redrawn as the finish is handled.
        m_rowProgress = qMax(m_rowProgress, m_networkQueue->transferProgress());
    });
    m_networkQueue->setTransferProgressCallback([this](double value) { setRowProgress(value); });
    m_networkQueue->setRequestDidFinishCallback([this](DownloadRequest *request) { downloadComplete(request); });
    m_networkQueue->setRequestDidFailCallback([this](DownloadRequest *request) { downloadFailed(request); });

    const QString folder = text(book, "folderdown");
    const QList<QVariantMap> tracks = tracksOf(book);
    setDownloading(true);
    for (const QVariantMap &track : tracks) {
        if (!isSafeComponent(folder) || !isSafeComponent(Common::fileNameOfURL(text(track, "url")))) {
            reportFailure(destinationProblem(folder, track));
            return;
        }
    }
    QString reason;
    if (!makeFolder(folder, &reason)) {
        reportFailure(reason);
        return;
    }
    for (const QVariantMap &track : tracks) {
        const QString problem = destinationProblem(folder, track);
        if (!problem.isEmpty()) {
            reportFailure(problem);
            return;
        }
    }
    for (const QVariantMap &track : tracks)
        m_networkQueue->addOperation(makeRequest(folder, track));
    m_networkQueue->go();
}

void DownloadEngine::setQueueDownloadAfile()
{
    const QVariantMap entry = listDownload().first().toMap();
    const QString folder = text(entry, "folderdown");
    const QList<QVariantMap> tracks = tracksOf(entry);
    setDownloading(true);
    if (tracks.isEmpty())
        return;
    if (!isSafeComponent(folder) || !isSafeComponent(Common::fileNameOfURL(text(tracks.first(), "url")))) {
        reportFailure(destinationProblem(folder, tracks.first()));
        return;
    }
    QString reason;
    if (!makeFolder(folder, &reason)) {
        reportFailure(reason);
        return;
    }
    if (const QString problem = destinationProblem(folder, tracks.first()); !problem.isEmpty()) {
        reportFailure(problem);
        return;
    }
    if (m_fileRequest) {
        m_fileRequest->clearCallbacks();
        m_fileRequest->cancel();
        m_fileRequest->deleteLater();
    }
    // A single-track entry has one track; it runs on its own, outside the queue.
    DownloadRequest *request = makeRequest(folder, tracks.first());
    request->setParent(this);
    request->setDownloadProgressCallback([this](DownloadRequest *, double value) { setProgress(value); });
    request->setDidFinishCallback([this](DownloadRequest *r) { downloadComplete(r); });
    request->setDidFailCallback([this](DownloadRequest *r) { downloadFailed(r); });
    m_fileRequest = request;
    request->startAsynchronous();
}

void DownloadEngine::removeStaleTemporaryFiles()
{
    const QStringList removed =
        DestinationFile::removeStaleTemporaryFiles(Common::getDocumentsDirectory(), staleTemporaryFileSeconds);
    for (const QString &path : removed)
        qInfo().noquote() << QStringLiteral("Removed a stale partial download: %1").arg(path);
}

bool DownloadEngine::makeFolder(const QString &folder, QString *reason)
{
    const QString root = Common::getDocumentsDirectory();
    const QString path = QStringLiteral("%1/%2").arg(root, folder);
    // The link test comes before exists(), which follows links and would report a dangling one as
    // missing.
    const QFileInfo info(path);
    // Marking or writing through a link would touch whatever it points at, outside the root.
    if (info.isSymLink()) {
        if (reason)
            *reason = QStringLiteral("Refused symbolic link %1").arg(path);
        return false;
    }
    // Only the one folder directly in the root; a failure shows up as failed requests.
    if (!info.exists())
        QDir(root).mkdir(folder);
    Common::addSkipBackupAttributeToItemAtURL(QUrl::fromLocalFile(path));
    return true;
}

void DownloadEngine::setProgress(double value)
{
    setProgressValue(value);
    emit listChanged();
}

void DownloadEngine::downloadComplete(DownloadRequest *request)
{
    // A single track is complete when its request is, whether or not the server announced a length.
    if (request && request == m_fileRequest) {
        setProgressValue(1.0);
        m_fileRequest->deleteLater();
        m_fileRequest = nullptr;
    }
    emit listChanged();
    if (m_progress != 1.0)
        return;
    if (listDownload().isEmpty())
        return;
    setProgressValue(0.0);
    setCompletionNoticeVisible(true);
    m_completionTimer->start();
    ++m_rowDowloading;
    // The finished row waits while the notice shows; the next one is starting.
    emit listChanged();
    emit entryCompleted(listDownload().first().toMap());
}

void DownloadEngine::hideViewCompleted()
{
    setCompletionNoticeVisible(false);
    if (listDownload().isEmpty())
        return;

    const QVariantMap entry = listDownload().first().toMap();
    QString reason;
    const bool recorded = isFileEntry(entry) ? saveFileToLibsTableWithDictionary(entry, &reason)
                                             : saveDataToLibsTableWithDictionary(entry, &reason);
    if (!recorded) {
        // As after any failure the entry stays at the head; its files are all there, and stay.
        m_rowDowloading = 0;
        setProgressValue(1.0);
        emit listChanged();
        reportFailure(reason);
        return;
    }
    listDownload().removeFirst();
    // The next entry is the head from now on, whether it starts, fails at once or has nothing to fetch.
    setProgressValue(0.0);
    m_rowDowloading = 0;
    emit listChanged();

    if (!listDownload().isEmpty()) {
        m_listAttached = true;
        downloadAllContent();
        setCancelEnabled(true);
    } else {
        m_listAttached = false;
        emit listChanged();
        setDownloading(false);
        setCancelEnabled(false);
    }
    setQueuedCount(qMax(0, m_queuedCount.value_or(0) - 1));
    emit entryRecorded(entry);
}

bool DownloadEngine::saveDataToLibsTableWithDictionary(const QVariantMap &book, QString *reason)
{
    RecordingContext recording(m_context);
    const QString name = text(book, "name");
    const QString folder = text(book, "folderdown");
    ModelDataCenter store;
    bool ok = recording.usable();
    // The user was asked before another book took a stored book's key: the stored one goes out of the
    // library whole (its track rows and play-all list; its files stay on disk), so that no row is left
    // that no screen reaches.
    const Libs *stored =
        ok ? store.fetchedObjectWithKeyString(text(book, "key"), recording.context()) : nullptr;
    if (stored && stored->namealbum() != name) {
        ok = store.deleteLibsDetailByKeyLibs(stored->namealbum(), recording.context());
        for (Song *song : store.fetchedSongWithName(text(book, "key"), recording.context()))
            recording.context()->deleteObject(song);
    }
    ok = ok && store.insertLibsWithManagedObjectForTableLib(
                   recording.context(), text(book, "key"), name, text(book, "author"), QString(), QString(),
                   text(book, "number"), QStringLiteral("0"), text(book, "size"));
    for (const QVariantMap &track : tracksOf(book)) {
        if (!ok)
            break;
        const QString url = text(track, "url");
        ok = store.insertLibDetail(recording.context(), name, Common::fileNameOfURL(url),
                                   Common::localPathOfTrack(folder, url), text(track, "size"),
                                   text(track, "name"), text(track, "time"), url);
    }
    StoreError error;
    ok = ok && recording.context()->releaseSaves(&error);
    if (ok)
        Common::keepCoverCopies(book);
    if (!ok && reason)
        *reason =
            QStringLiteral("the library cannot record \"%1\": %2")
                .arg(name, recording.usable() ? error.text() : QStringLiteral("no library store"));
    return ok;
}

bool DownloadEngine::saveFileToLibsTableWithDictionary(const QVariantMap &file, QString *reason)
{
    RecordingContext recording(m_context);
    const QString url = text(file, "url");
    bool ok =
        recording.usable() && ModelDataCenter().insertLibsWithManagedObjectForTableLib(
                                  recording.context(), Common::fileNameOfURL(url), text(file, "nameAlbum"),
                                  text(file, "authorAlbum"), text(file, "name"),
                                  Common::localPathOfTrack(QStringLiteral("files"), url), QStringLiteral("1"),
                                  QStringLiteral("1"), text(file, "size"));
    StoreError error;
    ok = ok && recording.context()->releaseSaves(&error);
    if (!ok && reason)
        *reason = QStringLiteral("the library cannot record \"%1\": %2")
                      .arg(text(file, "name"),
                           recording.usable() ? error.text() : QStringLiteral("no library store"));
    return ok;
}

void DownloadEngine::downloadFailed(DownloadRequest *request)
{
    if (request && request == m_fileRequest) {
        m_fileRequest->deleteLater();
        m_fileRequest = nullptr;
    }
    reportFailure(request ? request->errorString() : QString());
}

void DownloadEngine::reportFailure(const QString &reason)
{
    // Lets one notice through per run. When the third of nine tracks fails, the queue cancels the
    // others, and their failures end here. The count returns to 0 when an entry starts or
    // everything is cancelled.
    if (m_numberShow != 0)
        return;
    qWarning().noquote() << QStringLiteral("Download failed: %1").arg(reason);
    ++m_numberShow;
    emit failureAnnounced(reason);
}

void DownloadEngine::stopRequests()
{
    // The queue object is kept for the next book; only its work is dropped.
    if (m_networkQueue)
        m_networkQueue->reset();
    if (m_fileRequest) {
        // Cleared first, so that cancelling does not call downloadFailed.
        m_fileRequest->clearCallbacks();
        m_fileRequest->cancel();
        m_fileRequest->deleteLater();
        m_fileRequest = nullptr;
    }
}

void DownloadEngine::cancelAllDownloads()
{
    stopRequests();
    setListDownload({});
    setDownloading(false);
    setQueuedCount(std::nullopt);
    // The recording step of an entry that completed just before the cancel must not run later, when the
    // list may already hold new entries that have not been fetched.
    m_completionTimer->stop();
    resetProgressDisplay();
    m_numberShow = 0;
    loadDownload();
}

void DownloadEngine::setProgressValue(double value)
{
    // The row starts again from the whole tracks.
    m_rowProgress = value;
    if (m_progress == value)
        return;
    m_progress = value;
    emit progressChanged(value);
}

void DownloadEngine::setRowProgress(double value)
{
    // The row's bar has a thousand steps; finer changes would only redraw the list.
    if (value - m_rowProgress < 0.001)
        return;
    m_rowProgress = value;
    emit listChanged();
}

void DownloadEngine::setCompletionNoticeVisible(bool visible)
{
    // Signals on every call, even when nothing changed, unlike the progress value.
    m_noticeVisible = visible;
    emit completionNoticeChanged(visible);
}

void DownloadEngine::setCancelEnabled(bool enabled)
{
    m_cancelEnabled = enabled;
    emit cancelEnabledChanged(enabled);
}
