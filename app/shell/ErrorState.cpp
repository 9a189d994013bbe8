/*
 * Holds the error of a failed handler and suspends its pending update check between entry and
 * exit, using a remembered flag to restore only what it withdrew.
 */
#include "ErrorState.h"

#include "OrvaneUpdateManager.h"

ErrorState::ErrorState(HandlerErrors::Type type, const QString &id,
    const QSharedPointer<OrvaneUpdateManager> &updateManager, QState *parent)
    : QState(parent)
    , m_type(type)
    , m_id(id)
    , m_updateManager(updateManager)
{ }

HandlerErrors::Type ErrorState::getError() const
{
    return m_type;
}

QString ErrorState::getErrorInfo() const
{
    return m_info;
}

void ErrorState::setErrorInfo(const QString &info)
{
    m_info = info;
}

void ErrorState::onFailureDetail(const QString &detail)
{
    setErrorInfo(detail);
}

void ErrorState::onEntry(QEvent *)
{
    // m_info stays untouched here, because onFailureDetail() may have filled it just before this
    // entry.
    m_checkWasPending = m_updateManager && m_updateManager->isCheckPending(m_id);
    if (m_checkWasPending)
        m_updateManager->unregisterId(m_id);
}

void ErrorState::onExit(QEvent *)
{
    // Registered again, so that the handler's next update check has its slot.
    if (m_checkWasPending && m_updateManager)
        m_updateManager->registerId(m_id);
    m_info.clear();
}
