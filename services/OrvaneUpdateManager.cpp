/*
 * Keeps one entry for each registered id, runs a checker for it and stores the checker's report
 * there. Each stored report and each removed id leads to checksComplete, which stays silent until
 * the last outstanding entry is done and then emits one verdict signal drawn from the newest valid
 * report. Without a valid report, the highest configured minimum version decides instead.
 * startOrvaneDownload takes its URL and configuration service from that same newest entry, and the
 * updater's signals are passed on from here as the download's progress and outcome.
 */
#include "OrvaneUpdateManager.h"

#include "ConfigService.h"
#include "Logger.h"
#include "OrvaneUpdateChecker.h"
#include "OrvaneUpdater.h"
#include "ServiceKeys.h"
#include "VersionChecker.h"

#include <limits>

namespace {

// A checker may be let go inside its own report (a check restarted from the verdict's slot),
// so it goes by deferred delete, its request stopped first.
void releaseChecker(OrvaneUpdateChecker *checker)
{
    checker->cancel();
    checker->deleteLater();
}

} // namespace

OrvaneUpdateManager::OrvaneUpdateManager(QObject *parent) : QObject(parent), mUpdater(new OrvaneUpdater(this))
{
    connect(mUpdater, &OrvaneUpdater::progress, this, &OrvaneUpdateManager::onOrvaneUpdateDownloadProgress);
    connect(mUpdater, &OrvaneUpdater::updateDownloaded, this, &OrvaneUpdateManager::onOrvaneUpdateDownloaded);
    connect(mUpdater, &OrvaneUpdater::updateDownloadFailed, this, &OrvaneUpdateManager::onOrvaneUpdateDownloadFailed);
}

OrvaneUpdateManager::~OrvaneUpdateManager()
{
    // The manager may be going away inside a slot that one of the updater's signals led to. Taking
    // the updater out of the parent's children keeps ~QObject from deleting it on the spot, and
    // the deferred delete lets such a signal return first.
    mUpdater->disconnect();
    mUpdater->setParent(nullptr);
    mUpdater->deleteLater();
}

bool OrvaneUpdateManager::isCheckPending(const QString &id) const
{
    const auto entry = mChecks.constFind(id);
    // False for an unknown id as well. The started flag is never set back, so a finished or
    // restarted check does not count as pending; only unregistering and registering again makes it
    // so.
    return entry != mChecks.constEnd() && !entry->started;
}

void OrvaneUpdateManager::registerId(const QString &id)
{
    const char *category = "OrvaneUpdateManager::registerId";
    Logger::LogInformation(category, QStringLiteral("Add checker for %1").arg(id));
    if (mChecks.contains(id)) {
        Logger::LogError(0, category, QStringLiteral("Id %1 already registered").arg(id));
        return;
    }
    // A fresh entry is not completed, so from here on it holds back the verdict for all ids until
    // its check reports or it is unregistered.
    mChecks.insert(id, CheckInfo());
}

void OrvaneUpdateManager::unregisterId(const QString &id)
{
    const char *category = "OrvaneUpdateManager::unregisterId";
    Logger::LogInformation(category, QStringLiteral("Remove checker for %1").arg(id));
    if (!mChecks.contains(id)) {
        Logger::LogError(0, category, QStringLiteral("Id %1 not registered").arg(id));
        return;
    }
    // Taken out of the map first, so that checksComplete below counts only the entries that stay.
    // With three ids and two reports in, removing the third makes it 2 of 2 and the verdict comes
    // at once.
    CheckInfo removed = mChecks.take(id);
    if (removed.checker)
        removed.checker->disconnect(this);
    // The checker first: it must stop before its configuration service may go.
    removed.checker.reset();
    removed.configService.reset();
    checksComplete();
}

bool OrvaneUpdateManager::checkForUpdate(const QString &id, const QSharedPointer<ConfigService> &configService)
{
    const char *category = "OrvaneUpdateManager::checkForUpdate";
    Logger::LogInformation(category, QStringLiteral("Start checking for update for %1").arg(id));
    const auto entry = mChecks.find(id);
    if (entry == mChecks.end()) {
        Logger::LogError(0, category, QStringLiteral("Id %1 not registered").arg(id));
        return false;
    }
    // The entry holds a share of the service because the checker gets only a bare pointer, and
    // latestMinimumVersion and the download use it later. The info of an earlier check stays until
    // the new report overwrites it, but completed goes back to false and holds the verdict until
    // then.
    entry->configService = configService;
    entry->completed = false;
    entry->started = true;
    if (entry->checker)
        entry->checker->disconnect(this);
    // This local reference keeps the checker alive through the call below, even when a report from
    // inside it unregisters the id or starts its check anew and so drops the entry's own
    // reference.
    const QSharedPointer<OrvaneUpdateChecker> checker(getOrvaneUpdateChecker(), releaseChecker);
    entry->checker = checker;
    connect(checker.data(), &OrvaneUpdateChecker::orvaneUpdateCheck, this, &OrvaneUpdateManager::onOrvaneUpdateCheckInfo);
    connect(checker.data(), &OrvaneUpdateChecker::uploadError, this, &OrvaneUpdateManager::onOrvaneUpdateCheckError);
    // The map is not touched past this point: a report may come inside the call.
    checker->checkOrvaneUpdate(configService.data());
    return true;
}

OrvaneUpdateChecker *OrvaneUpdateManager::getOrvaneUpdateChecker()
{
    return new OrvaneUpdateChecker(this);
}

void OrvaneUpdateManager::onOrvaneUpdateCheckInfo(OrvaneUpdateInfo aInfo)
{
    const char *category = "OrvaneUpdateManager::onOrvaneUpdateCheckInfo";
    Logger::LogInformation(category,
        QStringLiteral("Got update info: %1 available %2 latest %3")
            .arg(aInfo.valid ? QStringLiteral("OK") : QStringLiteral("ERROR"), QString::number(aInfo.isUpdate ? 1 : 0),
                aInfo.version));
    // The report does not carry its id, so the entry is found by the checker that sent it. The
    // test for a null sender matters: on a direct call it would otherwise match entries that have
    // no checker yet and mark them completed.
    const QObject *from = sender();
    for (auto entry = mChecks.begin(); entry != mChecks.end(); ++entry) {
        if (from && entry->checker.data() == from) {
            entry->info = aInfo;
            entry->completed = true;
            Logger::LogInformation(category, QStringLiteral("Store update info for %1").arg(entry.key()));
        }
    }
    checksComplete();
}

void OrvaneUpdateManager::onOrvaneUpdateCheckError(QString errorStr)
{
    // Logged only: the entry is not completed by this, as that happens in onOrvaneUpdateCheckInfo
    // alone.
    Logger::LogInformation("OrvaneUpdateManager::onOrvaneUpdateCheckError",
        QStringLiteral("Failed to get updateInfo: %1").arg(errorStr));
}

bool OrvaneUpdateManager::allUpdateChecksCompleted()
{
    int completed = 0;
    for (const CheckInfo &entry : qAsConst(mChecks))
        completed += entry.completed ? 1 : 0;
    // Also true for an empty map (0 of 0), so a caller for whom no entries is a special case must
    // test for that itself.
    const bool all = completed == mChecks.size();
    Logger::LogInformation("OrvaneUpdateManager::allUpdateChecksCompleted",
        QStringLiteral("%1 update checks active. %2 (%3/%4)")
            .arg(QString::number(mChecks.size()), all ? QStringLiteral("ALL complete") : QStringLiteral("Some still active"),
                QString::number(completed), QString::number(mChecks.size())));
    return all;
}

OrvaneUpdateManager::CheckInfo OrvaneUpdateManager::latestCheckInfo()
{
    CheckInfo latest;
    QString version;
    for (const CheckInfo &entry : qAsConst(mChecks)) {
        // Only a strictly newer version replaces the pick, so of two entries offering the same
        // version the first in id order stays, along with its configuration service. When nothing
        // is valid, the default entry goes back, and callers must look at info.valid before using
        // it.
        if (entry.info.valid && VersionChecker::isOlder(version, entry.info.version)) {
            latest = entry;
            version = entry.info.version;
        }
    }
    return latest;
}

QString OrvaneUpdateManager::getMinSupportedOS()
{
    const CheckInfo latest = latestCheckInfo();
    return latest.info.valid ? latest.info.latestMinOSVersion : QString();
}

QString OrvaneUpdateManager::latestMinimumVersion()
{
    QString minimum;
    for (const CheckInfo &entry : qAsConst(mChecks)) {
        // An entry whose check was never started has no service yet and adds an empty value. The
        // highest minimum wins: with 1.5 from one service and 2.0 from another, 2.0 is returned.
        const QString value = entry.configService ? entry.configService->getConfigValue(CSKey::minimum_orvane) : QString();
        if (VersionChecker::isOlder(minimum, value))
            minimum = value;
    }
    return minimum;
}

void OrvaneUpdateManager::checksComplete()
{
    const char *category = "OrvaneUpdateManager::checksComplete";
    Logger::LogInformation(category, QString());
    // The last check went (its handler showed an error page, or left): nobody waits for a verdict.
    if (mChecks.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("No update check left to give a verdict to"));
        return;
    }
    if (!allUpdateChecksCompleted())
        return;
    const CheckInfo latest = latestCheckInfo();
    if (!latest.info.valid) {
        Logger::LogInformation(category, QStringLiteral("Latest info is NOT ok. Check minimum version"));
        checkMinimumVersion();
    } else if (VersionChecker::isOlder(latest.info.currentVersion, latest.info.version)) {
        // The pass holds for exactly the version string that was stored. After 3.2 was passed, a
        // description offering 3.3 leads to orvaneUpdateRequired again.
        if (latest.info.version == mPassedVersion && !runningVersionBelowMinimum()) {
            Logger::LogInformation(category, QStringLiteral("Update %1 passed by the user").arg(mPassedVersion));
            emit orvaneCompatible();
            return;
        }
        Logger::LogInformation(category, QStringLiteral("Orvane Update Required"));
        emit orvaneUpdateRequired();
    } else if (latest.info.isLatest) {
        Logger::LogInformation(category, QStringLiteral("Orvane Compatible"));
        emit orvaneCompatible();
    } else {
        // The running version is not older than the offered one, but the newest version of the
        // description needs another system than the offered one does.
        Logger::LogInformation(category, QStringLiteral("Orvane Compatible, but later update is available"));
        emit orvaneUnsupportedOS();
    }
}

bool OrvaneUpdateManager::runningVersionBelowMinimum()
{
    // The running version is read from the first entry in id order, and that field is filled only
    // by a stored report, so this is meant to be asked after the checks are in.
    return !mChecks.isEmpty() && VersionChecker::isOlder(mChecks.first().info.currentVersion, latestMinimumVersion());
}

void OrvaneUpdateManager::goOnWithoutUpdate()
{
    // With no valid description this stores an empty version, which drops an earlier pass.
    mPassedVersion = latestCheckInfo().info.version;
    Logger::LogInformation("OrvaneUpdateManager::goOnWithoutUpdate", mPassedVersion);
}

void OrvaneUpdateManager::checkMinimumVersion()
{
    const char *category = "OrvaneUpdateManager::ensureOrvaneCompatible";
    if (mChecks.isEmpty()) {
        Logger::LogError(0, category, QStringLiteral("No Update checkers"));
        return;
    }
    // The fallback for a missing description and for a download that could not start. Past the
    // test for an empty map it emits either orvaneNotCompatible or orvaneCompatible, so a false
    // from startOrvaneDownload on those paths comes with a verdict signal.
    const QString minimum = latestMinimumVersion();
    const QString running = mChecks.first().info.currentVersion;
    Logger::LogInformation(category, QStringLiteral("Check against minimum %1").arg(minimum));
    if (VersionChecker::isOlder(running, minimum)) {
        Logger::LogInformation(category, QStringLiteral("Orvane NOT compatible with minimum version"));
        emit orvaneNotCompatible(minimum);
    } else {
        Logger::LogInformation(category, QStringLiteral("Orvane compatible with minimum version"));
        emit orvaneCompatible();
    }
}

bool OrvaneUpdateManager::startOrvaneDownload()
{
    const char *category = "OrvaneUpdateManager::startOrvaneDownload";
    if (!allUpdateChecksCompleted()) {
        Logger::LogInformation(category, QStringLiteral("Still waiting on update info"));
        return false;
    }
    const CheckInfo latest = latestCheckInfo();
    if (!latest.info.valid) {
        Logger::LogInformation(category, QStringLiteral("Failed to get update info"));
        checkMinimumVersion();
        return false;
    }
    if (!latest.info.isUpdate) {
        Logger::LogInformation(category, QStringLiteral("No update available"));
        checkMinimumVersion();
        return false;
    }
    // URL, hash and size must switch together: the patch's file held against the installer's hash
    // would be turned down as a mismatch, and its progress would be measured against the wrong
    // size.
    const bool patch = !latest.info.patchUrl.isEmpty();
    const QString url = patch ? latest.info.patchUrl : latest.info.url;
    const QString sha256 = patch ? latest.info.patchSha256 : latest.info.sha256;
    mDownloadSize = patch ? latest.info.patchFileSize : latest.info.fileSize;
    Logger::LogInformation(category, QStringLiteral("Start download: %1 (%2 bytes)").arg(url, QString::number(mDownloadSize)));
    // A false here means the job was refused before any request was made, for its URL or a missing
    // service. The updater emits no failure signal in that case, so the minimum version has to
    // give the answer.
    if (!mUpdater->downloadUpdate(latest.configService, url, sha256)) {
        Logger::LogInformation(category,
            QStringLiteral("Failed to start download of version %1. From: %2").arg(latest.info.version, url));
        checkMinimumVersion();
        return false;
    }
    emit orvaneUpdateDownloading();
    return true;
}

void OrvaneUpdateManager::onOrvaneUpdateDownloadProgress(qlonglong curBytes, qlonglong totalBytes)
{
    Q_UNUSED(totalBytes);
    // Against the announced size, which the description may leave out (0) or understate.
    double percent = mDownloadSize > 0 ? double(curBytes) * 100.0 / double(mDownloadSize) : 0.0;
    // Converting a double outside the range of int is undefined behaviour, hence the bounds. An
    // announced size of 1 byte with 30,000,000 received gives 3,000,000,000 percent, more than an
    // int holds. Values above 100 do get through: 300 bytes of an announced 200 are reported as
    // 150.
    percent = qBound(double(std::numeric_limits<int>::min()), percent, double(std::numeric_limits<int>::max()));
    emit orvaneUpdateDownloadProgress(int(percent));
}

void OrvaneUpdateManager::onOrvaneUpdateDownloaded()
{
    const char *category = "OrvaneUpdateManager::onOrvaneUpdateDownloaded";
    // Emitted before installUpdate, which opens a modal box and returns only once the user has
    // closed it; listeners would otherwise hear of the finished download that much later.
    emit orvaneUpdateDownloaded();
    if (mUpdater->installUpdate()) {
        Logger::LogInformation(category, QStringLiteral("Launching installer"));
        // No program has been started at this point: the signal means that the user was shown
        // where the file is.
        emit orvaneInstallerLaunched();
    } else {
        Logger::LogInformation(category, QStringLiteral("Failed to launch installer"));
        emit orvaneUpdateDownloadFailed(QString());
    }
}

void OrvaneUpdateManager::onOrvaneUpdateDownloadFailed(QString aError)
{
    Logger::LogInformation("OrvaneUpdateManager::onOrvaneUpdateDownloadFailed",
        QStringLiteral("Failed to download update: %1").arg(aError));
    // A failed download says nothing of whether this version may be used: the minimum does,
    // which the download's followers ask. The user's page gets the failure in words.
    emit orvaneUpdateDownloadFailed(mUpdater->failureDetail());
}
