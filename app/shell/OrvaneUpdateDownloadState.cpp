#include "OrvaneUpdateDownloadState.h"

#include "Logger.h"
#include "OrvaneUpdateManager.h"

OrvaneUpdateDownloadState::OrvaneUpdateDownloadState(QSharedPointer<OrvaneUpdateManager> updateManager, QState *parent)
    : HandlerState(0, parent)
    , m_updateManager(std::move(updateManager))
{ }

OrvaneUpdateDownloadState::~OrvaneUpdateDownloadState() = default;

void OrvaneUpdateDownloadState::onOrvaneUpdateDownloaded()
{
    emit orvaneUpdateDownloaded();
}

void OrvaneUpdateDownloadState::onOrvaneUpdateDownloadFailed(QString aError)
{
    emit orvaneUpdateDownloadFailed(aError);
}

void OrvaneUpdateDownloadState::onOrvaneNotCompatible(QString minimumVersion)
{
    emit orvaneNotCompatible(minimumVersion);
}

void OrvaneUpdateDownloadState::onOrvaneUpdateDownloadProgress(int percent)
{
    // The handler hears of the percentage only when it changes.
    setProgress(percent, false);
}

void OrvaneUpdateDownloadState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    OrvaneUpdateManager *manager = m_updateManager.data();
    if (!manager) {
        Logger::LogError(0, "OrvaneUpdateDownloadState::onEntry", QStringLiteral("Shared pointer is NULL."));
        return;
    }
    connect(manager, &OrvaneUpdateManager::orvaneUpdateDownloaded, this,
        &OrvaneUpdateDownloadState::onOrvaneUpdateDownloaded);
    connect(manager, &OrvaneUpdateManager::orvaneUpdateDownloadFailed, this,
        &OrvaneUpdateDownloadState::onOrvaneUpdateDownloadFailed);
    connect(manager, &OrvaneUpdateManager::orvaneNotCompatible, this, &OrvaneUpdateDownloadState::onOrvaneNotCompatible);
    connect(manager, &OrvaneUpdateManager::orvaneUpdateDownloadProgress, this,
        &OrvaneUpdateDownloadState::onOrvaneUpdateDownloadProgress);
    connect(manager, &OrvaneUpdateManager::orvaneInstallerLaunched, this,
        &OrvaneUpdateDownloadState::orvaneInstallerLaunched);
}

void OrvaneUpdateDownloadState::onExit(QEvent *event)
{
    if (m_updateManager)
        m_updateManager->disconnect(this);
    HandlerState::onExit(event);
}
