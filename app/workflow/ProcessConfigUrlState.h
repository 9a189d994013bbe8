#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>
#include <QString>

class IFilteredSessionManager;
class WatchData;

// Applies a custom configuration URL that the user typed.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT ProcessConfigUrlState : public HandlerState
{
    Q_OBJECT

public:
    ProcessConfigUrlState(const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<WatchData> &watchData, const QSharedPointer<QString> &configUrl,
        QState *parent = nullptr);
    ~ProcessConfigUrlState() override;

signals:
    void ConfigOK();
    void ConfigFail();
    void PreferenceError();
    void SessionDisconnected();

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
    QSharedPointer<QString> m_configUrl;
};
