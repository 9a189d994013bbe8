#include "GetKivaloSettingsState.h"

GetKivaloSettingsState::GetKivaloSettingsState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

GetKivaloSettingsState::~GetKivaloSettingsState() = default;
