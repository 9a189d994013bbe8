#include "ProcessWatchNameState.h"

ProcessWatchNameState::ProcessWatchNameState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

ProcessWatchNameState::~ProcessWatchNameState() = default;
