#include "UploadUsageDataState.h"

UploadUsageDataState::UploadUsageDataState(const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(0, parent)
    , m_watchData(watchData)
{ }

UploadUsageDataState::~UploadUsageDataState() = default;
