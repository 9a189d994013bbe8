#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class WatchData;

// Sends the usage data of the watch.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT UploadUsageDataState : public HandlerState
{
    Q_OBJECT

public:
    UploadUsageDataState(const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~UploadUsageDataState() override;

signals:
    void done();

private:
    QSharedPointer<WatchData> m_watchData;
};
