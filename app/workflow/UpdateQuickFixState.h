#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class WatchData;

// Writes the GPS quick-fix file to the watch.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT UpdateQuickFixState : public HandlerState
{
    Q_OBJECT

public:
    UpdateQuickFixState(QState *parent, const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData);
    ~UpdateQuickFixState() override;

signals:
    void Done();
    void EphemerisTimeout();
    void Error();
    void SessionDisconnected();

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
};
