#include "IsGolfState.h"

IsGolfState::IsGolfState(const QSharedPointer<WatchData> &watchData, QState *parent)
    : QState(parent)
    , m_watchData(watchData)
{ }

IsGolfState::~IsGolfState() = default;
