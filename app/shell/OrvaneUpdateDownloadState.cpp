#include "OrvaneUpdateDownloadState.h"

#include "Logger.h"
#include "OrvaneUpdateManager.h"

OrvaneUpdateDownloadState::OrvaneUpdateDownloadState(QSharedPointer<OrvaneUpdateManager> updateManager, QState *parent)
    : HandlerState(-1, parent)
    , m_updateManager(std::move(updateManager))
{ }

OrvaneUpdateDownloadState::~OrvaneUpdateDownloadState() = default;

void OrvaneUpdateDownloadState::onOrvaneUpdateDownloaded()
{
    emit orvaneUpdateDownloaded();
}

void OrvaneUpdateDownloadState::onOrvaneUpdateDownloadFailed(QString aError)
{
    if (m_updateManager && m_updateManager->runningVersionBelowMinimum()) {
        emit orvaneUpdateDownloadFailedBelowMinimum(aError);
        return;
    }
    // The user goes on with this version: this run offers the same update no more.
    if (m_updateManager)
        m_updateManager->goOnWithoutUpdate();
    emit orvaneUpdateDownloadFailed(aError);
}

void OrvaneUpdateDownloadState::onOrvaneNotCompatible(QString minimumVersion)
{
    emit orvaneNotCompatible(minimumVersion);
}

void OrvaneUpdateDownloadState::onOrvaneUpdateDownloadProgress(int percent)
{
    // The handler hears of the percentage only when it changes. Until bytes arrive the page
    // shows that it waits for them, not a still 0 %.
    setProgress(percent > 0 ? percent : -1, false);
}

void OrvaneUpdateDownloadState::onEntry(QEvent *event)
{
    // A download started again begins without bytes.
    setProgress(-1, false);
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
