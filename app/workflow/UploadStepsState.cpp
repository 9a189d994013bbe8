/*
 * Gives UploadState's run the watch's step files: it selects them by id, lets them all leave the
 * watch, and counts a successful upload as complete at once.
 */
#include "UploadStepsState.h"

#include "FitnessFileInfo.h"
#include "Logger.h"
#include "WatchStatistics.h"

#include <QRegularExpression>

UploadStepsState::UploadStepsState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<QueuedUploader> &queuedUploader,
    const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics, QState *parent)
    : UploadState(watchData, session, queuedUploader, store, statistics, parent)
{ }

UploadStepsState::~UploadStepsState() = default;

QStringList UploadStepsState::getFileList(QStringList aFileIds) const
{
    // The type must stand at the start of the id; one that appears further in does not match.
    return aFileIds.filter(QRegularExpression(QLatin1Char('^') + FitnessFileInfo::stepFileType()));
}

bool UploadStepsState::shouldDeleteFile(QString) const
{
    return true;
}

void UploadStepsState::processUploadResult(const QueuedUploader::Result &result)
{
    if (!FitnessFileInfo::isStepFile(result.fileId))
        Logger::LogError(0, "UploadStepsState::processResult", QStringLiteral("Expecting steps file"));
    // Called even after the logged mismatch, or the run would wait for this file.
    onFileCompleted(true);
}

void UploadStepsState::onExit(QEvent *event)
{
    // The base clears these counts only on the next entry, so they still hold the run's totals.
    if (iStatistics) {
        iStatistics->increment(WatchStatistics::StepsUploaded, iUploaded);
        iStatistics->increment(WatchStatistics::StepsFailed, iFailed);
    }
    UploadState::onExit(event);
}
