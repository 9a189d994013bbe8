/*
 * Resets a watch's files when it is deregistered: it deletes the preferences file and replaces the
 * settings files with copies downloaded from the firmware addresses. start() requests the deletes
 * and begins the downloads; once all downloads are in, the files are written to the watch, and the
 * session's signals confirm each write and delete. Pending work is held in mDownloads,
 * mDownloadedFiles, mWriteList and mDeleteList, and checkFinished() emits deregisterComplete()
 * when all four are empty. A failed download, write or delete goes through forceFinished(), which
 * drops the remaining work and ends with an error result.
 */
#include "DeregistrationHandler.h"

#include "ConfigService.h"
#include "ErrorSignaller.h"
#include "FitnessFileInfo.h"
#include "INetworkAccessManager.h"
#include "INetworkReply.h"
#include "Logger.h"
#include "MaintenanceResult.h"
#include "PendingFileIds_p.h"
#include "RequestFailure.h"
#include "WatchData.h"

#include <QTimer>

// Limit for one whole download, shared by all handlers. A new value applies to timers started
// afterwards.
int DeregistrationHandler::sTimeoutSecs = 60;

namespace {

QSharedPointer<QTimer> newTimer()
{
    // Deferred: the last reference may go inside the timer's own timeout().
    return QSharedPointer<QTimer>(new QTimer, [](QTimer* timer) {
        // Deletion waits for the event loop, so the timer is silenced now; otherwise it could
        // still fire after its download is gone.
        timer->stop();
        timer->disconnect();
        timer->deleteLater();
    });
}

} // namespace

DeregistrationHandler::DeregistrationHandler(const QSharedPointer<IFilteredSessionManager>& sessionManager,
    const QSharedPointer<WatchData>& watchData, QObject* parent)
    : QObject(parent)
    , mSessionManager(sessionManager)
    , mWatchData(watchData)
    , mSettingsFiles { FitnessFileInfo::getSettingsBackupName(), FitnessFileInfo::getSettingsName() }
    , mDeleteList { FitnessFileInfo::getPreferencesName() }
{
    // These connections last as long as the handler, not just one run, so the slots behind them
    // check mDeregistering themselves.
    connect(mSessionManager.data(), &IFilteredSessionManager::sessionWroteFile, this, &DeregistrationHandler::onWroteFile);
    connect(mSessionManager.data(), &IFilteredSessionManager::sessionDeletedFile, this,
        &DeregistrationHandler::onFileDeleted);
    connect(mSessionManager.data(), &IFilteredSessionManager::sessionError, this, &DeregistrationHandler::onSessionError);
}

DeregistrationHandler::~DeregistrationHandler()
{
    const QList<INetworkReply*> replies = mDownloads.keys();
    for (INetworkReply* reply : replies) {
        // Disconnected before the abort, because abort() can emit finished() and would then call a
        // slot on an object being destroyed.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    mDownloads.clear();
}

void DeregistrationHandler::setTimeoutSeconds(int secs)
{
    sTimeoutSecs = secs;
}

void DeregistrationHandler::start(const QSharedPointer<FirmwareUpdateInfo const>& info)
{
    const char category[] = "DeregistrationHandler::start";
    if (mDeregistering) {
        Logger::LogInformation(category, QStringLiteral("Deregistration already in progress"));
        return;
    }
    Logger::LogInformation(category, QString());
    mDeregistering = true;
    mDownloads.clear();
    mDownloadedFiles.clear();
    mWriteList.clear();

    if (mWatchData)
        mConfigService = mWatchData->getConfigService().toStrongRef();
    if (!mConfigService)
        Logger::LogError(0, category, QStringLiteral("No configuration service => settings files are kept"));

    // The list is copied: a watch without a session answers a delete inside the call.
    const QList<QString> deletes = mDeleteList;
    for (const QString& name : deletes) {
        Logger::LogInformation(category, QStringLiteral("Delete file request for %1").arg(name));
        mSessionManager->onDeleteFile(name);
        // An answer inside the call can already have ended the run: no downloads exist yet, so an
        // emptied delete list is enough for checkFinished(). Going on would start downloads for a
        // run that was already reported as complete.
        if (!mDeregistering)
            return;
    }

    // Without usable firmware information nothing is downloaded, and the run then waits only for
    // the watch to answer the pending delete.
    if (!info || !info->valid) {
        Logger::LogInformation(category, QStringLiteral("De-registration keeping settings files"));
        return;
    }

    if (mConfigService) {
        for (const QString& name : qAsConst(mSettingsFiles)) {
            QString url;
            for (const QString& candidate : info->urls) {
                // The first matching address wins. Only the address is lowered, so the names in
                // mSettingsFiles must be lower case themselves to match.
                if (candidate.toLower().endsWith(name)) {
                    url = candidate;
                    break;
                }
            }
            if (url.isEmpty()) {
                Logger::LogError(0, category, QStringLiteral("Failed to find firmware url for %1").arg(name));
                // A file without an address is skipped, and the other one is still fetched.
                continue;
            }
            Logger::LogInformation(category, QStringLiteral("File %1 => url %2").arg(name, url));
            startDownload(name, url);
        }
    }
    // Empty here covers three cases: no configuration service, no matching address, or no reply
    // object for the requests made.
    if (mDownloads.isEmpty())
        report(3, QString(), RequestFailure::noAddress());
    // Ends the run at once only if nothing is pending. A delete the watch has not answered yet
    // keeps it open.
    checkFinished(MaintenanceResult::OTHER_ERROR);
}

void DeregistrationHandler::startDownload(const QString& fileName, const QString& url)
{
    // No account tokens: the firmware files are public.
    const QNetworkRequest request = mConfigService->getRequest(url, QString(), QString(), false);
    const QPointer<INetworkReply> reply = mConfigService->getNetworkAccess()->get(request);
    if (!reply) {
        Logger::LogError(0, "DeregistrationHandler::startDownload", QStringLiteral("No reply for %1").arg(fileName));
        return;
    }
    DownloadInfo entry { fileName, newTimer(), url };
    // Entered before the timer and the reply are connected, since both slots find their download
    // by looking up sender() in this map.
    mDownloads.insert(reply.data(), entry);
    connect(entry.timer.data(), SIGNAL(timeout()), this, SLOT(onDownloadTimedout()));
    entry.timer->setSingleShot(true);
    // The timer takes milliseconds, so the default of 60 gives 60000. It is not restarted as data
    // arrives, so it limits the whole download, not a pause in it.
    entry.timer->start(sTimeoutSecs * 1000);
    connect(reply.data(), SIGNAL(finished()), this, SLOT(onDownloadReply()));
}

void DeregistrationHandler::onDownloadReply()
{
    const char category[] = "DeregistrationHandler::onDownloadReply";
    auto* reply = qobject_cast<INetworkReply*>(sender());
    if (!reply)
        return;
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorText = reply->errorReport();

    const auto found = mDownloads.find(reply);
    // A reply that dropDownload() has taken out of the map ends up here if its abort() emits
    // finished(). It returns without touching the run, which forceFinished() is already ending.
    if (found == mDownloads.end()) {
        Logger::LogError(0, category, QStringLiteral("Unknown reply received"));
        emit downloadError(QStringLiteral("Unknown reply received"));
        return;
    }
    const QByteArray body = reply->readAll();
    // Copied out because erasing the entry below invalidates `found`.
    const QString fileName = found->fileName;
    const QString url = found->url;
    found->timer->stop();
    mDownloads.erase(found);
    // The deletion is deferred, so RequestFailure::ofReply() can still read the reply further
    // down.
    reply->deleteLater();

    if (error != QNetworkReply::NoError) {
        Logger::LogInformation(category, errorText);
        emit downloadError(QStringLiteral("Firmware file %1. Failed %2").arg(fileName, errorText));
        report(10, errorText, RequestFailure::ofReply(reply, url));
        forceFinished(MaintenanceResult::NETWORK_ERROR);
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Got firmware file %1 (%2 bytes)").arg(fileName).arg(body.size()));
    mDownloadedFiles.append(FileInfo { fileName, body });
    checkStartWriteDownloads();
}

void DeregistrationHandler::onDownloadTimedout()
{
    const char category[] = "DeregistrationHandler::onDownloadTimedout";
    Logger::LogInformation(category, QStringLiteral("Find downloads entry"));
    QObject* timer = sender();
    for (auto it = mDownloads.begin(); it != mDownloads.end(); ++it) {
        if (it->timer.data() == timer) {
            Logger::LogInformation(category, QStringLiteral("Found entry => remove"));
            // This removes the entry under the iterator, so the loop must not continue afterwards.
            // The reply itself is aborted later, by forceFinished().
            dropDownload(it.key());
            report(28, QString(), RequestFailure::timedOut());
            forceFinished(MaintenanceResult::NETWORK_ERROR);
            return;
        }
    }
    Logger::LogError(0, category, QStringLiteral("Failed to find mDownloads entry"));
}

void DeregistrationHandler::checkStartWriteDownloads()
{
    // Nothing is written until the last download is in. With two settings files the first reply
    // returns here and the second writes both, so a download that fails leaves the settings on the
    // watch untouched.
    if (!mDownloads.isEmpty())
        return;
    // Taken first: a watch without a session answers a write inside the call.
    const QVector<FileInfo> files = mDownloadedFiles;
    mDownloadedFiles.clear();
    for (const FileInfo& file : files) {
        Logger::LogInformation("DeregistrationHandler::checkStartWriteDownloads",
            QStringLiteral("Write firmware: %1 (%2 bytes)").arg(file.fileName).arg(file.data.size()));
        // Listed before the call, because an answer that comes inside onWriteFile() is looked up
        // in mWriteList.
        mWriteList.append(file.fileName);
        mSessionManager->onWriteFile(file.fileName, file.data);
        if (!mDeregistering)
            return;
    }
}

void DeregistrationHandler::onWroteFile(QString aFileID)
{
    confirmed(mWriteList, aFileID, "DeregistrationHandler::onWroteFile", QStringLiteral("Wrote firmare file: %1"));
}

void DeregistrationHandler::onFileDeleted(QString aFileID)
{
    confirmed(mDeleteList, aFileID, "DeregistrationHandler::onFileDeleted", QStringLiteral("Deleted file: %1"));
}

// Shared by writes and deletes: `names` is the member list itself, so removing the entry here is
// what marks the step as done. OK reaches the listener only if this was the last pending step.
void DeregistrationHandler::confirmed(QList<QString>& names, const QString& id, const char* category, const QString& text)
{
    // The watch's other writes and deletes pass through the same signals.
    if (!mDeregistering)
        return;
    const int index = PendingFileIds::indexOf(names, id);
    if (index < 0)
        return;
    Logger::LogInformation(category, text.arg(names.at(index)));
    names.removeAt(index);
    checkFinished(MaintenanceResult::OK);
}

void DeregistrationHandler::onSessionError(SessionError aError)
{
    if (!mDeregistering)
        return;
    // Type 5 is handled as a failed write and type 6 as a failed delete; other session errors do
    // not affect the run.
    const bool write = aError.mType == 5;
    if (!write && aError.mType != 6)
        return;
    QList<QString>& names = write ? mWriteList : mDeleteList;
    const int index = PendingFileIds::indexOf(names, aError.mFile);
    // The error concerns a file this run is not waiting for.
    if (index < 0)
        return;
    const QString text = write ? QStringLiteral("Write error for file: %1 (%2)") : QStringLiteral("Delete error for file: %1 (%2)");
    Logger::LogInformation("DeregistrationHandler::onSessionError", text.arg(names.at(index), aError.mInfo));
    names.removeAt(index);
    report(36, aError.mInfo, RequestFailure());
    forceFinished(MaintenanceResult::WATCH_ERROR);
}

// `result` counts only if nothing is left to wait for; otherwise it is discarded and a later step
// supplies its own. If the last write is confirmed while the delete is still open, this returns,
// and the delete's confirmation then ends the run.
void DeregistrationHandler::checkFinished(int result)
{
    if (!mDownloads.isEmpty() || !mDownloadedFiles.isEmpty() || !mWriteList.isEmpty() || !mDeleteList.isEmpty())
        return;
    Logger::LogInformation("DeregistrationHandler::checkFinished",
        QStringLiteral("Finished update %1").arg(MaintenanceResult::name(result)));
    // Reset before the signal, so that a listener may call start() again from its slot.
    mDeregistering = false;
    emit deregisterComplete(result);
}

void DeregistrationHandler::forceFinished(int result)
{
    Logger::LogInformation("DeregistrationHandler::forceFinished",
        QStringLiteral("%1 => give up").arg(MaintenanceResult::name(result)));
    // Each call removes the first key, so the loop ends once the map is empty.
    while (!mDownloads.isEmpty())
        dropDownload(mDownloads.firstKey());
    mDownloadedFiles.clear();
    mWriteList.clear();
    mDeleteList.clear();
    // Runs after all four containers are emptied, so that slots triggered by an abort find no
    // entry to act on and cannot report a second failure.
    abortDropped();
    checkFinished(result);
}

void DeregistrationHandler::dropDownload(INetworkReply* reply)
{
    mDownloads.remove(reply);
    // Held as a QPointer, which turns null if the reply is deleted before abortDropped() gets to
    // it.
    mDropped.append(reply);
}

void DeregistrationHandler::abortDropped()
{
    // Works on a copy and empties the member first, because abort() can run slots synchronously
    // and the list must not change while it is walked.
    const QList<QPointer<INetworkReply>> dropped = mDropped;
    mDropped.clear();
    for (const QPointer<INetworkReply>& reply : dropped) {
        if (!reply)
            continue;
        reply->abort();
        reply->deleteLater();
    }
}

QString DeregistrationHandler::muid() const
{
    if (mConfigService)
        return mConfigService->getMUID();
    // Used as long as start() has not obtained a configuration service; without watch data the id
    // is empty.
    return mWatchData ? mWatchData->getMUID() : QString();
}

void DeregistrationHandler::report(int type, const QString &details, const RequestFailure &shown) const
{
    // Goes out through the shared ErrorSignaller, not this object, so listeners to
    // deregisterComplete() get only the result and not these details.
    emit ErrorSignaller::instance().errorReport(muid(), type, details, shown);
}
