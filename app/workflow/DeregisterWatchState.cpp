#include "DeregisterWatchState.h"

DeregisterWatchState::DeregisterWatchState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<const FirmwareUpdateInfo> &firmwareInfo,
    QState *parent)
    : QState(parent)
    , m_session(session)
    , m_watchData(watchData)
    , m_firmwareInfo(firmwareInfo)
{ }

DeregisterWatchState::~DeregisterWatchState() = default;
