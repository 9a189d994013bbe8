#include "HardwareResetDeviceState.h"

HardwareResetDeviceState::HardwareResetDeviceState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

HardwareResetDeviceState::~HardwareResetDeviceState() = default;
