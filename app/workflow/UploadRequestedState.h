#pragma once

#include "UploadState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class PendingUploadsStore;
class QueuedUploader;
class WatchData;
class WatchStatistics;

// Uploads the watch files that the service's manifest asked for.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT UploadRequestedState : public UploadState
{
    Q_OBJECT

public:
    UploadRequestedState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<QueuedUploader> &queuedUploader,
        const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics,
        QState *parent = nullptr);
    ~UploadRequestedState() override;
};
