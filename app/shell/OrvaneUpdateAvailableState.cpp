/*
 * Ties one visit of the state to the shared update manager. Entry samples whether the running
 * version is below the minimum and relays two of the manager's signals; exit cuts those
 * connections. The two slots can be called outside a visit: a download request is passed on
 * regardless, while going on is refused unless the state is active and the update is optional.
 */
#include "OrvaneUpdateAvailableState.h"

#include "Logger.h"
#include "OrvaneUpdateManager.h"

OrvaneUpdateAvailableState::OrvaneUpdateAvailableState(QSharedPointer<OrvaneUpdateManager> updateManager, QState *parent)
    : QState(parent)
    , m_updateManager(std::move(updateManager))
{ }

OrvaneUpdateAvailableState::~OrvaneUpdateAvailableState() = default;

void OrvaneUpdateAvailableState::onPerformOrvaneUpdate()
{
    const char category[] = "OrvaneUpdateAvailableState::onPerformOrvaneUpdate";
    if (!m_updateManager) {
        Logger::LogError(0, category, QStringLiteral("Shared pointer is NULL."));
        return;
    }
    if (!m_updateManager->startOrvaneDownload())
        Logger::LogError(0, category, QStringLiteral("Failed to start download of latest version"));
}

void OrvaneUpdateAvailableState::onGoOn()
{
    // Connected for the handler's whole life, like the update request.
    if (!active() || m_required || !m_updateManager)
        return;
    // The manager is told first, so a slot run directly by wentOn finds it already informed.
    m_updateManager->goOnWithoutUpdate();
    emit wentOn();
}

void OrvaneUpdateAvailableState::onEntry(QEvent *event)
{
    QState::onEntry(event);
    OrvaneUpdateManager *manager = m_updateManager.data();
    if (!manager) {
        Logger::LogError(0, "OrvaneUpdateAvailableState::onEntry", QStringLiteral("Shared pointer is NULL."));
        return;
    }
    // Read once per visit: onGoOn decides by this value even if the minimum changes while the user
    // is still choosing.
    m_required = manager->runningVersionBelowMinimum();
    connect(manager, &OrvaneUpdateManager::orvaneUpdateDownloading, this, &OrvaneUpdateAvailableState::downloadStarted);
    connect(manager, &OrvaneUpdateManager::orvaneNotCompatible, this, &OrvaneUpdateAvailableState::orvaneNotCompatible);
}

void OrvaneUpdateAvailableState::onExit(QEvent *event)
{
    // Without this, a second entry would connect again and relay each signal twice.
    if (m_updateManager)
        m_updateManager->disconnect(this);
    QState::onExit(event);
}
