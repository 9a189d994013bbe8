/*
 * Assembles the objects one watch's handler works with and hands them to it. The services given to
 * the constructor are shared by the handlers made here, while session, watch data, timer and both
 * uploaders are new on each createHandler() call. The factory keeps no reference to what it
 * builds, so a handler's lifetime is up to whoever holds it.
 */
#include "WatchHandlerFactory.h"

#include "FilteredSessionManager.h"
#include "ManualRetryUploader.h"
#include "OrvaneUpdateManager.h"
#include "PendingUploadsStore.h"
#include "QProxyTimer.h"
#include "QueuedUploader.h"
#include "RetryUploader.h"
#include "SessionID.h"
#include "SessionManager.h"
#include "SystemConfig.h"
#include "Uploader.h"
#include "WatchData.h"
#include "WatchHandler.h"

WatchHandlerFactory::WatchHandlerFactory(QSharedPointer<SessionManager> sessionManager,
    const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<Uploader> &uploader,
    const QSharedPointer<ManualRetryUploader> &manualRetryUploader,
    const QSharedPointer<OrvaneUpdateManager> &updateManager, const QVector<int> &retryGaps)
    : m_sessionManager(std::move(sessionManager))
    , m_store(store)
    , m_uploader(uploader)
    , m_manualRetryUploader(manualRetryUploader)
    , m_updateManager(updateManager)
    , m_retryGaps(retryGaps)
{
}

WatchHandlerFactory::~WatchHandlerFactory()
{
    // Dropped in the reverse of the order they were set; a shared service itself ends only with
    // its last holder.
    m_retryGaps.clear();
    m_updateManager.reset();
    m_manualRetryUploader.reset();
    m_uploader.reset();
    m_store.reset();
    m_sessionManager.reset();
}

QSharedPointer<IDeviceHandler> WatchHandlerFactory::createHandler(const QString &muid) const
{
    const SessionID sessionId(SystemConfig::QStringToWString(muid));
    // Without a parent the object belongs to its shared pointers alone; deleteLater leaves its
    // destruction to the event loop, even when the last reference goes inside one of its own
    // slots.
    const QSharedPointer<FilteredSessionManager> session(
        new FilteredSessionManager(m_sessionManager, sessionId, nullptr), &QObject::deleteLater);
    // The queued uploader and the handler get this same object.
    const QSharedPointer<WatchData> watchData(new WatchData(muid, nullptr), &QObject::deleteLater);
    // Each watch's retries run on a timer of their own.
    const QSharedPointer<Util::IProxyTimer> retryTimer(new Util::QProxyTimer(nullptr), &QObject::deleteLater);
    const QSharedPointer<RetryUploader> retryUploader(
        new RetryUploader(m_store, m_uploader, muid, m_retryGaps, retryTimer, nullptr), &QObject::deleteLater);
    const QSharedPointer<QueuedUploader> queuedUploader(
        new QueuedUploader(m_uploader, watchData, nullptr), &QObject::deleteLater);
    return QSharedPointer<IDeviceHandler>(new WatchHandler(watchData, session, m_store, queuedUploader, retryUploader,
                                              m_manualRetryUploader, m_updateManager, nullptr),
        &QObject::deleteLater);
}
