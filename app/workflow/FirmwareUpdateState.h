#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class FirmwareUpdateInfo;
class FirmwareUpdater;
class IFilteredSessionManager;
class WatchData;

// Writes new firmware to the watch and asks for its reboot.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT FirmwareUpdateState : public HandlerState
{
    Q_OBJECT

public:
    FirmwareUpdateState(const QSharedPointer<QString> &configUrl, const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<FirmwareUpdateInfo> &firmwareInfo,
        const QSharedPointer<IFilteredSessionManager> &session, bool onReset, bool golfFix,
        FirmwareUpdater *updater, QState *parent = nullptr);
    ~FirmwareUpdateState() override;

signals:
    void RebootWatch();
    void ContinueGolfFix();
    void NetworkError();
    void WatchError();
    void UpdateError();
    void ConfigUnavailableTime(QString retryAt);
    void ConfigUnavailable();
    void FirmwareUnavailable();

private:
    QSharedPointer<QString> m_configUrl;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<FirmwareUpdateInfo> m_firmwareInfo;
    QSharedPointer<IFilteredSessionManager> m_session;
    bool m_onReset;
    bool m_golfFix;
};
