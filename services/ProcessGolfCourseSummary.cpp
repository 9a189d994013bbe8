/*
 * Brings a watch's golf courses up to date: the course summary is read from the watch, or
 * generated when that fails, and uploaded, and the golf payloads that come back go to a handler
 * which writes them. The steps are chained by signals, from the session to the uploader and on to
 * the payload handler. Files that the service asks for are queued on the watch data along the way.
 * Whichever step ends the run goes through finish, which lets a single outcome signal out. start
 * is made for one call per object, since it sets up the connections for the whole run.
 */
#include "ProcessGolfCourseSummary.h"

#include "ConfigService.h"
#include "CourseSummaryUploader.h"
#include "ExportHelper.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "GolfCourseIndex.h"
#include "GolfPayloadsHandler.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "ManifestDownloadCache.h"
#include "NamedProgressGroup.h"
#include "Preferences.h"
#include "ProgressGroup.h"
#include "SystemConfig.h"
#include "WatchData.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

namespace {

// Compares each key in turn because file ids may differ in letter case, which a plain lookup by
// key would miss.
bool listsFile(const QFitnessFileMap& files, const QString& fileId)
{
    for (auto it = files.constBegin(); it != files.constEnd(); ++it) {
        if (it.key().compare(fileId, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool isCourseSummary(const QString& fileId)
{
    return fileId.compare(FitnessFileInfo::getCourseSummaryName(), Qt::CaseInsensitive) == 0;
}

QString nowSecs()
{
    return QString::number(QDateTime::currentSecsSinceEpoch());
}

} // namespace

// The uploader, the handler and the progress group get no parent: their shared pointers own them
// and let them go by deferred delete, so one of them may still be inside its own signal when this
// object is destroyed. The uploader gets a bare pointer to the cache, which must exist before it.
ProcessGolfCourseSummary::ProcessGolfCourseSummary(const QSharedPointer<IFilteredSessionManager>& sessionManager,
    QSharedPointer<WatchData>& watchData, bool globalUpdate, QObject* parent)
    : QObject(parent)
    , mSessionManager(sessionManager)
    , mWatchData(watchData)
    , mGlobalUpdate(globalUpdate)
    , mCache(new ManifestDownloadCache(SystemConfig::GetManifestCachePath()))
    , mUploader(new CourseSummaryUploader(mCache.data(), nullptr), &QObject::deleteLater)
    , mPayloadsHandler(new GolfPayloadsHandler(sessionManager, nullptr), &QObject::deleteLater)
    , mPayloads(new GolfMapFiles)
    , mProgress(new NamedProgressGroup(500), &QObject::deleteLater)
{
}

ProcessGolfCourseSummary::~ProcessGolfCourseSummary()
{
    if (mSessionManager)
        disconnect(mSessionManager.data(), nullptr, this, nullptr);
    // The uploader goes later but uses the cache, which goes now: nothing of the exchange
    // may run on.
    mUploader->disconnect(this);
    mUploader->abandon();
    mPayloadsHandler->disconnect(this);
}

void ProcessGolfCourseSummary::start()
{
    const char category[] = "ProcessGolfCourseSummary::start";
    // Comes before anything is connected or read. Outside a global update, the fix-maps file on
    // the watch ends the run at once; a global update goes on in spite of it.
    if (!mGlobalUpdate && mSessionManager
        && listsFile(mSessionManager->getFitnessFiles(), FitnessFileInfo::getGolfFixMapsName())) {
        Logger::LogInformation(category, QStringLiteral("Need user to perform a global update"));
        finish(Outcome::MapsNeedFixing);
        return;
    }

    // Both groups must exist before the work starts: the first goes to the uploader with the
    // summary, the second to the payload handler with the payloads.
    mFetchProgress.reset(new ProgressGroup(20), &QObject::deleteLater);
    mWriteProgress.reset(new NamedProgressGroup(80), &QObject::deleteLater);
    mProgress->addMonitor(QStringLiteral("Fetch"), mFetchProgress);
    mProgress->addMonitor(QStringLiteral("Write"), mWriteProgress);
    mProgress->resetLastReadValue();

    CourseSummaryUploader* uploader = mUploader.data();
    // Connected ahead of the first upload, so that a report from inside that call is not lost.
    // Running these lines twice would make every slot run twice per signal.
    connect(uploader, &ManifestServiceManager::manifestProgress, this, &ProcessGolfCourseSummary::onCourseSummaryProgress);
    connect(uploader, &ManifestServiceManager::manifestProcessed, this, &ProcessGolfCourseSummary::onCourseSummaryProcessed);
    connect(uploader, &ManifestServiceManager::uploadError, this, &ProcessGolfCourseSummary::onCourseSummaryUploadError);
    connect(uploader, &CourseSummaryUploader::golfMapPayloads, this, &ProcessGolfCourseSummary::onGolfPayloads);
    connect(mPayloadsHandler.data(), &GolfPayloadsHandler::golfPayloadsProcessed, this,
        &ProcessGolfCourseSummary::onGolfPayloadsProcessed);

    const QSharedPointer<FitnessDeviceInfo> info =
        mWatchData ? mWatchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    // Nothing is read from the watch in this case, which is why it stands before the test for a
    // session manager: the empty summary is uploaded even without one.
    if (mGlobalUpdate && info && info->isGolfV1MapDevice()) {
        Logger::LogInformation(category, QStringLiteral("Upload empty summary file for V1 map global update"));
        uploadCourseSummary(QByteArray());
        return;
    }
    if (!mSessionManager) {
        Logger::LogError(0, category, QStringLiteral("No watch"));
        finish(Outcome::Error);
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Reading summary file from watch"));
    IFilteredSessionManager* session = mSessionManager.data();
    // The session also reports on files that others have asked for, so both slots compare the file
    // name before they act. They are connected before the read is requested, as the answer may
    // come inside the call.
    connect(session, &IFilteredSessionManager::sessionFileReady, this, &ProcessGolfCourseSummary::onSessionFileReady);
    connect(session, &IFilteredSessionManager::sessionError, this, &ProcessGolfCourseSummary::onSessionError);
    session->onReadFile(FitnessFileInfo::getCourseSummaryName());
}

void ProcessGolfCourseSummary::onSessionFileReady(QString fileID, QByteArray data)
{
    if (!isCourseSummary(fileID))
        return;
    // One summary is enough for a run. Without this, a later read of the same file through the
    // shared session would start a second upload.
    if (mSessionManager)
        disconnect(mSessionManager.data(), nullptr, this, nullptr);
    keepCourseIndexCopy(data);
    uploadCourseSummary(data);
}

void ProcessGolfCourseSummary::onSessionError(SessionError error)
{
    // Whatever went wrong, the watch has no summary to give.
    if (!isCourseSummary(error.mFile))
        return;
    Logger::LogInformation("ProcessGolfCourseSummary::onSessionError", QStringLiteral("No Course Index File => generate one"));
    // The generated index takes the same way as one that was read: it leaves the session, gets its
    // copy on disk and is uploaded. An error for another file has already been turned away above.
    onSessionFileReady(FitnessFileInfo::getCourseSummaryName(), GenerateCourseIndex(mWatchData));
}

void ProcessGolfCourseSummary::uploadCourseSummary(const QByteArray& bytes)
{
    const char category[] = "ProcessGolfCourseSummary::uploadCourseSummary";
    // The preferences hold the tokens for the upload, so the run ends in an error without them.
    // Having them also proves that mWatchData is set, which the lines below rely on. The device
    // info and the service are weak references too and may come out null; they are passed on as
    // they are.
    const QSharedPointer<Preferences> prefs =
        mWatchData ? mWatchData->getPreferences().toStrongRef() : QSharedPointer<Preferences>();
    if (!prefs) {
        Logger::LogError(0, category, QStringLiteral("No preferences on watch"));
        finish(Outcome::Error);
        return;
    }
    QString token;
    QString secret;
    prefs->GetKivaloTokens(token, secret);
    const QSharedPointer<const FitnessDeviceInfo> info = mWatchData->getFitnessDeviceInfo().toStrongRef();
    const QSharedPointer<ConfigService> service = mWatchData->getConfigService().toStrongRef();
    mUploader->onUploadCourseSummary(service, token, secret, mGlobalUpdate, bytes, mFetchProgress, info);
}

void ProcessGolfCourseSummary::onCourseSummaryProgress(int aDownloadCount)
{
    Logger::LogTrace("ProcessGolfCourseSummary::onCourseSummaryProgress",
        QStringLiteral("Downloads: %1 left").arg(aDownloadCount));
}

void ProcessGolfCourseSummary::onCourseSummaryUploadError(QString aError)
{
    Logger::LogError(0, "ProcessGolfCourseSummary::onCourseSummaryUploadError",
        QStringLiteral("%1 Error = %2").arg(muid(), aError));
    // Has no effect when an outcome has already been given.
    finish(Outcome::Error);
}

void ProcessGolfCourseSummary::onGolfPayloads(GolfMapFiles aPayloads)
{
    Logger::LogInformation("ProcessGolfCourseSummary::onGolfPayloads", QStringLiteral("%1 payloads").arg(aPayloads.size()));
    *mPayloads = aPayloads;
    QSharedPointer<FitnessDeviceInfo> info =
        mWatchData ? mWatchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    // Gone meanwhile: the newest kind of watch, as the course index takes it.
    if (!info)
        info.reset(new FitnessDeviceInfo);
    // The handler may report before this call returns, and that clears mPayloads. The copies are
    // therefore made from aPayloads, which belongs to this call and stays whole.
    mPayloadsHandler->onGolfPayloads(*info, aPayloads, mGlobalUpdate, mWriteProgress);
    keepPayloadCopies(aPayloads);
}

void ProcessGolfCourseSummary::onCourseSummaryProcessed(bool ok, ManifestServiceManager::UploadRequests uploadReqs)
{
    const char category[] = "ProcessGolfCourseSummary::onCourseSummaryProcessed";
    Logger::LogInformation(category, ok ? QStringLiteral("OK") : QStringLiteral("ERROR"));
    if (!ok) {
        finish(Outcome::Error);
        return;
    }
    // A good result does not end the run; that is left to onGolfPayloadsProcessed.
    Logger::LogInformation(category, QStringLiteral("Add %1 upload requests").arg(uploadReqs.size()));
    const QFitnessFileMap files = mSessionManager ? mSessionManager->getFitnessFiles() : QFitnessFileMap();
    for (const ManifestServiceManager::UploadInfo& upload : qAsConst(uploadReqs)) {
        // Only requests marked ignoreMissing depend on the file list; the others are queued even
        // when the watch does not list the file. Without a session the list is empty, so each
        // marked request is skipped.
        if (upload.ignoreMissing && !listsFile(files, upload.fileId)) {
            Logger::LogInformation(category, QStringLiteral("%1 not on watch => ignore").arg(upload.fileId));
            continue;
        }
        mWatchData->addUploadRequest(upload.fileId, upload.deleteAfterUpload);
    }
}

void ProcessGolfCourseSummary::onGolfPayloadsProcessed(bool ok)
{
    const char category[] = "ProcessGolfCourseSummary::onGolfPayloadsProcessed";
    Logger::LogInformation(
        category, QStringLiteral("Golf payloads finished: %1").arg(ok ? QStringLiteral("OK") : QStringLiteral("ERROR")));
    // Nothing written leaves the watch as it was: no restart, no second sync. Course files the
    // handler refused (named as the watch's own files) count as none.
    const bool wroteAny = mPayloadsHandler->coursesWritten() > 0;
    mPayloads->clear();
    // Failure comes first, even if some courses were written before it. Otherwise only a global
    // update can ask for a restart: with 3 courses written it ends in Reboot, with 0 in Done,
    // while a normal run ends in Done for either number.
    if (!ok) {
        finish(Outcome::Error);
    } else if (!mGlobalUpdate) {
        finish(Outcome::Done);
    } else if (!wroteAny) {
        Logger::LogInformation(category, QStringLiteral("Global Update wrote nothing => no reboot"));
        finish(Outcome::Done);
    } else {
        Logger::LogInformation(category, QStringLiteral("Global Update done => REBOOT"));
        finish(Outcome::Reboot);
    }
}

void ProcessGolfCourseSummary::finish(Outcome outcome)
{
    // The first outcome wins: an upload error followed by a payload report gives Error alone. The
    // flag is set before the signal goes out, so a slot that leads back here cannot set off a
    // second one.
    if (mFinished)
        return;
    mFinished = true;
    switch (outcome) {
    case Outcome::Done:
        emit Done();
        break;
    case Outcome::Error:
        emit Error();
        break;
    case Outcome::Reboot:
        emit Reboot();
        break;
    case Outcome::MapsNeedFixing:
        emit MapsNeedFixing();
        break;
    }
}

void ProcessGolfCourseSummary::keepCourseIndexCopy(const QByteArray& data) const
{
    const char category[] = "ProcessGolfCourseSummary::onSessionFileReady";
    // An empty folder name turns the copies off. They are a side product: each failure below is
    // logged and the upload goes on regardless.
    const QString folder = SystemConfig::GetCourseIndexLogDir();
    if (folder.isEmpty())
        return;
    const QSharedPointer<Preferences> prefs =
        mWatchData ? mWatchData->getPreferences().toStrongRef() : QSharedPointer<Preferences>();
    // Without preferences there is no watch name; the MUID still tells the copies apart.
    const QString watchName = prefs ? prefs->GetWatchName() : muid();
    // The watch name is free text, so it is made fit for a file name before it is used. The time
    // counts whole seconds: two copies for the same watch within one second share a name, and the
    // later one replaces the earlier.
    QFile file(QDir(folder).filePath(ExportHelper::safePathComponent(watchName) + QLatin1Char('_') + nowSecs()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        Logger::LogError(0, category,
            QStringLiteral("Failed to create course index: %1 (%2)").arg(file.fileName()).arg(int(file.error())));
        return;
    }
    // Catches both kinds of failure, as write returns -1 on an error and a smaller count when only
    // part was taken.
    if (file.write(data) != data.size()) {
        Logger::LogError(0, category,
            QStringLiteral("Failed to write course index: %1 (%2)").arg(file.fileName()).arg(int(file.error())));
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Wrote course index: %1").arg(file.fileName()));
}

void ProcessGolfCourseSummary::keepPayloadCopies(const GolfMapFiles& payloads) const
{
    const char category[] = "ProcessGolfCourseSummary::onGolfPayloads";
    const QString folder = SystemConfig::GetCoursePayloadLogDir();
    if (folder.isEmpty())
        return;
    for (const GolfMapFile& payload : payloads) {
        // The file id keeps payloads of one batch apart, since they are usually written within the
        // same second.
        QFile file(QDir(folder).filePath(ExportHelper::safePathComponent(muid()) + QLatin1Char('_')
            + ExportHelper::safePathComponent(payload.fileId) + QLatin1Char('_') + nowSecs()));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            Logger::LogError(0, category, QStringLiteral("Failed to create payload: %1").arg(file.fileName()));
            // Moves on to the next payload, so one that cannot be stored does not cost the others
            // their copies.
            continue;
        }
        if (file.write(payload.bytes) != payload.bytes.size()) {
            Logger::LogError(0, category, QStringLiteral("Failed to write payload: %1").arg(file.fileName()));
            continue;
        }
        Logger::LogInformation(category, QStringLiteral("Wrote payload: %1").arg(file.fileName()));
    }
}

QString ProcessGolfCourseSummary::muid() const
{
    // Empty without watch data; the log lines and file names built from it then simply lack that
    // part.
    return mWatchData ? mWatchData->getMUID() : QString();
}
