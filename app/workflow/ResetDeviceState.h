#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class PendingUploadsStore;
class WatchData;

// Factory reset of the watch, keeping the files worth keeping.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT ResetDeviceState : public HandlerState
{
    Q_OBJECT

public:
    ResetDeviceState(const QSharedPointer<PendingUploadsStore> &store,
        const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData,
        bool user, QState *parent = nullptr);
    ~ResetDeviceState() override;

signals:
    void updateFirmware();
    void resetError();

private:
    QSharedPointer<PendingUploadsStore> m_store;
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    bool m_user;
};
