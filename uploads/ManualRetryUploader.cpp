/*
 * Runs one retry across several RetryUploaders and sums up its result. retryUploadsNow() collects
 * the keys that the matching uploaders queue; each finishedRetry signal then strikes its key from
 * iPendingKeys, and the last one emits finished() with the error count. Outcomes that arrive
 * during collection wait in iEarlyOutcomes until the total is known.
 */
#include "ManualRetryUploader.h"

#include "Logger.h"
#include "RetryUploader.h"

ManualRetryUploader::ManualRetryUploader(unsigned long fileType, QObject *parent)
    : ManualRetryUploader(QList<unsigned long> { fileType }, parent)
{
}

ManualRetryUploader::ManualRetryUploader(const QList<unsigned long> &fileTypes, QObject *parent)
    : QObject(parent)
    , iFileTypes(fileTypes)
{
}

ManualRetryUploader::~ManualRetryUploader() = default;

void ManualRetryUploader::addExporter(const QSharedPointer<RetryUploader> &retryUploader)
{
    iExporters.append(retryUploader);
    if (retryUploader)
        connect(retryUploader.data(), &RetryUploader::finishedRetry, this, &ManualRetryUploader::onFinishedRetry);
}

bool ManualRetryUploader::retryUploadsNow(const QString &muid)
{
    const char category[] = "ManualRetryUploader::retryUploadsNow";
    // iCollecting catches a nested call made while no key has been collected yet.
    if (!iPendingKeys.isEmpty() || iCollecting) {
        Logger::LogError(0, category, QStringLiteral("Retry already in progress"));
        return false;
    }
    Logger::LogInformation(category, QStringLiteral("Retrying for %1 RetryUploader (%2)").arg(iExporters.size()).arg(muid));
    iEarlyOutcomes.clear();
    iCollecting = true;
    // A copy, so that an addExporter() during the loop does not disturb the iteration.
    const QList<QSharedPointer<RetryUploader>> exporters = iExporters;
    for (const QSharedPointer<RetryUploader> &exporter : exporters) {
        if (!exporter || (!muid.isEmpty() && muid != exporter->getMUID()))
            continue;
        for (const unsigned long fileType : qAsConst(iFileTypes))
            iPendingKeys.append(exporter->retryUploadsNow(unsigned(fileType)));
    }
    iCollecting = false;
    iErrorCount = 0;
    iTotalCount = iPendingKeys.size();
    if (iPendingKeys.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("No files to retry"));
        emit finished(0);
        return true;
    }
    Logger::LogInformation(category, QStringLiteral("Retrying files: %1").arg(iTotalCount));
    // Copied and cleared first, because counting the last outcome emits finished(), and a slot may
    // start the next retry from there.
    const auto early = iEarlyOutcomes;
    iEarlyOutcomes.clear();
    for (const auto &outcome : early)
        countOutcome(outcome.first, outcome.second);
    return true;
}

int ManualRetryUploader::getProgress() const
{
    if (iTotalCount <= 0)
        return 0;
    // Multiplied as qint64 so that large totals do not overflow; 3 files with 1 pending give 200 /
    // 3 = 66.
    return int((qint64(iTotalCount) - iPendingKeys.size()) * 100 / iTotalCount);
}

void ManualRetryUploader::onFinishedRetry(PendingUploadsStore::Key aKey, bool aSuccess)
{
    if (iCollecting) {
        iEarlyOutcomes.append(qMakePair(aKey, aSuccess));
        return;
    }
    countOutcome(aKey, aSuccess);
}

void ManualRetryUploader::countOutcome(PendingUploadsStore::Key key, bool success)
{
    // Drops outcomes of files outside this retry, and repeated outcomes of the same key.
    if (iPendingKeys.removeAll(key) == 0)
        return;
    emit progressCountChanged();
    if (!success)
        ++iErrorCount;
    if (iPendingKeys.isEmpty()) {
        Logger::LogInformation("ManualRetryUploader::onFinishedRetry", QStringLiteral("Finished uploads - %1 errors").arg(iErrorCount));
        emit finished(iErrorCount);
    }
}
