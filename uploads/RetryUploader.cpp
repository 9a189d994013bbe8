/*
 * Decides when the stored files of one watch are sent again. A timer tick runs onRetryUploads,
 * which reads attempts and times from the store and hands due keys to the QueuedUploader; its
 * uploadResult comes back to onQueuedUploadResult, which ends in finishedRetry. iRetryList holds
 * the keys to look at on a tick, while the counts stay in the store. Nothing is queued until the
 * watch data is configured, from the two description files or through setDevice.
 */
#include "RetryUploader.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "IProxyTimer.h"
#include "Logger.h"
#include "Preferences.h"
#include "RetryUtils.h"
#include "Time.h"
#include "UploadResultParser.h"
#include "Uploader.h"
#include "WatchData.h"
#include "FitnessFileInfo.h"

#include <limits>

// Fields are initialized in the header's order, so iWatchData must stay declared above
// iQueuedUploader, whose constructor takes it. Both are released by deleteLater, which leaves the
// deletion to the event loop.
RetryUploader::RetryUploader(const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<Uploader> &uploader,
    const QString &muid, const QVector<int> &gaps, const QSharedPointer<Util::IProxyTimer> &timer, QObject *parent)
    : QObject(parent)
    , iStore(store)
    , iWatchData(new WatchData(muid), &QObject::deleteLater)
    , iQueuedUploader(new QueuedUploader(uploader, iWatchData), &QObject::deleteLater)
    , iTimer(timer)
    , iGaps(gaps)
    , iMUID(muid)
{
    const char category[] = "RetryUploader::RetryUploader";
    // The static makes the registration run once per process. Qt needs these types registered to
    // carry them over a queued connection.
    static const int registered = qRegisterMetaType<PendingUploadsStore::Key>("PendingUploadsStore::Key")
        + qRegisterMetaType<UploadResultParser::NotKept>();
    Q_UNUSED(registered);
    Logger::LogInformation(category, iMUID);
    if (!iStore || !uploader || !iTimer)
        Logger::LogError(0, category, QStringLiteral("Shared pointer is NULL."));
    connect(iQueuedUploader.data(), &QueuedUploader::uploadResult, this, &RetryUploader::onQueuedUploadResult);
    // The first gap is also the tick interval, so the other gaps are only checked on its ticks.
    // Minutes become milliseconds in 64 bits and are then clamped to int: 5 gives 300000, while
    // 40000 would give 2400000000 and is held at 2147483647. With no gaps or a first gap of 0 the
    // timeout stays unconnected.
    if (iTimer && !iGaps.isEmpty() && iGaps.first() != 0) {
        connect(iTimer.data(), &Util::IProxyTimer::timeout, this, &RetryUploader::onRetryUploads);
        iTimer->setInterval(int(qBound<qint64>(
            std::numeric_limits<int>::min(), qint64(iGaps.first()) * 60000, std::numeric_limits<int>::max())));
    }
    connect(iWatchData.data(), &WatchData::configured, this, &RetryUploader::startRetryTimer);

    // The configured signal is connected before the configuration is asked for, so one emitted
    // during that call still reaches startRetryTimer. Without both description files the object
    // waits for setDevice.
    if (readWatchData()) {
        fillRetryList();
        const QSharedPointer<Preferences> preferences = iWatchData->getPreferences().toStrongRef();
        const QSharedPointer<ConfigService> service = iWatchData->getConfigService().toStrongRef();
        if (service && preferences)
            service->getConfiguration(preferences->getConfigUrl());
    }
}

RetryUploader::~RetryUploader() = default;

// A subclass can return its own parser, or null to have the retry finished at once.
// onQueuedUploadResult takes over the returned object and deletes it.
UploadResultParser *RetryUploader::createUploadResultsParser(const QueuedUploader::Result &result,
    const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchData> &watchData) const
{
    return new UploadResultParser(result.key, store, result.response, UploadResultParser::Options(), watchData);
}

bool RetryUploader::readWatchData()
{
    if (!iStore)
        return false;
    // Both files are read into locals first, so the watch data is seeded with both or left as it
    // was.
    FitnessDeviceInfo info;
    Preferences preferences(iMUID);
    if (!RetryUtils::loadFitnessDeviceInfo(iStore->getFilePath(iMUID, RetryUtils::devInfoFilename()), info)
        || !RetryUtils::loadPreferences(iStore->getFilePath(iMUID, RetryUtils::prefsDataFilename()), preferences))
        return false;
    iWatchData->seedFitnessDeviceInfo(info);
    iWatchData->seedPreferences(preferences);
    return true;
}

void RetryUploader::writeWatchData()
{
    const QSharedPointer<FitnessDeviceInfo> info = iWatchData->getFitnessDeviceInfo().toStrongRef();
    const QSharedPointer<Preferences> preferences = iWatchData->getPreferences().toStrongRef();
    if (!info || !preferences || !iStore) {
        Logger::LogError(0, "RetryUploader::writeWatchData", QStringLiteral("Shared pointer is NULL."));
        return;
    }
    if (!RetryUtils::saveFitnessDeviceInfo(iStore->getFilePath(iMUID, RetryUtils::devInfoFilename()), *info)
        || !RetryUtils::savePreferences(iStore->getFilePath(iMUID, RetryUtils::prefsDataFilename()), *preferences)) {
        Logger::LogError(0, "RetryUploader::writeWatchData", QStringLiteral("%1: Failed to save dev/pref info").arg(iMUID));
    }
}

void RetryUploader::fillRetryList()
{
    const char category[] = "RetryUploader::fillRetryList";
    Logger::LogInformation(category, QStringLiteral("%1: Create initial retries").arg(iMUID));
    if (iStore) {
        for (const Key key : iStore->getKeysOf(iMUID))
            offerKey(key, false);
    }
    Logger::LogInformation(category, QStringLiteral("%1: Initial retry count %2").arg(iMUID).arg(iRetryList.size()));
}

void RetryUploader::offerKey(Key key, bool quiet)
{
    const char category[] = "RetryUploader::addToRetryList";
    PendingUploadsStore::File file;
    if (!iStore || !iStore->getFile(key, file)) {
        Logger::LogError(0, category, QStringLiteral("%1: Failed to get file for key: %2").arg(iMUID).arg(key));
        return;
    }
    // Attempts index iGaps: with three gaps a file with 2 attempts is listed and one with 3 is
    // passed over.
    if (file.attempts >= iGaps.size()) {
        if (!quiet) {
            Logger::LogTrace(category, QStringLiteral("%1: Max attempts (%2) for key: %3").arg(iMUID).arg(file.attempts).arg(key));
        }
        return;
    }
    if (iRetryList.contains(key)) {
        if (!quiet)
            Logger::LogInformation(category, QStringLiteral("%1: Already retrying file for key: %2").arg(iMUID).arg(key));
        return;
    }
    Logger::LogInformation(category, QStringLiteral("%1: Will retry file for key: %2").arg(iMUID).arg(key));
    iRetryList.append(key);
}

void RetryUploader::removeFromRetryList(Key key)
{
    Logger::LogInformation("RetryUploader::removeFromRetryList", QStringLiteral("%1: Remove file for key: %2").arg(iMUID).arg(key));
    iRetryList.removeAll(key);
}

bool RetryUploader::startRetryTimer()
{
    if (!iTimer)
        return false;
    // An active timer counts as success and is not started again, so repeated calls leave its wait
    // alone.
    if (iTimer->isActive())
        return true;
    if (!iWatchData->isConfigured() || iTimer->interval() <= 0)
        return false;
    iTimer->start();
    Logger::LogInformation("RetryUploader::startRetries", QStringLiteral("%1: Started retries").arg(iMUID));
    return true;
}

bool RetryUploader::setDevice(const WatchData &device)
{
    const char category[] = "RetryUploader::setDevice";
    if (!device.isConfigured()) {
        Logger::LogInformation(category, QStringLiteral("%1: Not configured - won't set watch data ").arg(iMUID));
        return false;
    }
    Logger::LogInformation(category, QStringLiteral("%1: Device data config change ").arg(iMUID));
    // Must be read before the assignment below, which brings in configured data and would hide the
    // first-time case.
    const bool wasConfigured = iWatchData->isConfigured();
    *iWatchData = device;
    writeWatchData();
    if (!wasConfigured) {
        Logger::LogInformation(category, QStringLiteral("%1: Was unconfigured => re-scan and populate retries").arg(iMUID));
        // The store is reloaded before the list is filled, because fillRetryList takes its keys
        // from the store. Later calls skip both; onRetryUploads picks up new keys at each tick.
        if (iStore)
            iStore->reload(iMUID);
        fillRetryList();
    }
    iQueuedUploader->setDevice(device);
    startRetryTimer();
    return true;
}

void RetryUploader::onRetryUploads()
{
    const char category[] = "RetryUploader::onRetryUploads";
    Logger::LogInformation(category, iMUID);
    if (!iWatchData->isConfigured())
        return;
    // Files that failed since the list was filled are due after their gap too.
    if (iStore) {
        // Quiet, since a file past its last gap can stay in the store and would otherwise log a
        // line at each tick.
        for (const Key key : iStore->getKeysOf(iMUID)) {
            if (!iRetryList.contains(key))
                offerKey(key, true);
        }
    }
    const qint64 now = Util::Time::now().getSecs();
    QList<Key> done;
    // Walks a copy and gathers the removals in done, so a result that arrives while a key is being
    // added can change iRetryList without upsetting the loop.
    for (const Key key : QList<Key>(iRetryList)) {
        PendingUploadsStore::File file;
        if (!iStore || !iStore->getFile(key, file)) {
            Logger::LogError(0, category, QStringLiteral("%1: Failed to get file for key: %2").arg(iMUID).arg(key));
            done.append(key);
            continue;
        }
        // The count can have grown since the key was listed. The test also guards the iGaps lookup
        // below, which has no entry for such a count.
        if (file.attempts >= iGaps.size()) {
            Logger::LogTrace(category,
                QStringLiteral("%1: File for key %2 at max attempts: %3").arg(iMUID).arg(key).arg(file.attempts));
            done.append(key);
            continue;
        }
        // With gaps of 5 and 30 minutes, a file with 1 attempt and time 1000 is due at 1000 + 30 *
        // 60 = 2800 seconds. A negative count has no gap to look up and is due at its own time.
        // The 64-bit product keeps a large gap from overflowing int.
        const qint64 due = file.attempts < 0 ? file.timeSecs : file.timeSecs + qint64(iGaps.at(file.attempts)) * 60;
        if (now < due) {
            Logger::LogTrace(category,
                QStringLiteral("%1: File for key %2 Retry %3 not time to retry: %4")
                    .arg(iMUID)
                    .arg(key)
                    .arg(file.attempts)
                    .arg(QString::fromStdString(Util::Time(long(due)).toISO8601(false))));
            continue;
        }
        // A queued key stays in iRetryList, so the next tick can meet it again, and add would
        // queue it a second time.
        if (iQueuedUploader->isQueued(key)) {
            Logger::LogTrace(category, QStringLiteral("%1: Already queued file for key: %2").arg(iMUID).arg(key));
            continue;
        }
        Logger::LogInformation(category, QStringLiteral("%1: Queue retry for file for key: %2").arg(iMUID).arg(key));
        iQueuedUploader->add(key);
    }
    for (const Key key : qAsConst(done))
        removeFromRetryList(key);
}

QList<unsigned long> RetryUploader::retryUploadsNow(unsigned int fileType)
{
    const char category[] = "RetryUploader::retryUploadsNow";
    Logger::LogInformation(category, iMUID);
    if (!iWatchData->isConfigured()) {
        Logger::LogError(0, category, QStringLiteral("%1: Not configured").arg(iMUID));
        return {};
    }
    // Goes by file type alone: neither the gaps nor the attempts hold a file back, and iRetryList
    // is left as it is.
    const QList<Key> keys = iStore ? iStore->getKeysByType(iMUID, fileType) : QList<Key>();
    for (const Key key : keys) {
        if (iQueuedUploader->isQueued(key)) {
            Logger::LogTrace(category, QStringLiteral("%1: Already queued file for key: %2").arg(iMUID).arg(key));
        } else {
            Logger::LogInformation(category, QStringLiteral("%1: Queue retry for file for key: %2").arg(iMUID).arg(key));
            iQueuedUploader->add(key);
        }
    }
    return keys;
}

void RetryUploader::onQueuedUploadResult(QueuedUploader::Result aResult)
{
    const char category[] = "RetryUploader::onQueuedUploadResult";
    // A failed key is not taken off iRetryList; the next tick reads its attempts and time from the
    // store again and works out a new due time.
    if (aResult.errorType != 0) {
        Logger::LogInformation(category,
            QStringLiteral("%1: RETRY: Key %2 File %3 FAILED %4 => %5")
                .arg(iMUID, QString::number(aResult.key), aResult.fileId, QString::number(aResult.errorType), aResult.response));
    } else {
        Logger::LogInformation(category,
            QStringLiteral("%1: FILE: Key %2 File %3 RETRIED => %4")
                .arg(iMUID, QString::number(aResult.key), aResult.fileId, aResult.response));
        removeFromRetryList(aResult.key);
        if (FitnessFileInfo::isWorkoutFile(aResult.fileId)) {
            Logger::LogInformation(category, QStringLiteral("%1: Parse workout result: %2").arg(iMUID, aResult.response));
            UploadResultParser *parser = createUploadResultsParser(aResult, iStore, iWatchData);
            // With a parser, finishedRetry waits for resultParsed and the return below prevents a
            // second one; without a parser, control falls through to the emit at the end.
            if (parser) {
                // Goes with this object should it end first.
                parser->setParent(this);
                const Key key = aResult.key;
                // The key is captured by value because aResult ends with this call. With this
                // object as context, Qt drops the connection when it is destroyed.
                connect(parser, &UploadResultParser::resultParsed, this, [this, parser, key](bool allWorked) {
                    const UploadResultParser::NotKept notKept = parser->notKept();
                    Logger::LogInformation("RetryUploader::onQueuedUploadResult",
                        notKept.path.isEmpty()
                            ? QStringLiteral("%1: Key %2 exported, all worked: %3").arg(iMUID).arg(key).arg(allWorked ? "YES" : "NO")
                            : QStringLiteral("%1: Key %2 sent, not kept: %3").arg(iMUID).arg(key).arg(notKept.path));
                    // The lambda runs inside the parser's own signal, so the deletion is left to
                    // the event loop.
                    parser->deleteLater();
                    if (!notKept.path.isEmpty())
                        emit copyNotKept(key, notKept);
                    // Reports success even when allWorked is false, since the upload itself went
                    // through.
                    emit finishedRetry(key, true);
                });
                return;
            }
        }
    }
    emit finishedRetry(aResult.key, aResult.errorType == 0);
}
