#include "UploadAnonymousState.h"

UploadAnonymousState::UploadAnonymousState(QState *parent,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData)
    : QState(parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

UploadAnonymousState::~UploadAnonymousState() = default;
