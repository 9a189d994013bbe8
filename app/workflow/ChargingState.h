#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class IFilteredSessionManager;
class QTimer;
class SessionError;
class SessionSettings;

// Shows the battery charge of a watch resting after its sync and polls it until the watch
// stops charging. At most one battery request is outstanding.
class HEARTH_EXPORT ChargingState : public HandlerState
{
    Q_OBJECT

public:
    ChargingState(const QSharedPointer<IFilteredSessionManager> &session, int intervalMs, QState *parent = nullptr);
    ~ChargingState() override;

    // The poll timer, for tests that look at what is armed.
    const QTimer *pollTimer() const { return m_timer.data(); }

signals:
    void charged();

public slots:
    void onSessionGotSettings(const SessionSettings &settings);
    void onSessionError(const SessionError &error);
    void getSettings();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<IFilteredSessionManager> m_session;
    QSharedPointer<QTimer> m_timer;
};
