/*
 * Runs one update check per visit and passes the manager's four possible answers on as the state's
 * own signals. Entry connects to the manager, settles which configuration service to use and then
 * starts the check; exit undoes the connections. The application's form keeps the service it was
 * built with, whereas a watch's form borrows one from its WatchData between entry and exit.
 */
#include "OrvaneUpdateCheckState.h"

#include "ConfigService.h"
#include "Logger.h"
#include "OrvaneUpdateManager.h"
#include "WatchData.h"

OrvaneUpdateCheckState::OrvaneUpdateCheckState(const QString &id, const QSharedPointer<ConfigService> &service,
    const QSharedPointer<OrvaneUpdateManager> &updateManager, QState *parent)
    : HandlerState(0, parent)
    , m_id(id)
    , m_updateManager(updateManager)
    , m_service(service)
{ }

// m_service stays null until entry fills it. The id is taken here once and is empty when no watch
// data is given.
OrvaneUpdateCheckState::OrvaneUpdateCheckState(
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<OrvaneUpdateManager> &updateManager, QState *parent)
    : HandlerState(100, parent)
    , m_id(watchData ? watchData->getMUID() : QString())
    , m_watchData(watchData)
    , m_updateManager(updateManager)
{ }

OrvaneUpdateCheckState::~OrvaneUpdateCheckState() = default;

void OrvaneUpdateCheckState::onOrvaneCompatible()
{
    emit orvaneCompatible();
}

void OrvaneUpdateCheckState::onOrvaneUpdateRequired()
{
    emit orvaneUpdateRequired();
}

void OrvaneUpdateCheckState::onOrvaneNotCompatible(QString minimumVersion)
{
    emit orvaneNotCompatible(minimumVersion);
}

void OrvaneUpdateCheckState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    OrvaneUpdateManager *manager = m_updateManager.data();
    if (!manager) {
        Logger::LogError(0, "OrvaneUpdateCheckState::onEntry", QStringLiteral("Shared pointer is NULL."));
        return;
    }
    // Connected before checkForUpdate is called: an answer emitted from inside that call would
    // otherwise be missed.
    connect(manager, &OrvaneUpdateManager::orvaneCompatible, this, &OrvaneUpdateCheckState::onOrvaneCompatible);
    connect(manager, &OrvaneUpdateManager::orvaneUpdateRequired, this, &OrvaneUpdateCheckState::onOrvaneUpdateRequired);
    connect(manager, &OrvaneUpdateManager::orvaneNotCompatible, this, &OrvaneUpdateCheckState::onOrvaneNotCompatible);
    connect(manager, &OrvaneUpdateManager::orvaneUnsupportedOS, this, &OrvaneUpdateCheckState::orvaneUnsupportedOS);

    // A watch's service may have been dropped meanwhile: the check then runs without one.
    if (m_watchData)
        m_service = m_watchData->getConfigService().toStrongRef();
    // The service may be null here, when the watch has dropped its own; the id still tells the
    // manager which handler asks.
    manager->checkForUpdate(m_id, m_service);
}

void OrvaneUpdateCheckState::onExit(QEvent *event)
{
    // Connections are made anew on each entry, so leaving them would double the relayed signals on
    // the next visit.
    if (m_updateManager)
        m_updateManager->disconnect(this);
    // A watch's service is held for one visit only; the next entry looks it up again.
    if (m_watchData)
        m_service.reset();
    HandlerState::onExit(event);
}
