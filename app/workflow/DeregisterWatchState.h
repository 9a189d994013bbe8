#pragma once

#include "hearth_export.h"

#include <QSharedPointer>
#include <QState>

class FirmwareUpdateInfo;
class IFilteredSessionManager;
class WatchData;

// Removes the watch from the user's account.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT DeregisterWatchState : public QState
{
    Q_OBJECT

public:
    DeregisterWatchState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<const FirmwareUpdateInfo> &firmwareInfo, QState *parent = nullptr);
    ~DeregisterWatchState() override;

signals:
    void WatchDeregistered();
    void WatchDeregKeptSettings();
    void WatchError();
    void NetworkError();
    void InternalError();

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<const FirmwareUpdateInfo> m_firmwareInfo;
};
