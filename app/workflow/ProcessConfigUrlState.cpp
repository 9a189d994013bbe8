#include "ProcessConfigUrlState.h"

ProcessConfigUrlState::ProcessConfigUrlState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<QString> &configUrl, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
    , m_configUrl(configUrl)
{ }

ProcessConfigUrlState::~ProcessConfigUrlState() = default;
