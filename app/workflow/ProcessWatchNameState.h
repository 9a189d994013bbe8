#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class WatchData;

// Acts on a special watch name typed on the settings page.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT ProcessWatchNameState : public HandlerState
{
    Q_OBJECT

public:
    ProcessWatchNameState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~ProcessWatchNameState() override;

signals:
    void DeregisterWatch();
    void ReregisteredWatch();
    void RegisterCustomConfig();
    void NameProcessed();
    void PreferenceError();
    void SessionDisconnected();

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
};
