#pragma once

#include "platform/objectstore/ManagedObjectContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

class DownloadRequest;
class NetworkQueue;
class QTimer;

// The download engine: it owns the download list (the queue) and works through it one entry at a time, always
// the head entry, fetching every track of a book (four at a time) or the one track of a single-track entry
// into its folder under the download root. Once all have arrived it raises the completion notice, and 0.7 s
// later records the entry in the library and starts the next. A failure is announced once and leaves the
// entry at the head until the cancel steps empty the list.
//
// Refused, as failures: a folder or file name that is not one plain component, a symbolic link anywhere below
// the download root, a body over the size setting (an announced length over it fails before a byte is
// written), a transfer that stalls or trickles, and a library that cannot record the entry (then nothing of it
// is recorded and its files stay on disk).
//
// Besides the list it owns the running flag and the count of queued entries that the Download tab's badge
// shows. It shows nothing itself: a view follows its signals and reads its state.
class DownloadEngine : public QObject
{
    Q_OBJECT
public:
    // How long the completion notice stays before the entry is recorded.
    static constexpr int completionNoticeMs = 700;
    static constexpr qint64 staleTemporaryFileSeconds = 24 * 60 * 60;
    // With "Resume Interrupted Downloads" on: how often a dropped or stalled track is tried again.
    static constexpr int resumeAttempts = 5;

    explicit DownloadEngine(QObject *parent = nullptr);
    ~DownloadEngine() override;

    // The store context the entries are recorded against; without one an entry cannot be recorded.
    ManagedObjectContext *managedObjectContext() const { return m_context; }
    void setManagedObjectContext(ManagedObjectContext *context) { m_context = context; }

    // The list shown and processed: whole books (catalogue records) and single tracks (DownloadFileInfo
    // records), in the order queued. One list object for the engine's life, so that entries appended later
    // are seen at once.
    QVariantList &listDownload() { return m_listDownload; }
    const QVariantList &listDownload() const { return m_listDownload; }
    void setListDownload(const QVariantList &list);
    // Appends an entry at the end and counts it; nothing starts until the list is loaded.
    void queueDownload(const QVariantMap &entry);

    // True from the start of an entry's fetch until the list runs empty or is cancelled; a failure leaves it
    // set.
    bool isDownloading() const { return m_downloading; }
    void setDownloading(bool downloading);
    // The entries queued and not yet finished; absent (counting as 0) at first and after a cancel.
    std::optional<int> queuedCount() const { return m_queuedCount; }
    void setQueuedCount(std::optional<int> count);

    // Whether the list is attached to the view's table (rows are shown only then).
    bool isListAttached() const { return m_listAttached; }
    // The head entry's progress, 0.0 to 1.0; exactly 1.0 once all its tracks have arrived.
    double progressValue() const { return m_progress; }
    // What the head entry's row shows: progressValue() moved on by the bytes of the tracks in flight, so that a
    // book of one long track moves too. Never below progressValue().
    double rowProgress() const { return qMax(m_progress, m_rowProgress); }
    int rowDowloading() const { return m_rowDowloading; }
    int numberShow() const { return m_numberShow; }
    NetworkQueue *networkQueue() const { return m_networkQueue; }
    bool isCompletionNoticeVisible() const { return m_noticeVisible; }
    // True while the completion notice waits to record the head entry.
    bool isCompletionPending() const;
    bool isCancelEnabled() const { return m_cancelEnabled; }

    void loadDownload();
    void downloadAllContent();
    void setQueueDownloadListSong();
    void setQueueDownloadAfile();
    // Removes the temporary files of downloads that a killed process left in the download root more than
    // staleTemporaryFileSeconds ago, with a log line for each; called at launch.
    void removeStaleTemporaryFiles();
    // Prepares a folder directly in the download root; false (with the reason) when it cannot be used.
    bool makeFolder(const QString &folder, QString *reason = nullptr);
    void setProgress(double value);
    void downloadComplete(DownloadRequest *request);
    void hideViewCompleted();
    // Record an entry in one store change: all of it, or nothing. False when the library could not save.
    bool saveDataToLibsTableWithDictionary(const QVariantMap &book, QString *reason = nullptr);
    bool saveFileToLibsTableWithDictionary(const QVariantMap &file, QString *reason = nullptr);
    void downloadFailed(DownloadRequest *request);
    // The cancel steps (after the user said "YES"): stops every request and empties the list.
    void cancelAllDownloads();
    // The display's starting point: progress 0, notice hidden, progress on the first row.
    void resetProgressDisplay();

signals:
    // The rows to show have changed: the list, the head entry's progress or whether the list is attached.
    void listChanged();
    // An entry was appended by queueDownload (after the count rose).
    void entryQueued(const QVariantMap &entry);
    void downloadingChanged(bool downloading);
    void queuedCountChanged(std::optional<int> count);
    void progressChanged(double value);
    void completionNoticeChanged(bool visible);
    void cancelEnabledChanged(bool enabled);
    // Once per entry; the log line has already been written.
    void failureAnnounced(const QString &reason);
    // Every track of the head entry has arrived.
    void entryCompleted(const QVariantMap &entry);
    // The entry is in the library and has left the list.
    void entryRecorded(const QVariantMap &entry);

private:
    void stopRequests();
    void setProgressValue(double value);
    void setRowProgress(double value);
    void setCompletionNoticeVisible(bool visible);
    void setCancelEnabled(bool enabled);
    void reportFailure(const QString &reason);
    // The problem with writing a track of the folder, or an empty text.
    QString destinationProblem(const QString &folder, const QVariantMap &track) const;
    DownloadRequest *makeRequest(const QString &folder, const QVariantMap &track);

    QVariantList m_listDownload;
    QPointer<ManagedObjectContext> m_context;
    NetworkQueue *m_networkQueue = nullptr;
    QPointer<DownloadRequest> m_fileRequest;
    QTimer *m_completionTimer;
    bool m_listAttached = false;
    bool m_noticeVisible = false;
    bool m_cancelEnabled = false;
    bool m_downloading = false;
    std::optional<int> m_queuedCount;
    double m_progress = 0.0;
    double m_rowProgress = 0.0;
    int m_rowDowloading = 0;
    int m_numberShow = 0;
};
