/*
 * Polls a resting watch's battery over the session until the watch reports that it no longer
 * charges. Entry asks at once; the answer or the error then arms a one-shot timer whose timeout
 * asks again. Exit stops the timer and cuts the connections that entry made.
 */
#include "ChargingState.h"

#include "IFilteredSessionManager.h"
#include "SessionError.h"
#include "SessionSettings.h"
#include "StateHelpers.h"

#include <QTimer>

#include <algorithm>

ChargingState::ChargingState(const QSharedPointer<IFilteredSessionManager> &session, int intervalMs, QState *parent)
    : HandlerState(1, parent)
    , m_session(session)
    , m_timer(new QTimer)
{
    // Single shot, because the wait begins with an answer: a repeating timer would send new
    // requests while a slow one is still open.
    m_timer->setSingleShot(true);
    m_timer->setInterval(intervalMs);
}

ChargingState::~ChargingState() = default;

void ChargingState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    setProgress(1, true);
    if (!Util::assertNotNull(QStringLiteral("ChargingState::onEntry"), m_session))
        return;
    connect(m_timer.data(), &QTimer::timeout, this, &ChargingState::getSettings);
    connect(m_session.data(), &IFilteredSessionManager::sessionGotSettings, this, &ChargingState::onSessionGotSettings);
    connect(m_session.data(), &IFilteredSessionManager::sessionError, this, &ChargingState::onSessionError);
    getSettings();
}

void ChargingState::onExit(QEvent *event)
{
    m_timer->stop();
    if (m_session)
        m_session->disconnect(this);
    // Entry connects without a uniqueness check, so a connection left here would make each timeout
    // ask twice after a second entry.
    m_timer->disconnect(this);
    HandlerState::onExit(event);
}

void ChargingState::getSettings()
{
    if (!m_session)
        return;
    SessionSettings asked;
    asked.retrieveBatteryInfo();
    m_session->onGetSettings(asked);
}

// A battery error tells nothing about charging, so it leaves the last percentage standing and the
// poll goes on.
void ChargingState::onSessionGotSettings(const SessionSettings &settings)
{
    if (!settings.getBatteryError() && !settings.getBatteryCharging()) {
        emit charged();
        return;
    }
    // A value outside 0..100 from the watch would read as "no percentage" or beyond full.
    if (!settings.getBatteryError())
        setProgress(std::clamp(settings.getBatteryPercent(), 0, 100));
    m_timer->start();
}

void ChargingState::onSessionError(const SessionError &)
{
    m_timer->start();
}
