/*
 * Gives UploadState's run the watch's workout files and follows each successful upload with an
 * export on this computer. processUploadResult hands the service's response to a parser, and the
 * file counts as complete only when that parser reports to onWorkoutExported. iParsers remembers
 * the run and file a parser belongs to, since it can report after its run has ended.
 */
#include "UploadWorkoutsState.h"

#include "FitnessFileInfo.h"
#include "Logger.h"
#include "StateHelpers.h"
#include "SystemConfig.h"
#include "UploadResultParser.h"
#include "WatchStatistics.h"

#include <QRegularExpression>

UploadWorkoutsState::UploadWorkoutsState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<QueuedUploader> &queuedUploader,
    const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics, QState *parent)
    : UploadState(watchData, session, queuedUploader, store, statistics, parent)
{ }

UploadWorkoutsState::~UploadWorkoutsState() = default;

QStringList UploadWorkoutsState::getFileList(QStringList aFileIds) const
{
    return aFileIds.filter(QRegularExpression(QLatin1Char('^') + FitnessFileInfo::workoutFileType()));
}

bool UploadWorkoutsState::shouldDeleteFile(QString) const
{
    return true;
}

void UploadWorkoutsState::processUploadResult(const QueuedUploader::Result &result)
{
    if (!FitnessFileInfo::isWorkoutFile(result.fileId))
        Logger::LogError(0, "UploadWorkoutsState::processResult", QStringLiteral("Expecting workout file"));

    // Only the run's last result may open links or the folder, so one sync opens them once.
    UploadResultParser::Options options;
    // The base has already counted this result: with 3 files, the third result makes 3 == 3 and
    // the user's settings apply; earlier ones keep the default options.
    if (iResultCount == iFileCount) {
        options.autoOpenExportUrls = SystemConfig::GetAutoOpenExportUrls();
        options.autoOpenFileExportFolder = SystemConfig::GetAutoOpenFileExportFolder();
    }
    auto *parser = new UploadResultParser(result.key, iStore, result.response, options, iWatchData);
    // The run number is stored now, because currentRun() may have moved on by the time the parser
    // reports.
    iParsers.insert(parser, Parsing { currentRun(), result.fileId });
    connect(parser, &UploadResultParser::resultParsed, this, &UploadWorkoutsState::onWorkoutExported);
}

void UploadWorkoutsState::onWorkoutExported(bool aAllWorked)
{
    QObject *parser = sender();
    const char category[] = "UploadWorkoutsState::onWorkoutExported";
    if (parser)
        parser->deleteLater();
    // Sent all the same: the page says what this computer could not keep, not that it was not sent.
    const auto *exporter = qobject_cast<const UploadResultParser *>(parser);
    StateHelpers::NotWritten notKept;
    if (exporter && !exporter->notKept().path.isEmpty()) {
        const UploadResultParser::NotKept &file = exporter->notKept();
        notKept = StateHelpers::whyNotKeptOf(file);
        Logger::LogError(0, category, StateHelpers::notKeptLogged(notKept, 1, file.path));
    } else {
        Logger::LogInformation(category, QStringLiteral("All worked: %1").arg(aAllWorked ? "YES" : "NO"));
    }
    const auto found = iParsers.find(parser);
    if (found == iParsers.end())
        return;
    const bool ofThisRun = found.value().run == currentRun();
    const QString fileId = found.value().fileId;
    iParsers.erase(found);
    // The entry is gone, but the file is not counted: doing so would lower iRemaining for a file
    // of the present run.
    if (!ofThisRun) {
        Logger::LogTrace(category, QStringLiteral("Export of an earlier run"));
        return;
    }
    // Noted before the file is completed, because completing the last file sends the lists out.
    if (notKept.cause != StateHelpers::NotWritten::None)
        noteSentNotKept(fileId, notKept);
    onFileCompleted(aAllWorked);
}

void UploadWorkoutsState::onExit(QEvent *event)
{
    if (iStatistics) {
        // An export that has not reported by now is in neither count.
        iStatistics->increment(WatchStatistics::WorkoutsUploaded, iUploaded);
        iStatistics->increment(WatchStatistics::WorkoutsFailed, iFailed);
    }
    UploadState::onExit(event);
}
