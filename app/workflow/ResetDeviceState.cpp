#include "ResetDeviceState.h"

ResetDeviceState::ResetDeviceState(const QSharedPointer<PendingUploadsStore> &store,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData,
    bool user, QState *parent)
    : HandlerState(0, parent)
    , m_store(store)
    , m_session(session)
    , m_watchData(watchData)
    , m_user(user)
{ }

ResetDeviceState::~ResetDeviceState() = default;
