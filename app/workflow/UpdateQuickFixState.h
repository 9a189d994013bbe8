#pragma once

#include "HandlerState.h"
#include "SessionError.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class ConfigService;
class DownloadRequest;
class IFilteredSessionManager;
class QTimer;
class TimedProgressMonitor;
class WatchData;

// Refreshes a GPS watch's quick-fix data: downloads the current ephemeris file, writes it to
// the watch and waits until the watch has loaded it, reporting an estimate that grows over
// the session's ephemeris time-out. A watch without GPS passes at once. Leaving abandons a
// download or update still running.
class HEARTH_EXPORT UpdateQuickFixState : public HandlerState
{
    Q_OBJECT

public:
    UpdateQuickFixState(QState *parent, const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData);
    ~UpdateQuickFixState() override;

signals:
    // Why the satellite data did not load, as a person reads it (a failed download's); empty
    // for a failure of the watch.
    void Error(QString aFailure);
    void EphemerisTimeout();
    void Done();
    void SessionDisconnected();

public slots:
    void onDownloadReply();
    void onSessionWroteFile(QString aFileID);
    void onSessionError(SessionError aError);
    void onSessionEphemerisUpdated();
    void onProgress();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void cleanUp();

    QSharedPointer<IFilteredSessionManager> m_sessionManager;
    QSharedPointer<WatchData> m_watchData;
    const QString m_ephemerisFile;
    DownloadRequest *m_request = nullptr;
    // The request reads the service until it is deleted.
    QSharedPointer<ConfigService> m_service;
    QSharedPointer<QTimer> m_timer;
    QSharedPointer<TimedProgressMonitor> m_monitor;
};
