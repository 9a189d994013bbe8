#pragma once

#include "HandlerState.h"
#include "SessionError.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class WatchData;

// Asks the watch for a hardware reset and waits for its confirmation. Minor session errors
// pass; any other, or the watch going away, ends the state with resetError().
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

public slots:
    void onHardwareResetComplete();
    void onSessionError(SessionError error);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QString muid() const;
    void disconnectSession();

    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<WatchData> m_watchData;
};
