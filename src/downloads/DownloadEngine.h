#pragma once

#include "platform/objectstore/ManagedObjectContext.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

class HttpRequest;
class NetworkQueue;
class QTimer;

// The download engine: it works through the shared download list one entry at a time, always the head entry,
// fetching every track of a book (four at a time) or the one track of a single-track entry into its folder
// under the download root. Once all have arrived it raises the completion notice, and 0.7 s later records the
// entry in the library and starts the next. A failure is announced once and leaves the entry at the head
// until the cancel steps empty the list.
//
// Refused, as failures: a folder or file name that is not one plain component, a symbolic link anywhere below
// the download root, a body longer than its announced length or (without one) than the size setting, and a
// library that cannot record the entry (then nothing of it is recorded and its files stay on disk).
//
// It shows nothing itself: a view follows its signals and reads its state.
class DownloadEngine : public QObject
{
    Q_OBJECT
public:
    // How long the completion notice stays before the entry is recorded.
    static constexpr int completionNoticeMs = 700;

    explicit DownloadEngine(QObject *parent = nullptr);
    ~DownloadEngine() override;

    // The store context the entries are recorded against; by default the application's.
    void setManagedObjectContext(ManagedObjectContext *context) { m_context = context; }

    // The list shown and processed: the shared download list itself.
    QVariantList &listDownload() const;
    // Whether the list is attached to the view's table (rows are shown only then).
    bool isListAttached() const { return m_listAttached; }
    // The head entry's progress, 0.0 to 1.0; exactly 1.0 once all its tracks have arrived.
    double progressValue() const { return m_progress; }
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
    // Prepares a folder directly in the download root; false (with the reason) when it cannot be used.
    bool makeFolder(const QString &folder, QString *reason = nullptr);
    void setProgress(double value);
    void downloadComplete(HttpRequest *request);
    void hideViewCompleted();
    // Record an entry in one store change: all of it, or nothing. False when the library could not save.
    bool saveDataToLibsTableWithDictionary(const QVariantMap &book, QString *reason = nullptr);
    bool saveFileToLibsTableWithDictionary(const QVariantMap &file, QString *reason = nullptr);
    void downloadFailed(HttpRequest *request);
    // The cancel steps (after the user said "YES"): stops every request and empties the list.
    void cancelAllDownloads();
    // The display's starting point: progress 0, notice hidden, progress on the first row.
    void resetProgressDisplay();

signals:
    void listChanged();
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
    void setCompletionNoticeVisible(bool visible);
    void setCancelEnabled(bool enabled);
    void reportFailure(const QString &reason);
    // The problem with writing a track of the folder, or an empty text.
    QString destinationProblem(const QString &folder, const QVariantMap &track) const;
    HttpRequest *makeRequest(const QString &folder, const QVariantMap &track);
    ManagedObjectContext *applicationContext() const;

    QPointer<ManagedObjectContext> m_context;
    NetworkQueue *m_networkQueue = nullptr;
    QPointer<HttpRequest> m_fileRequest;
    QTimer *m_completionTimer;
    bool m_listAttached = false;
    bool m_noticeVisible = false;
    bool m_cancelEnabled = false;
    double m_progress = 0.0;
    int m_rowDowloading = 0;
    int m_numberShow = 0;
};
