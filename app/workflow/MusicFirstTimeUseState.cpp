#include "MusicFirstTimeUseState.h"

MusicFirstTimeUseState::MusicFirstTimeUseState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<QSharedPointer<MusicManager>> &musicHolder, QState *parent)
    : HandlerState(0, parent)
    , m_watchData(watchData)
    , m_musicHolder(musicHolder)
{ }

MusicFirstTimeUseState::~MusicFirstTimeUseState() = default;
