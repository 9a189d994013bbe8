#include "RebootWatchState.h"

RebootWatchState::RebootWatchState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent)
    : HandlerState(0, parent)
    , m_watchData(watchData)
    , m_session(session)
    , m_musicHolder(musicHolder)
{ }

RebootWatchState::~RebootWatchState() = default;
