#pragma once

#include "IDeviceHandlerFactory.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QVector>

class ManualRetryUploader;
class OrvaneUpdateManager;
class PendingUploadsStore;
class SessionManager;
class Uploader;

// Builds each watch's handler with its own view of the session manager, data bundle, upload
// queue and retry uploader over the application's shared services.
class HEARTH_EXPORT WatchHandlerFactory : public IDeviceHandlerFactory
{
public:
    WatchHandlerFactory(QSharedPointer<SessionManager> sessionManager, const QSharedPointer<PendingUploadsStore> &store,
        const QSharedPointer<Uploader> &uploader, const QSharedPointer<ManualRetryUploader> &manualRetryUploader,
        const QSharedPointer<OrvaneUpdateManager> &updateManager, const QVector<int> &retryGaps);
    ~WatchHandlerFactory() override;

    QSharedPointer<IDeviceHandler> createHandler(const QString &muid) const override;

private:
    QSharedPointer<SessionManager> m_sessionManager;
    QSharedPointer<PendingUploadsStore> m_store;
    QSharedPointer<Uploader> m_uploader;
    QSharedPointer<ManualRetryUploader> m_manualRetryUploader;
    QSharedPointer<OrvaneUpdateManager> m_updateManager;
    QVector<int> m_retryGaps;
};
