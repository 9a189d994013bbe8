#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class WatchData;

// Hardware reset of the watch.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT HardwareResetDeviceState : public HandlerState
{
    Q_OBJECT

public:
    HardwareResetDeviceState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~HardwareResetDeviceState() override;

signals:
    void Done();
    void resetError();

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
};
