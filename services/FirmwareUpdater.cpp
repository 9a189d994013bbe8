/*
 * Drives a firmware update as a chain of asynchronous steps that share a few lists: file URLs wait
 * in mQueue, running requests stand in mDownloads, failed ones waiting for another attempt in
 * mRetries, received files in mFiles and unconfirmed writes in mWrites. Replies, retry timers and
 * session signals each change one of these and then ask checkStartWriteDownloads or checkFinished
 * whether the next phase may begin. Writing starts once nothing is left to download and mSettings
 * is set, and success is reported once mWrites is empty. A final failure goes through
 * forceFinished, which empties the lists so that the same checkFinished can end the update.
 */
#include "FirmwareUpdater.h"

#include "ConfigService.h"
#include "DownloadProgressMonitor.h"
#include "ErrorSignaller.h"
#include "FileWriteProgressMonitor.h"
#include "FitnessFileInfo.h"
#include "INetworkAccessManager.h"
#include "INetworkReply.h"
#include "ISettings.h"
#include "ISettingsFactory.h"
#include "Logger.h"
#include "MaintenanceResult.h"
#include "NamedProgressGroup.h"
#include "NetworkProxyFactoryOrvane.h"
#include "PendingFileIds_p.h"
#include "ProgressGroup.h"
#include "QNetworkAccessManagerWrapper.h"
#include "RequestFailure.h"
#include "Time.h"

#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <algorithm>

// Counts the retries after the first attempt, so a file is requested at most six times: the
// attempts run with retriesLeft 5, 4, 3, 2, 1 and 0, and a failure at 0 is final.
const int FirmwareUpdater::sRetryCount = 5;

namespace {

const QString kBleFile = QStringLiteral("0x00000012");
const QString kBleResetFile = QStringLiteral("0x00000112");

// Error-report kinds of an update.
constexpr int kDownloadFailed = 12;
constexpr int kWriteFailed = 37;

// The gap is counted from the failure of an attempt, so five retries add about five seconds of
// waiting to a file at most.
constexpr int kRetryGapMs = 1000;

// The id of the watch file that a firmware URL fills, its last ten characters; empty when those
// are no file id or the URL is not fetched over the web.
QString fileIdOf(const QString& url)
{
    // Both ends are anchored, so the ten characters must be 0x and eight hex digits exactly. A URL
    // ending in /0x00000012 gives 0x00000012, while one with a query after the id gives nothing
    // and startUpdate skips it.
    static const QRegularExpression fileId(QStringLiteral("\\A0[xX][0-9a-fA-F]{8}\\z"));
    const QString scheme = QUrl(url).scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return QString();
    const QString id = url.right(10);
    return fileId.match(id).hasMatch() ? id : QString();
}

} // namespace

FirmwareUpdater::FirmwareUpdater(const QSharedPointer<IFilteredSessionManager>& sessionManager, QObject* parent)
    : QObject(parent)
    , mSessionManager(sessionManager)
    , mProgress(new NamedProgressGroup(500), &QObject::deleteLater)
{
    // No fixed proxy: each query reads the user's proxy settings again.
    auto* manager = new QNetworkAccessManager;
    // The access manager takes ownership of the factory, so it is not deleted here.
    manager->setProxyFactory(new NetworkProxyFactoryOrvane());
    mNetworkAccess = new QNetworkAccessManagerWrapper(manager, this);
}

// Must stay in this source file: the header only declares ISettings, and destroying the unique_ptr
// that holds it needs the complete type.
FirmwareUpdater::~FirmwareUpdater()
{
    abortDownloads();
    mSettings.reset();
    mNetworkAccess->disconnect();
    // Detached from its parent first, because the QObject destructor would otherwise delete it at
    // once as a child; this way deletion waits for the event loop.
    mNetworkAccess->setParent(nullptr);
    mNetworkAccess->deleteLater();
}

QSharedPointer<IProgressMonitor> FirmwareUpdater::progressMonitor() const
{
    return mProgress;
}

bool FirmwareUpdater::awaitingFirstBytes() const
{
    // Files still in mQueue are not counted: while they wait, the file ahead of them stands in
    // mDownloads or mRetries and decides the answer.
    return !mRetries.isEmpty()
        || std::any_of(mDownloads.cbegin(), mDownloads.cend(), [](const DownloadInfo& d) { return !d.bytesArrived; });
}

void FirmwareUpdater::startUpdate(bool onReset, const QSharedPointer<ConfigService>& service,
    const FirmwareUpdateInfo& info, const FitnessDeviceInfo& device, const ISettings* settings)
{
    const char category[] = "FirmwareUpdater::startUpdate";
    mConfigService = service;
    if (mUpdating) {
        Logger::LogInformation(category, QStringLiteral("Update already in progress"));
        return;
    }
    mUpdating = true;
    // Holds back checkStartWriteDownloads and checkFinished while the lists are being filled.
    // Without it, settings that arrive inside the read request below would meet empty lists and
    // pass for a finished download phase.
    mStarting = true;
    mDownloads.clear();
    mFiles.clear();
    mWrites.clear();
    mRetries.clear();
    mQueue.clear();
    mFileArrived = false;
    mBusyUntilSecs = 0;
    // Connected before anything is asked of the session. Each way out of the update disconnects
    // again, so a later update does not receive every signal twice.
    connectSessionManager();

    mFetch.reset(new ProgressGroup(5), &QObject::deleteLater);
    mWrite.reset(new ProgressGroup(95), &QObject::deleteLater);
    mProgress->addMonitor(QStringLiteral("Fetch"), mFetch);
    mProgress->addMonitor(QStringLiteral("Write"), mWrite);
    mProgress->resetLastReadValue();

    mInfo = info;
    mDeviceInfo = device;
    mOnReset = onReset;

    mSettings.reset();
    // Of the three cases only the middle one leaves mSettings null. Writing then waits until
    // onReadFile loads the settings or onSessionError reports that they could not be read.
    if (settings) {
        mSettings.reset(settings->clone());
    } else if (!mDeviceInfo.hasRestInterface()) {
        connect(mSessionManager.data(), &IFilteredSessionManager::sessionFileReady, this, &FirmwareUpdater::onReadFile);
        mSessionManager->onReadFile(FitnessFileInfo::getSettingsName());
    } else {
        // A REST watch keeps its settings apart from the settings file, which goes as downloaded.
        mSettings.reset(ISettingsFactory::create(mDeviceInfo));
    }

    // The BLE file travels as one more URL, so it takes the same checks, retries and queue as the
    // others; checkStartWriteDownloads later recognises it by its id.
    if (mOnReset || mInfo.bleUpdateRequired) {
        Logger::LogInformation(category, QStringLiteral("Will update BLE from: %1").arg(mInfo.bleUrl));
        mInfo.urls.append(mInfo.bleUrl);
    }
    if (!mInfo.valid) {
        Logger::LogInformation(category, QStringLiteral("No firmware available to download"));
        mStarting = false;
        checkFinished(MaintenanceResult::OTHER_ERROR);
        return;
    }

    Logger::LogInformation(category, QStringLiteral("%1 files to download").arg(mInfo.urls.size()));
    for (const QString& url : qAsConst(mInfo.urls)) {
        const QString fileId = fileIdOf(url);
        if (fileId.isEmpty()) {
            Logger::LogInformation(category, QStringLiteral("Skip file %1").arg(url.right(10)));
            continue;
        }
        mQueue.append(DownloadInfo { fileId, sRetryCount, url });
    }
    // No file has arrived yet, so this sends one request and leaves the rest queued. If a request
    // cannot be sent, nothing enters mDownloads and the loop goes on to the next file.
    downloadNext();
    mStarting = false;
    // Either no URL gave a file id or no request could be sent. The queue is drained by then, so
    // checkFinished passes its guard and reports the error.
    if (mDownloads.isEmpty()) {
        checkFinished(MaintenanceResult::OTHER_ERROR);
        return;
    }
    checkStartWriteDownloads();
}

void FirmwareUpdater::downloadFile(const QString& fileId, const QString& url, int retries)
{
    const char category[] = "FirmwareUpdater::createRequest";
    Logger::LogInformation(category, QStringLiteral("Download %1 (%2)").arg(fileId, url));
    if (!mConfigService) {
        Logger::LogError(0, category, QStringLiteral("No ConfigService"));
        return;
    }
    // No account tokens: the firmware files are public.
    const QNetworkRequest request = mConfigService->getRequest(url, QString(), QString(), false);
    const QPointer<INetworkReply> reply = mNetworkAccess->get(request);
    if (!reply) {
        Logger::LogError(0, category, QStringLiteral("No reply for %1").arg(fileId));
        return;
    }
    mFetch->addMonitor(new DownloadProgressMonitor(reply.data(), 500, nullptr));
    // The reply pointer is the key by which onDownloadReply finds the file again, so the entry
    // must exist before the finished signal is connected.
    mDownloads.insert(reply.data(), DownloadInfo { fileId, retries, url });
    // The captured pointer serves as a lookup key and is not dereferenced, so a signal for an
    // entry already removed does nothing. Progress with 0 bytes received does not count as an
    // arrival.
    connect(reply.data(), &INetworkReply::progress, this, [this, sent = reply.data()](qint64 received, qint64) {
        const auto found = mDownloads.find(sent);
        if (received > 0 && found != mDownloads.end())
            found->bytesArrived = true;
    });
    connect(reply.data(), &INetworkReply::finished, this, &FirmwareUpdater::onDownloadReply);
}

void FirmwareUpdater::downloadNext()
{
    // With files A, B and C, A is sent alone. While A runs or waits for a retry the condition is
    // false; once A has arrived mFileArrived stays true, and B and C go out in one pass.
    while (!mQueue.isEmpty() && (mFileArrived || (mDownloads.isEmpty() && mRetries.isEmpty()))) {
        const DownloadInfo next = mQueue.takeFirst();
        downloadFile(next.fileId, next.url, next.retriesLeft);
    }
}

void FirmwareUpdater::onDownloadReply()
{
    const char category[] = "FirmwareUpdater::onDownloadReply";
    auto* reply = qobject_cast<INetworkReply*>(sender());
    if (!reply)
        return;
    const QNetworkReply::NetworkError error = reply->error();
    const QString errorReport = reply->errorReport();
    const QByteArray body = reply->readAll();

    const auto found = mDownloads.find(reply);
    if (found == mDownloads.end()) {
        Logger::LogError(0, category, QStringLiteral("Unknown reply received"));
        emit downloadError(QStringLiteral("Unknown reply received"));
        forceFinished(MaintenanceResult::OTHER_ERROR);
        return;
    }
    // Copied because the erase below destroys the entry. It is erased before the outcome is
    // handled, so that abortDownloads does not touch this reply again and the guards on mDownloads
    // no longer count it.
    const DownloadInfo download = found.value();
    mDownloads.erase(found);
    // Deferred deletion, since this slot runs inside a signal of the reply, and the failure branch
    // below still reads from it.
    reply->deleteLater();

    if (error != QNetworkReply::NoError) {
        Logger::LogInformation(category, errorReport);
        const RequestFailure failure = RequestFailure::ofReply(reply, download.url);
        // Only a download that got no answer is asked for again: a service that answered,
        // busy or not, would answer the same.
        const bool answered = failure.isBusy() || failure.isAnswer();
        downloadFailed(download, errorReport, failure, !answered);
        return;
    }
    if (body.isEmpty()) {
        // An empty firmware file is never written: the attempt failed.
        const QString empty = QStringLiteral("Empty firmware file %1").arg(download.fileId);
        Logger::LogError(0, category, empty);
        // Passed as repeatable, unlike an error the service answered with: an empty body uses up
        // one retry and ends the update only when none are left.
        downloadFailed(download, empty, RequestFailure::unreadableAnswer(), true);
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Got firmware file %1 (%2 bytes)").arg(download.fileId).arg(body.size()));
    mFiles.append(FileInfo { download.fileId, body });
    mFileArrived = true;
    // The remaining files must be requested before the check for writing, otherwise the check
    // would find them still in the queue. For the last file this call does nothing and the check
    // can pass.
    downloadNext();
    checkStartWriteDownloads();
}

void FirmwareUpdater::downloadFailed(
    const DownloadInfo &download, const QString &errorText, const RequestFailure &failure, bool again)
{
    // The time the page names is the time kept.
    if (failure.busyUntilSecs() > 0)
        mBusyUntilSecs = failure.busyUntilSecs();
    // A final failure reports first and calls forceFinished last, so listeners get the reason
    // before the result. One lost file ends the whole update, including downloads that are still
    // running.
    if (download.retriesLeft < 1 || !again) {
        report(kDownloadFailed, errorText, failure);
        emit downloadError(QStringLiteral("Firmware file %1. Failed %2").arg(download.fileId, errorText));
        forceFinished(MaintenanceResult::NETWORK_ERROR);
        return;
    }
    Logger::LogInformation("FirmwareUpdater::onDownloadReply",
        QStringLiteral("Retrying (%1) %2").arg(download.retriesLeft).arg(download.fileId));
    DownloadInfo retry = download;
    --retry.retriesLeft;
    mRetries.append(retry);
    // The timer names no file. All gaps are equal, so timers fire in the order the entries were
    // appended and each takes the first one.
    QTimer::singleShot(kRetryGapMs, this, &FirmwareUpdater::onRetryDownload);
}

// An empty list is a normal case here: abortDownloads clears mRetries but does not stop the timers
// already started.
void FirmwareUpdater::onRetryDownload()
{
    if (mRetries.isEmpty())
        return;
    const DownloadInfo retry = mRetries.first();
    // The new request is entered in mDownloads before the entry leaves mRetries, so a check made
    // during the request still sees the file as pending.
    downloadFile(retry.fileId, retry.url, retry.retriesLeft);
    mRetries.removeFirst();
}

// Takes only the first settings file of a running update. Once mSettings is set, later reads in
// the same session are ignored, so they cannot replace settings that are already being merged.
void FirmwareUpdater::onReadFile(QString aFileID, QByteArray aBytes)
{
    if (!mUpdating || mSettings || aFileID.toLower() != FitnessFileInfo::getSettingsName())
        return;
    Logger::LogInformation("FirmwareUpdater::onReadFile", QStringLiteral("Got settings file (%1 bytes)").arg(aBytes.size()));
    mSettings.reset(ISettingsFactory::create(mDeviceInfo));
    mSettings->load(aBytes);
    checkStartWriteDownloads();
}

void FirmwareUpdater::checkStartWriteDownloads()
{
    const char category[] = "FirmwareUpdater::checkStartWriteDownloads";
    // A file waiting for its retry holds the writing back as a running download does, so that
    // the order holds and no file is left out.
    if (mStarting || !mDownloads.isEmpty() || !mRetries.isEmpty() || !mQueue.isEmpty() || !mSettings)
        return;
    mFetch->ensureComplete();

    // The files move to a local list and mFiles is emptied before any write, because checkFinished
    // treats a filled mFiles as unfinished work, and a nested call of this method must not write
    // them again.
    QVector<FileInfo> files = mFiles;
    mFiles.clear();
    // The BLE file moves first and the settings file second, so both end up in place: settings,
    // BLE, A becomes BLE, settings, A and then BLE, A, settings. Each loop stops after its move,
    // as the indexes have shifted.
    for (int i = 0; i < files.size(); ++i) {
        if (files.at(i).fileId == kBleFile) {
            Logger::LogTrace(category, QStringLiteral("Moved BLE %1 to start").arg(i));
            files.prepend(files.takeAt(i));
            break;
        }
    }
    const QString settingsName = FitnessFileInfo::getSettingsName();
    for (int i = 0; i < files.size(); ++i) {
        if (files.at(i).fileId == settingsName) {
            Logger::LogTrace(category, QStringLiteral("Moved Settings %1 to end (%2)").arg(i).arg(files.size()));
            files.append(files.takeAt(i));
            break;
        }
    }

    for (FileInfo& file : files) {
        Logger::LogInformation(category, QStringLiteral("Write firmware: %1 (%2 bytes)").arg(file.fileId).arg(file.bytes.size()));
        const QString lower = file.fileId.toLower();
        if (lower == settingsName) {
            // The merge needs mSettings, which the guard at the top of this method has ensured.
            file.bytes = getMergedSettings(mInfo.latestVersion, file.bytes);
        } else if (mOnReset && lower == kBleFile) {
            Logger::LogInformation(category, QStringLiteral("Clear BT memory"));
            // Renamed after the sorting, which looks for the plain id, and before mWrites is
            // filled, so that the confirmation is matched against the id actually written.
            file.fileId = kBleResetFile;
        }
    }
    // Every write is listed before the first is asked for, so that a confirmation that comes
    // inside a request finds its entry and the result waits for the rest.
    for (const FileInfo& file : qAsConst(files)) {
        mWrites.append(file.fileId);
        mWrite->addMonitor(new FileWriteProgressMonitor(mSessionManager.toWeakRef(), file.fileId,
            unsigned(file.bytes.size()), nullptr));
    }
    for (const FileInfo& file : qAsConst(files)) {
        mSessionManager->onWriteFile(file.fileId, file.bytes);
        // A write error or a cancel may arrive inside the write request and end the update; the
        // files left over must then not be sent.
        if (!mUpdating)
            return;
    }
}

QByteArray FirmwareUpdater::getMergedSettings(const QString& version, const QByteArray& bytes)
{
    const char category[] = "FirmwareUpdater::getMergedSettings";
    Logger::LogInformation(category, QStringLiteral("Merge %1 (%2 bytes) with %3 version")
                                         .arg(version)
                                         .arg(bytes.size())
                                         .arg(QString::fromStdString(mDeviceInfo.getSwVersion())));
    // The new version is set on a copy, so mDeviceInfo keeps describing the firmware now on the
    // watch. Both are tested, because a REST interface on either side of the update means the
    // downloaded bytes are used unchanged.
    FitnessDeviceInfo newDevice = mDeviceInfo;
    newDevice.setSwVersion(version.toStdString());
    if (mDeviceInfo.hasRestInterface() || newDevice.hasRestInterface()) {
        Logger::LogInformation(category, QStringLiteral("REST interface => no change to contents"));
        return bytes;
    }
    mSettings->mergeFirmware(newDevice, bytes);
    return mSettings->serialize();
}

// Ids that are not pending are ignored, as the session may write files for others. With two files
// pending, the first confirmation leaves one entry and checkFinished returns; the second empties
// the list and ends the update with OK.
void FirmwareUpdater::onWroteFile(QString aFileID)
{
    if (!mUpdating)
        return;
    const int index = PendingFileIds::indexOf(mWrites, aFileID);
    if (index < 0)
        return;
    Logger::LogInformation("FirmwareUpdater::onWroteFile", QStringLiteral("Wrote firmware file: %1").arg(mWrites.at(index)));
    mWrites.removeAt(index);
    checkFinished(MaintenanceResult::OK);
}

void FirmwareUpdater::onSessionError(SessionError aError)
{
    const char category[] = "FirmwareUpdater::onSessionError";
    if (!mUpdating)
        return;
    // One failed write ends the whole update; the writes still pending are forgotten and their
    // later confirmations are ignored.
    if (aError.mType == 5) {
        const int index = PendingFileIds::indexOf(mWrites, aError.mFile);
        if (index < 0)
            return;
        Logger::LogInformation(category, QStringLiteral("Write error for file: %1 (%2)").arg(mWrites.at(index), aError.mInfo));
        mWrites.removeAt(index);
        report(kWriteFailed, QString(), RequestFailure());
        forceFinished(MaintenanceResult::WATCH_ERROR);
        return;
    }
    if (aError.mType == 4 && !mSettings && aError.mFile.toLower() == FitnessFileInfo::getSettingsName()) {
        Logger::LogInformation(category, QStringLiteral("Failed to read settings (%1)").arg(aError.mInfo));
        // Unreadable settings do not stop the update: a new settings object with nothing loaded
        // takes their place, which releases the files waiting in checkStartWriteDownloads.
        mSettings.reset(ISettingsFactory::create(mDeviceInfo));
        checkStartWriteDownloads();
    }
}

void FirmwareUpdater::checkFinished(int result)
{
    if (mStarting || !mDownloads.isEmpty() || !mRetries.isEmpty() || !mQueue.isEmpty() || !mFiles.isEmpty()
        || !mWrites.isEmpty())
        return;
    Logger::LogInformation("FirmwareUpdater::checkFinished",
        QStringLiteral("Finished update %1").arg(MaintenanceResult::name(result)));
    // The state is cleared and the session disconnected before the signal goes out, so a slot may
    // call startUpdate at once without being refused or losing its new connections. Progress is
    // filled up on success alone.
    mUpdating = false;
    if (result == MaintenanceResult::OK)
        mProgress->ensureComplete();
    disconnectSessionManager();
    emit firmwareUpdated(result);
}

// Empties everything that checkFinished waits for, mStarting included, so that the call at the end
// is certain to report the result.
void FirmwareUpdater::forceFinished(int result)
{
    Logger::LogInformation("FirmwareUpdater::forceFinished",
        QStringLiteral("%1 => give up").arg(MaintenanceResult::name(result)));
    abortDownloads();
    mStarting = false;
    mFiles.clear();
    mWrites.clear();
    checkFinished(result);
}

void FirmwareUpdater::abortDownloads()
{
    const QList<INetworkReply*> replies = mDownloads.keys();
    for (INetworkReply* reply : replies) {
        // Disconnected before the abort, because aborting a reply makes it emit finished, and
        // onDownloadReply would then run in the middle of this loop.
        reply->disconnect();
        reply->abort();
        reply->deleteLater();
    }
    mDownloads.clear();
    mRetries.clear();
    mQueue.clear();
    // Dropping the service ends this object's share in it; startUpdate must supply one again
    // before the next download.
    mConfigService.reset();
}

// Does not go through checkFinished, so no result is emitted. mFiles and mWrites may keep old
// entries, which startUpdate clears and the slots ignore while mUpdating is false.
void FirmwareUpdater::cancelUpdate()
{
    if (!mUpdating)
        return;
    Logger::LogInformation("FirmwareUpdater::cancelUpdate", QString());
    abortDownloads();
    mStarting = false;
    mUpdating = false;
    disconnectSessionManager();
}

void FirmwareUpdater::connectSessionManager()
{
    connect(mSessionManager.data(), &IFilteredSessionManager::sessionWroteFile, this, &FirmwareUpdater::onWroteFile);
    connect(mSessionManager.data(), &IFilteredSessionManager::sessionError, this, &FirmwareUpdater::onSessionError);
}

void FirmwareUpdater::disconnectSessionManager()
{
    // The null signal and slot match every connection from the session to this object, so the
    // settings read connected in startUpdate is removed as well.
    disconnect(mSessionManager.data(), nullptr, this, nullptr);
}

void FirmwareUpdater::report(int type, const QString &details, const RequestFailure &shown) const
{
    emit ErrorSignaller::instance().errorReport(
        QString::fromStdWString(mDeviceInfo.getMUID()), type, details, shown);
}
