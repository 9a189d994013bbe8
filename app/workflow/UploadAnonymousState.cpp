/*
 * Keeps two lists, the reads asked for and the uploads under way, and ends when both are empty.
 * Entry fills the first; a file that arrives leaves it and becomes a request in the second, and
 * the request's answer removes it there. A failed file only sets m_error, so the others still run
 * and checkFinished() picks the ending signal at the end. A lost connection is the exception: it
 * drops everything and emits Error() at once.
 */
#include "UploadAnonymousState.h"

#include "AnonymousUploadRequest.h"
#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "StateHelpers.h"
#include "WatchData.h"

namespace {

// One row of the table that decides what is sent. Entry and onSessionFileReady() both ask it
// through isDiagnosticFile(), so a new kind needs only a row. If two rows match an id, the earlier
// one's delete flag counts.
struct DiagnosticKind
{
    bool (*matches)(const QString &fileId);
    bool deleteAfterUpload;
};

// Tried in this order; every other file is left alone.
const DiagnosticKind kDiagnosticKinds[] = {
    { &FitnessFileInfo::isHeartRateLog, true },
    { &FitnessFileInfo::isBadActivity, true },
    { &FitnessFileInfo::isCrashLog, true },
    { &FitnessFileInfo::isWatchLog, true },
    { &FitnessFileInfo::isOHRCSV, true },
    { &FitnessFileInfo::isExtraWatchLog, true },
    { &FitnessFileInfo::isSoftwareInfo, false },
    { &FitnessFileInfo::isTreadmillCalibration, false },
    { &FitnessFileInfo::isWatchLogConfig, false },
};

} // namespace

UploadAnonymousState::UploadAnonymousState(QState *parent,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData)
    : QState(parent)
    , m_sessionManager(session)
    , m_watchData(watchData)
{ }

UploadAnonymousState::~UploadAnonymousState()
{
    cleanUp();
}

// Without a match `deleteAfterUpload` is left untouched, so a caller sets it beforehand. It may be
// null when only the yes or no matters.
bool UploadAnonymousState::isDiagnosticFile(const QString &fileId, bool *deleteAfterUpload)
{
    for (const DiagnosticKind &kind : kDiagnosticKinds) {
        if (kind.matches(fileId)) {
            if (deleteAfterUpload)
                *deleteAfterUpload = kind.deleteAfterUpload;
            return true;
        }
    }
    return false;
}

void UploadAnonymousState::onEntry(QEvent *event)
{
    const char category[] = "UploadAnonymousState::onEntry";
    QState::onEntry(event);
    // Leaving the state clears neither the list of reads nor the error flag. Without this call a
    // second entry would wait for reads of the previous visit, or end in its error.
    cleanUp();
    if (!Util::assertNotNull(category, m_sessionManager) || !Util::assertNotNull(category, m_watchData)) {
        emit Error();
        return;
    }
    // When sending is not allowed nothing is read, both lists stay empty and checkFinished() emits
    // Done().
    if (m_watchData->getSendAnonymousData()) {
        // Only checked here, not kept: onSessionFileReady() fetches both again for each file.
        if (!Util::assertNotNull(category, m_watchData->getConfigService().toStrongRef())
            || !Util::assertNotNull(category, m_watchData->getFitnessDeviceInfo().toStrongRef())) {
            emit Error();
            return;
        }
        IFilteredSessionManager *view = m_sessionManager.data();
        connect(view, &IFilteredSessionManager::sessionFileReady, this,
            &UploadAnonymousState::onSessionFileReady);
        connect(view, &IFilteredSessionManager::sessionError, this, &UploadAnonymousState::onSessionError);
        connect(view, &IFilteredSessionManager::sessionDisconnected, this,
            &UploadAnonymousState::onSessionDisconnected);
        // The map's keys are in ascending id order.
        const QFitnessFileMap files = view->getFitnessFiles();
        for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
            const QString &id = it.key();
            if (!isDiagnosticFile(id))
                continue;
            Logger::LogInformation(category, QStringLiteral("Read %1 to upload").arg(id));
            // Listed before the read is asked for, because an answer whose id is not in the list
            // is ignored.
            m_pendingReads.append(id);
            view->onReadFile(id);
        }
        Logger::LogInformation(
            category, QStringLiteral("Reading %1 files to upload").arg(m_pendingReads.size()));
    }
    checkFinished();
}

void UploadAnonymousState::onExit(QEvent *event)
{
    // The session outlives the visit and may still deliver files asked for; they must not start
    // uploads after the state was left.
    if (m_sessionManager)
        m_sessionManager->disconnect(this);
    // Deleting a request aborts its upload without a signal.
    dropRequests();
    QState::onExit(event);
}

void UploadAnonymousState::cleanUp()
{
    if (m_sessionManager)
        m_sessionManager->disconnect(this);
    dropRequests();
    m_pendingReads.clear();
    m_error = false;
}

// The requests are also the keys of m_deleteAfterUpload, so both containers are emptied together
// and no key is left pointing to a deleted request. Disconnecting first silences a request until
// the event loop deletes it.
void UploadAnonymousState::dropRequests()
{
    for (AnonymousUploadRequest *request : qAsConst(m_pendingRequests)) {
        request->disconnect(this);
        request->deleteLater();
    }
    m_pendingRequests.clear();
    m_deleteAfterUpload.clear();
}

void UploadAnonymousState::onSessionFileReady(QString aFile, QByteArray aBytes)
{
    const char category[] = "UploadAnonymousState::onSessionFileReady";
    // Another part of the system may read the same file.
    if (!m_pendingReads.removeOne(aFile))
        return;
    Logger::LogInformation(category,
        QStringLiteral("Upload: %1 (%2 bytes). %3 left")
            .arg(aFile)
            .arg(aBytes.size())
            .arg(m_pendingReads.size()));
    const QSharedPointer<FitnessDeviceInfo> info = m_watchData->getFitnessDeviceInfo().toStrongRef();
    if (!Util::assertNotNull(category, info)) {
        // The file has already left the list of reads, so it counts as failed and the remaining
        // files can still finish.
        m_error = true;
        checkFinished();
        return;
    }
    auto *request = new AnonymousUploadRequest(
        m_watchData->getConfigService().toStrongRef(), *info, aFile, aBytes, true, this);
    m_pendingRequests.append(request);
    bool deleteAfterUpload = false;
    // Only files to be deleted are noted; for the others onDoneUpload() finds no entry and leaves
    // them on the watch.
    if (isDiagnosticFile(aFile, &deleteAfterUpload) && deleteAfterUpload)
        m_deleteAfterUpload.insert(request, aFile);
    connect(request, &AnonymousUploadRequest::anonymousUploadDone, this, &UploadAnonymousState::onDoneUpload);
    connect(
        request, &AnonymousUploadRequest::anonymousUploadFailed, this, &UploadAnonymousState::onFailedUpload);
    // Started last, when the request is listed and connected: an answer for an unlisted request
    // would be turned away by removeRequest().
    request->upload();
}

void UploadAnonymousState::onSessionError(SessionError aError)
{
    // A response without a request, or a request for an unknown file.
    if (aError.mType == 20 || aError.mType == 21 || aError.mType == 22)
        return;
    // A failed read counts as finished. With three reads and one failure, the other two are still
    // uploaded, and then Error() is emitted.
    if (!m_pendingReads.removeOne(aError.mFile))
        return;
    Logger::LogError(0, "UploadAnonymousState::onSessionError",
        QStringLiteral("Error reading: %1").arg(aError.toString()));
    m_error = true;
    checkFinished();
}

void UploadAnonymousState::onSessionDisconnected()
{
    Logger::LogInformation("UploadAnonymousState::onSessionDisconnected", QString());
    // Uploads under way are dropped too; their files stay on the watch, since only onDoneUpload()
    // deletes. The flag is set after this call because cleanUp() resets it.
    cleanUp();
    m_error = true;
    emit Error();
}

void UploadAnonymousState::onDoneUpload(QString aResult)
{
    const char category[] = "UploadAnonymousState::onDoneUpload";
    auto *request = qobject_cast<AnonymousUploadRequest *>(sender());
    if (!removeRequest(request))
        return;
    Logger::LogInformation(category, aResult);
    // Taken out before the request goes, as its pointer is the key. An empty name means the file
    // is to stay.
    const QString toDelete = m_deleteAfterUpload.take(request);
    request->deleteLater();
    // Only now: a file whose upload failed stays on the watch for the next sync.
    if (!toDelete.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("Delete %1").arg(toDelete));
        m_sessionManager->onDeleteFile(toDelete);
    }
    checkFinished();
}

void UploadAnonymousState::onFailedUpload(QString aError, QString aUrl)
{
    auto *request = qobject_cast<AnonymousUploadRequest *>(sender());
    if (!removeRequest(request))
        return;
    Logger::LogInformation(
        "UploadAnonymousState::onFailedUpload", QStringLiteral("Error=%1 url=%2").arg(aError, aUrl));
    m_deleteAfterUpload.remove(request);
    request->deleteLater();
    m_error = true;
    checkFinished();
}

// Takes the request off the list but does not delete it, since the caller still needs the pointer
// as a key. Null, from a sender of another type, and a request no longer listed give false, and
// the caller stops there.
bool UploadAnonymousState::removeRequest(AnonymousUploadRequest *request)
{
    const char category[] = "UploadAnonymousState::removeRequest";
    if (request && m_pendingRequests.removeOne(request)) {
        Logger::LogInformation(category, QStringLiteral("%1 reqs left").arg(m_pendingRequests.size()));
        return true;
    }
    Logger::LogError(
        0, category, QStringLiteral("Unexpected Response (%1 reqs left)").arg(m_pendingRequests.size()));
    return false;
}

void UploadAnonymousState::checkFinished()
{
    const char category[] = "UploadAnonymousState::checkFinished";
    // Called after each finished item. With no reads left but one request pending it only logs;
    // that request's answer calls it again and brings the ending.
    if (!m_pendingReads.isEmpty() || !m_pendingRequests.isEmpty()) {
        Logger::LogInformation(category,
            QStringLiteral("NOT Finished (%1 reads %2 reqs)")
                .arg(m_pendingReads.size())
                .arg(m_pendingRequests.size()));
        return;
    }
    if (m_error) {
        Logger::LogInformation(category, QStringLiteral("Finished => Error"));
        emit Error();
    } else {
        Logger::LogInformation(category, QStringLiteral("Finished => Done"));
        emit Done();
    }
}
