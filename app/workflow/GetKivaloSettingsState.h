#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class WatchData;

// Writes the user's account settings from the service into the watch settings.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT GetKivaloSettingsState : public HandlerState
{
    Q_OBJECT

public:
    GetKivaloSettingsState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, QState *parent = nullptr);
    ~GetKivaloSettingsState() override;

signals:
    void Done();
    void NotRegistered();
    void NetworkError();
    void WatchError();
    void WatchResponseError();
    void NoSettings();

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
};
