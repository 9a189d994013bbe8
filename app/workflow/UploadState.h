#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class PendingUploadsStore;
class QueuedUploader;
class WatchData;
class WatchStatistics;

// Base of the states that read files from the watch, store them and upload them.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT UploadState : public HandlerState
{
    Q_OBJECT

public:
    UploadState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<QueuedUploader> &queuedUploader,
        const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics,
        QState *parent = nullptr);
    ~UploadState() override;

signals:
    void finishedWithoutErrors();
    void finishedWithErrors();
    void fatalError();

private:
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<QueuedUploader> m_queuedUploader;
    QSharedPointer<PendingUploadsStore> m_store;
    QSharedPointer<WatchStatistics> m_statistics;
};
