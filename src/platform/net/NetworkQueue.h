#pragma once

#include "DownloadRequest.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

// Runs HTTP requests, a few at a time, in the order they were added. It starts nothing until go(); after
// that, a request added while a slot is free starts at once. A slot is one transfer: a request whose body has
// all arrived and that only waits for its file to reach the disk holds no connection and leaves its slot to
// the next request, so the network and the disk work at the same time; at most maximumCommitting requests
// wait like that. Its progress counts whole requests: every added
// request is one unit, finished when the request succeeds, so progress() is finished / added and exactly 1.0
// once every request has succeeded. By default the failure of one request cancels all the others, each of
// which then reports its own (cancelled) failure.
//
// The queue owns the requests added to it and deletes them (later) once they have ended; a request given to a
// callback stays valid for the rest of that turn of the event loop.
class NetworkQueue : public QObject
{
    Q_OBJECT
public:
    using RequestCallback = DownloadRequest::Callback;
    using ProgressCallback = std::function<void(double)>;

    static constexpr int defaultMaxConcurrentOperationCount = 4;
    // Requests whose files are on their way to the disk, beside the transfers. A sync takes a file handle and
    // one of the 16 threads that wait for the disk, and a few transfers on a fast network outrun a sync of
    // 100 ms or more: fewer would leave the network idle while the disk catches up.
    static constexpr int maximumCommitting = 16;

    explicit NetworkQueue(QObject *parent = nullptr);
    // Stops its requests without any callback.
    ~NetworkQueue() override;

    int maxConcurrentOperationCount() const { return m_maxConcurrent; }
    void setMaxConcurrentOperationCount(int count);
    bool shouldCancelAllRequestsOnFailure() const { return m_cancelAllOnFailure; }
    void setShouldCancelAllRequestsOnFailure(bool cancel) { m_cancelAllOnFailure = cancel; }

    // Called after the progress value changed, before the finish callback of the request that changed it.
    void setProgressCallback(ProgressCallback callback) { m_progress = std::move(callback); }
    // Called as the bytes of the requests under way arrive, with transferProgress().
    void setTransferProgressCallback(ProgressCallback callback) { m_transferProgress = std::move(callback); }
    void setRequestDidFinishCallback(RequestCallback callback) { m_didFinish = std::move(callback); }
    void setRequestDidFailCallback(RequestCallback callback) { m_didFail = std::move(callback); }

    // Takes ownership of the request, which must not have been started.
    void addOperation(DownloadRequest *request);
    void go();
    bool isSuspended() const { return m_suspended; }

    // Every request that has not ended fails as cancelled, with its callbacks.
    void cancelAllOperations();
    // Forgets the callbacks, stops every request without a callback, clears the counts and suspends the queue
    // until the next go().
    void reset();

    // Requests added and not yet ended (waiting or running).
    int requestsCount() const { return int(m_waiting.size() + m_running.size() + m_committing.size()); }
    // Requests started and not yet ended, transferring or committing their file.
    int runningCount() const { return int(m_running.size() + m_committing.size()); }
    int transferringCount() const { return int(m_running.size()); }
    int addedCount() const { return m_added; }
    int finishedCount() const { return m_finished; }
    double progress() const;
    // progress() with the requests under way counted by their bytes over their announced lengths; for display
    // only, since it may reach 1.0 while a file is still on its way to the disk.
    double transferProgress() const;

private:
    void startWaiting();
    void onTransferFinished(DownloadRequest *request);
    void onRequestFinished(DownloadRequest *request);
    void onRequestFailed(DownloadRequest *request);
    void forget(DownloadRequest *request);

    int m_maxConcurrent = defaultMaxConcurrentOperationCount;
    bool m_cancelAllOnFailure = true;
    bool m_suspended = true;
    ProgressCallback m_progress;
    ProgressCallback m_transferProgress;
    RequestCallback m_didFinish;
    RequestCallback m_didFail;
    QList<QPointer<DownloadRequest>> m_waiting;
    // Transferring, and past their transfer until their file is in place.
    QList<QPointer<DownloadRequest>> m_running;
    QList<QPointer<DownloadRequest>> m_committing;
    int m_added = 0;
    int m_finished = 0;
};
