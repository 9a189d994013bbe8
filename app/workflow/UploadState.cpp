#include "UploadState.h"

UploadState::UploadState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<QueuedUploader> &queuedUploader, const QSharedPointer<PendingUploadsStore> &store,
    const QSharedPointer<WatchStatistics> &statistics, QState *parent)
    : HandlerState(1, parent)
    , m_watchData(watchData)
    , m_session(session)
    , m_queuedUploader(queuedUploader)
    , m_store(store)
    , m_statistics(statistics)
{ }

UploadState::~UploadState() = default;
