#pragma once

#include "FirmwareUpdateInfo.h"
#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class ConfigService;
class FirmwareChecker;
class FirmwareUpdater;
class IFilteredSessionManager;
class IProgressMonitor;
class ProcessConfigServiceReply;
class QTimer;
class WatchData;

// Writes new firmware to the watch, showing the updater's progress, and then asks for the
// watch's reboot, continues a golf-map repair, or reports the failure by kind. Each visit makes
// one update attempt and gives one outcome.
class HEARTH_EXPORT FirmwareUpdateState : public HandlerState
{
    Q_OBJECT

public:
    // Without `updater` the state makes its own on `session`; one given is taken over.
    FirmwareUpdateState(const QSharedPointer<QString> &configUrl, const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<FirmwareUpdateInfo> &firmwareInfo,
        const QSharedPointer<IFilteredSessionManager> &session, bool onReset, bool golfFix,
        FirmwareUpdater *updater, QState *parent = nullptr);
    ~FirmwareUpdateState() override;

    // The progress timer, for tests that look at what runs.
    const QTimer *progressTimer() const { return m_timer; }

signals:
    void RebootWatch();
    void ContinueGolfFix();
    void NetworkError();
    void WatchError();
    void UpdateError();
    void ConfigUnavailableTime(QString retryAt);
    void ConfigUnavailable();
    void FirmwareUnavailable();

public slots:
    void onGotConfigService();
    void onCheckedFirmware(FirmwareUpdateInfo info);
    void onGotFirmwareUpdateInfo();
    void onFirmwareUpdated(int aResult);
    void onFirmwareDownloadError(QString aErrStr);
    void onProgressTimer();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    // True when this visit has given its outcome already; logs what comes after it.
    bool concluded(const char *category, const QString &what);

    QSharedPointer<QString> m_configUrl;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<FirmwareUpdateInfo> m_firmwareInfo;
    QSharedPointer<IFilteredSessionManager> m_session;
    bool m_onReset;
    bool m_golfFix;
    QSharedPointer<IProgressMonitor> m_monitor;
    QSharedPointer<FirmwareUpdater> m_updater;
    QTimer *m_timer;
    QSharedPointer<ConfigService> m_service;
    QSharedPointer<ProcessConfigServiceReply> m_reply;
    QSharedPointer<FirmwareChecker> m_checker;
    bool m_concluded = false;
};
