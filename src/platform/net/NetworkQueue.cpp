/*
 * Moves each download through up to three lists: waiting, running, then committing once its
 * transfer is over. The request's signals drive these moves, and whatever frees a place ends in
 * startWaiting(), which alone starts requests. Requests are held through QPointer, so one deleted
 * elsewhere reads as null and is skipped. A request leaves the lists before the finish or failure
 * callback sees it.
 */
#include "NetworkQueue.h"

NetworkQueue::NetworkQueue(QObject *parent) : QObject(parent) {}

NetworkQueue::~NetworkQueue()
{
    reset();
}

void NetworkQueue::setMaxConcurrentOperationCount(int count)
{
    // Zero or a negative count becomes 1, since with no slot nothing would ever start. Lowering
    // the count stops no running request; it only delays the next start.
    m_maxConcurrent = qMax(1, count);
    startWaiting();
}

void NetworkQueue::addOperation(DownloadRequest *request)
{
    if (!request || request->state() != DownloadRequest::State::Ready)
        return;
    request->setParent(this);
    connect(request, &DownloadRequest::requestFinished, this, &NetworkQueue::onRequestFinished);
    connect(request, &DownloadRequest::requestFailed, this, &NetworkQueue::onRequestFailed);
    connect(request, &DownloadRequest::transferFinished, this, &NetworkQueue::onTransferFinished);
    // The copy keeps the function alive while it runs, even if it replaces or clears
    // m_transferProgress.
    connect(request, &DownloadRequest::progressChanged, this, [this] {
        if (const ProgressCallback callback = m_transferProgress)
            callback(transferProgress());
    });
    m_waiting.append(request);
    ++m_added;
    startWaiting();
}

void NetworkQueue::go()
{
    m_suspended = false;
    startWaiting();
}

double NetworkQueue::progress() const
{
    return m_added == 0 ? 0.0 : double(m_finished) / double(m_added);
}

double NetworkQueue::transferProgress() const
{
    if (m_added == 0)
        return 0.0;
    // With 4 added, 1 finished and one running at 0.5, this gives 1.5 / 4 = 0.375.
    double done = m_finished;
    for (const QList<QPointer<DownloadRequest>> &list : {m_running, m_committing}) {
        for (const QPointer<DownloadRequest> &request : list) {
            if (request)
                done += request->progress();
        }
    }
    return qMin(1.0, done / double(m_added));
}

void NetworkQueue::startWaiting()
{
    // A full committing list holds back new transfers even when a slot is free.
    while (!m_suspended && m_running.size() < m_maxConcurrent && m_committing.size() < maximumCommitting &&
           !m_waiting.isEmpty()) {
        QPointer<DownloadRequest> request = m_waiting.takeFirst();
        if (!request)
            continue;
        m_running.append(request);
        request->startAsynchronous();
    }
}

void NetworkQueue::forget(DownloadRequest *request)
{
    m_running.removeAll(request);
    m_committing.removeAll(request);
    m_waiting.removeAll(request);
    request->deleteLater();
}

void NetworkQueue::onTransferFinished(DownloadRequest *request)
{
    // A request already taken out by cancelAllOperations() must not enter the committing list
    // again.
    if (m_running.removeAll(request) == 0)
        return;
    m_committing.append(request);
    startWaiting();
}

void NetworkQueue::onRequestFinished(DownloadRequest *request)
{
    if (!m_running.contains(request) && !m_committing.contains(request))
        return;
    forget(request);
    ++m_finished;
    // Copies: a callback may reset the queue, which clears them.
    const ProgressCallback progressCallback = m_progress;
    const RequestCallback finishCallback = m_didFinish;
    if (progressCallback)
        progressCallback(progress());
    if (finishCallback)
        finishCallback(request);
    startWaiting();
}

void NetworkQueue::onRequestFailed(DownloadRequest *request)
{
    // No membership check here, unlike on success: cancelAllOperations() empties the lists before
    // its requests report their failures, and those must still be deleted and passed to the
    // callback.
    forget(request);
    if (const RequestCallback failCallback = m_didFail)
        failCallback(request);
    // Cancelled failures are excluded, so the cancellations made by cancelAllOperations() do not
    // set it off again.
    if (request->error() != DownloadRequest::Error::Cancelled && m_cancelAllOnFailure)
        cancelAllOperations();
    else
        startWaiting();
}

void NetworkQueue::cancelAllOperations()
{
    // Taken out first, so that no waiting request starts while the others are cancelled.
    QList<QPointer<DownloadRequest>> requests = m_running + m_committing + m_waiting;
    m_running.clear();
    m_committing.clear();
    m_waiting.clear();
    for (const QPointer<DownloadRequest> &request : requests) {
        if (request)
            request->cancel();
    }
}

void NetworkQueue::reset()
{
    m_progress = nullptr;
    m_transferProgress = nullptr;
    m_didFinish = nullptr;
    m_didFail = nullptr;
    const QList<QPointer<DownloadRequest>> requests = m_running + m_committing + m_waiting;
    m_running.clear();
    m_committing.clear();
    m_waiting.clear();
    for (const QPointer<DownloadRequest> &request : requests) {
        if (!request)
            continue;
        // Disconnected before cancel(), so the failure never reaches onRequestFailed(); forget()
        // therefore does not run, and the deletion is scheduled here.
        request->disconnect(this);
        request->clearCallbacks();
        request->cancel();
        request->deleteLater();
    }
    m_added = 0;
    m_finished = 0;
    m_suspended = true;
}
