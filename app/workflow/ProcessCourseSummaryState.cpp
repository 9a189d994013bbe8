#include "ProcessCourseSummaryState.h"

ProcessCourseSummaryState::ProcessCourseSummaryState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, bool global, QState *parent)
    : HandlerState(1, parent)
    , m_session(session)
    , m_watchData(watchData)
    , m_global(global)
{ }

ProcessCourseSummaryState::~ProcessCourseSummaryState() = default;
