#pragma once

#include "UploadState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class PendingUploadsStore;
class QueuedUploader;
class WatchData;
class WatchStatistics;

// Reads the watch's workout files, stores and uploads them.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT UploadWorkoutsState : public UploadState
{
    Q_OBJECT

public:
    UploadWorkoutsState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<QueuedUploader> &queuedUploader,
        const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics,
        QState *parent = nullptr);
    ~UploadWorkoutsState() override;
};
