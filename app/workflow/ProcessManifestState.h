#pragma once

#include "HandlerState.h"
#include "ManifestServiceManager.h"
#include "SessionError.h"
#include "hearth_export.h"

#include <QByteArray>
#include <QSharedPointer>
#include <QString>

class IFilteredSessionManager;
class ManifestUploader;
class WatchData;

// Hands the watch's file manifest to the service and records the watch files the service
// asks to have uploaded in the watch data, for the requested-uploads state that follows. A
// watch without a manifest, or whose owner declined registration, passes at once. Each entry
// makes a new uploader; leaving abandons an exchange still running.
class HEARTH_EXPORT ProcessManifestState : public HandlerState
{
    Q_OBJECT

public:
    ProcessManifestState(QState *parent, const QSharedPointer<IFilteredSessionManager> &sessionManager,
        const QSharedPointer<WatchData> &watchData);
    ~ProcessManifestState() override;

signals:
    void Error();
    void Done();

public slots:
    void onSessionFileReady(QString aFileID, QByteArray aBytes);
    void onSessionError(SessionError aError);
    void onManifestProcessed(bool ok, ManifestServiceManager::UploadRequests uploadReqs);
    void onManifestUploadError(QString aError);
    void onManifestDownloadError(QString aError);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void releaseUploader();
    QString muid() const;

    QSharedPointer<IFilteredSessionManager> m_sessionManager;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<ManifestUploader> m_uploader;
};
