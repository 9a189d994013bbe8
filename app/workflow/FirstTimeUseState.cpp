/*
 * Pairs an unregisterId call on entry with a registerId call on exit, both keyed by the MUID that
 * the shared watch data gives at that moment.
 */
#include "FirstTimeUseState.h"

#include "Logger.h"
#include "OrvaneUpdateManager.h"
#include "StateHelpers.h"
#include "WatchData.h"

FirstTimeUseState::FirstTimeUseState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<OrvaneUpdateManager> &updateManager, QState *parent)
    : QState(parent)
    , m_watchData(watchData)
    , m_updateManager(updateManager)
{ }

FirstTimeUseState::~FirstTimeUseState() = default;

void FirstTimeUseState::onEntry(QEvent *event)
{
    const char category[] = "FirstTimeUseState::onEntry";
    QState::onEntry(event);
    const QString name = QString::fromLatin1(category);
    if (!Util::assertNotNull(name, m_watchData) || !Util::assertNotNull(name, m_updateManager))
        return;
    const QString muid = m_watchData->getMUID();
    Logger::LogInformation(category, muid);
    m_updateManager->unregisterId(muid);
}

void FirstTimeUseState::onExit(QEvent *event)
{
    // With either pointer null, entry has unregistered nothing, so there is nothing to put back
    // and only the base class runs.
    if (m_watchData && m_updateManager) {
        // Read afresh, not kept from entry: the two calls match as long as the watch data keeps
        // its MUID in between.
        const QString muid = m_watchData->getMUID();
        Logger::LogInformation("FirstTimeUseState::onExit", muid);
        m_updateManager->registerId(muid);
    }
    QState::onExit(event);
}
