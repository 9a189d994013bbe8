#pragma once

#include "FitnessDeviceInfo.h"
#include "HandlerState.h"
#include "SessionError.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class WatchData;

// Asks the watch who it is, stores the answer in the watch data and says where the watch goes
// next: one decision signal, then GotDeviceInfo, both after the answer is stored. Connected to
// the session only while active, so a late answer reaches nothing.
class HEARTH_EXPORT GetDeviceInfoState : public HandlerState
{
    Q_OBJECT

public:
    GetDeviceInfoState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~GetDeviceInfoState() override;

public slots:
    void onSessionDeviceInfo(FitnessDeviceInfo aInfo);
    // The class is named in full: the signal SessionError() hides it here.
    void onSessionError(::SessionError aError);

signals:
    void SessionError();
    void CannotConnect();
    void DeviceOK();
    void FirstTimeUse();
    void RecoveryMode();
    void SessionDisconnected();
    void TryReboot();
    void FormatInternalVolume();
    void FormatExternalVolume();
    void VolumeBroken();
    void GotDeviceInfo();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
};
