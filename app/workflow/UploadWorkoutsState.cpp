#include "UploadWorkoutsState.h"

UploadWorkoutsState::UploadWorkoutsState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<QueuedUploader> &queuedUploader, const QSharedPointer<PendingUploadsStore> &store,
    const QSharedPointer<WatchStatistics> &statistics, QState *parent)
    : UploadState(watchData, session, queuedUploader, store, statistics, parent)
{ }

UploadWorkoutsState::~UploadWorkoutsState() = default;
