#include "UpdateQuickFixState.h"

UpdateQuickFixState::UpdateQuickFixState(QState *parent,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

UpdateQuickFixState::~UpdateQuickFixState() = default;
