/*
 * Reads the manifest file from the watch, passes it to a ManifestUploader and stores the upload
 * requests that come back in WatchData. onEntry connects the session view and a new uploader and
 * asks for the file; onSessionFileReady hands over the bytes, and onManifestProcessed records the
 * requests and ends the state with Done or Error. Both sets of connections last for one visit:
 * onExit cuts the session's and releaseUploader the uploader's.
 */
#include "ProcessManifestState.h"

#include "ConfigService.h"
#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "ManifestUploader.h"
#include "Preferences.h"
#include "SessionID.h"
#include "StateHelpers.h"
#include "WatchData.h"

ProcessManifestState::ProcessManifestState(QState *parent,
    const QSharedPointer<IFilteredSessionManager> &sessionManager, const QSharedPointer<WatchData> &watchData)
    : HandlerState(0, parent)
    , m_sessionManager(sessionManager)
    , m_watchData(watchData)
{ }

ProcessManifestState::~ProcessManifestState()
{
    releaseUploader();
}

void ProcessManifestState::onEntry(QEvent *event)
{
    const char category[] = "ProcessManifestState::onEntry";
    HandlerState::onEntry(event);
    setProgress(0, true);
    // m_uploader is created only past this test, so a set m_uploader also means that both pointers
    // are set.
    if (!Util::assertNotNull(category, m_sessionManager) || !Util::assertNotNull(category, m_watchData)) {
        emit Error();
        return;
    }
    releaseUploader();
    IFilteredSessionManager *view = m_sessionManager.data();
    m_uploader.reset(new ManifestUploader(SessionID(muid().toStdWString()), view, nullptr), &QObject::deleteLater);
    ManifestUploader *uploader = m_uploader.data();
    // Connected before onReadFile, so an answer given inside that call is not lost.
    connect(view, &IFilteredSessionManager::sessionFileReady, this, &ProcessManifestState::onSessionFileReady);
    connect(view, &IFilteredSessionManager::sessionError, this, &ProcessManifestState::onSessionError);
    connect(uploader, &ManifestServiceManager::manifestProcessed, this, &ProcessManifestState::onManifestProcessed);
    connect(uploader, &ManifestServiceManager::uploadError, this, &ProcessManifestState::onManifestUploadError);
    connect(uploader, &ManifestServiceManager::downloadError, this, &ProcessManifestState::onManifestDownloadError);

    const QString manifest = FitnessFileInfo::getManifestName();
    if (ManifestUploader::isOnWatch(view->getFitnessFiles(), manifest) && !m_watchData->getDeclinedRegistration()) {
        Logger::LogInformation(category, QStringLiteral("Read manifest: %1").arg(manifest));
        view->onReadFile(manifest);
        return;
    }
    Logger::LogWarning(category, QStringLiteral("No manifest"));
    setProgress(100);
    emit Done();
}

void ProcessManifestState::onExit(QEvent *event)
{
    // onEntry connects the view again on each visit; left in place, these links would make a
    // second visit handle every file and error twice.
    if (m_sessionManager)
        m_sessionManager->disconnect(this);
    releaseUploader();
    HandlerState::onExit(event);
}

// Does nothing without an uploader, so the entry, the exit and the destructor can all call it.
void ProcessManifestState::releaseUploader()
{
    if (!m_uploader)
        return;
    // Cut first, so nothing that abandon() may emit reaches this state.
    m_uploader->disconnect(this);
    // Deleted later, but stopped now: nothing of the exchange may reach the watch afterwards.
    m_uploader->abandon();
    m_uploader.reset();
}

void ProcessManifestState::onSessionFileReady(QString aFileID, QByteArray aBytes)
{
    // The name is compared without regard to case. After releaseUploader, the null m_uploader
    // makes a late file end here.
    if (aFileID.compare(FitnessFileInfo::getManifestName(), Qt::CaseInsensitive) != 0 || !m_uploader)
        return;
    Logger::LogInformation("ProcessManifestState::onSessionFileReady",
        QStringLiteral("Upload manifest (%1 bytes)").arg(aBytes.size()));
    const QSharedPointer<ConfigService> service = m_watchData->getConfigService().toStrongRef();
    // The strong reference holds the preferences for the call, as the uploader is given only a
    // bare pointer.
    const QSharedPointer<Preferences> preferences = m_watchData->getPreferences().toStrongRef();
    // A damaged copy makes the uploader read the file again; the new copy comes back here.
    m_uploader->onUploadManifest(service, preferences.data(), aBytes);
}

void ProcessManifestState::onSessionError(SessionError aError)
{
    // A read or write answer without its request, or one for an unknown file.
    if (aError.mType == 20 || aError.mType == 21 || aError.mType == 22)
        return;
    if (aError.mFile.compare(FitnessFileInfo::getManifestName(), Qt::CaseInsensitive) != 0)
        return;
    Logger::LogError(0, "ProcessManifestState::onSessionError", QStringLiteral("Error reading: %1").arg(aError.toString()));
    emit Error();
}

// Progress reaches 100 on failure too, and a failed exchange records no requests. An empty list
// goes straight to Done.
void ProcessManifestState::onManifestProcessed(bool ok, ManifestServiceManager::UploadRequests uploadReqs)
{
    const char category[] = "ProcessManifestState::onManifestProcessed";
    Logger::LogInformation(category, QStringLiteral("%1 %2").arg(muid(), ok ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    setProgress(100);
    if (!ok) {
        emit Error();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Add %1 upload requests").arg(uploadReqs.size()));
    const QFitnessFileMap files = m_sessionManager->getFitnessFiles();
    for (const ManifestServiceManager::UploadInfo &upload : qAsConst(uploadReqs)) {
        // Only a request marked ignoreMissing is dropped for a file that is not on the watch. Of
        // three requests, one marked and absent, one marked and present, one unmarked and absent,
        // the last two are recorded.
        if (upload.ignoreMissing && !ManifestUploader::isOnWatch(files, upload.fileId)) {
            Logger::LogInformation(category, QStringLiteral("%1 not on watch => ignore").arg(upload.fileId));
            continue;
        }
        m_watchData->addUploadRequest(upload.fileId, upload.deleteAfterUpload);
    }
    emit Done();
}

// Only logs; the choice between Done and Error is left to onManifestProcessed and its ok flag.
void ProcessManifestState::onManifestUploadError(QString aError)
{
    Logger::LogInformation(
        "ProcessManifestState::onManifestUploadError", QStringLiteral("%1: Error = %2").arg(muid(), aError));
}

void ProcessManifestState::onManifestDownloadError(QString aError)
{
    Logger::LogInformation(
        "ProcessManifestState::onManifestDownloadError", QStringLiteral("%1: Error = %2").arg(muid(), aError));
}

QString ProcessManifestState::muid() const
{
    return m_watchData ? m_watchData->getMUID() : QString();
}
