#include "UploadStepsState.h"

UploadStepsState::UploadStepsState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<QueuedUploader> &queuedUploader, const QSharedPointer<PendingUploadsStore> &store,
    const QSharedPointer<WatchStatistics> &statistics, QState *parent)
    : UploadState(watchData, session, queuedUploader, store, statistics, parent)
{ }

UploadStepsState::~UploadStepsState() = default;
