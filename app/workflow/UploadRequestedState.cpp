/*
 * Uploads the files the service asked for by giving the base class its own file list, delete
 * decision and result handling. Entry moves the requests, pairs of file id and delete flag, out of
 * the watch data; the overrides answer from that copy, and exit adds the totals to the statistics.
 */
#include "UploadRequestedState.h"

#include "Logger.h"
#include "WatchData.h"
#include "WatchStatistics.h"

UploadRequestedState::UploadRequestedState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<QueuedUploader> &queuedUploader,
    const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics, QState *parent)
    : UploadState(watchData, session, queuedUploader, store, statistics, parent)
{ }

UploadRequestedState::~UploadRequestedState() = default;

void UploadRequestedState::onEntry(QEvent *event)
{
    iRequests.clear();
    if (iWatchData) {
        // Taken before the base class's entry, so that it finds the new list, and cleared at the
        // source, so that a later visit does not repeat them.
        iRequests = iWatchData->getUploadRequests();
        iWatchData->clearUploadRequests();
    }
    UploadState::onEntry(event);
}

QStringList UploadRequestedState::getFileList(QStringList) const
{
    // Asked for even when the watch does not list it: the service knows what it wants.
    QStringList ids;
    for (const QPair<QString, bool> &request : iRequests)
        ids.append(request.first);
    return ids;
}

bool UploadRequestedState::shouldDeleteFile(QString aFileId) const
{
    // The first pair with this id decides; an unknown id keeps its file.
    for (const QPair<QString, bool> &request : iRequests) {
        if (request.first == aFileId)
            return request.second;
    }
    Logger::LogError(0, "UploadRequestedState::shouldDeleteFile", QStringLiteral("File %1 not found in list").arg(aFileId));
    return false;
}

void UploadRequestedState::processUploadResult(const QueuedUploader::Result &)
{
    // The result is not looked at: each one counts as completed.
    onFileCompleted(true);
}

void UploadRequestedState::onExit(QEvent *event)
{
    if (iStatistics) {
        iStatistics->increment(WatchStatistics::RequestedUploaded, iUploaded);
        iStatistics->increment(WatchStatistics::RequestedFailed, iFailed);
    }
    UploadState::onExit(event);
}
