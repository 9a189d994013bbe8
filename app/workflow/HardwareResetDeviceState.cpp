/*
 * Connects three session signals, then triggers the reset and turns what comes back into Done or
 * resetError. The slots for success and for a serious error cut the session connections before
 * they report, so that nothing the session sends afterwards adds a second result; onExit cuts them
 * for every other way out.
 */
#include "HardwareResetDeviceState.h"

#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "WatchData.h"

HardwareResetDeviceState::HardwareResetDeviceState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

HardwareResetDeviceState::~HardwareResetDeviceState() = default;

void HardwareResetDeviceState::onEntry(QEvent *event)
{
    Logger::LogInformation("HardwareResetDeviceState::onEntry", muid());
    setProgress(-1, false);
    HandlerState::onEntry(event);
    if (!m_session) {
        emit resetError();
        return;
    }
    IFilteredSessionManager *session = m_session.data();
    connect(session, &IFilteredSessionManager::sessionHardwareReset, this,
        &HardwareResetDeviceState::onHardwareResetComplete);
    connect(session, &IFilteredSessionManager::sessionDisconnected, this, &HardwareResetDeviceState::resetError);
    connect(session, &IFilteredSessionManager::sessionError, this, &HardwareResetDeviceState::onSessionError);
    // Called after the connections are made, so that an answer during the call is not lost.
    session->onHardwareReset();
}

void HardwareResetDeviceState::onExit(QEvent *event)
{
    disconnectSession();
    HandlerState::onExit(event);
}

void HardwareResetDeviceState::onHardwareResetComplete()
{
    Logger::LogInformation("HardwareResetDeviceState::onHardwareResetComplete", muid());
    // Cut before Done goes out: a session that disconnects after the reset would otherwise still
    // be forwarded as resetError.
    disconnectSession();
    emit Done();
}

void HardwareResetDeviceState::onSessionError(SessionError error)
{
    const char category[] = "HardwareResetDeviceState::onSessionError";
    if (error.isMinor()) {
        // The connections stay in place, so the state keeps waiting for the confirmation.
        Logger::LogError(0, category, QStringLiteral("Ignore error: %1").arg(error.toString()));
        return;
    }
    Logger::LogError(0, category, QStringLiteral("Session Error: %1").arg(error.toString()));
    disconnectSession();
    emit resetError();
}

QString HardwareResetDeviceState::muid() const
{
    return m_watchData ? m_watchData->getMUID() : QString();
}

void HardwareResetDeviceState::disconnectSession()
{
    if (m_session)
        m_session->disconnect(this);
}
