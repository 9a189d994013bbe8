#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class WatchData;

// Brings the golf courses of the watch up to date.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT ProcessCourseSummaryState : public HandlerState
{
    Q_OBJECT

public:
    ProcessCourseSummaryState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, bool global, QState *parent = nullptr);
    ~ProcessCourseSummaryState() override;

signals:
    void Done();
    void Continue();
    void Reboot();
    void MapsNeedsFixing();
    void Error();

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    bool m_global;
};
