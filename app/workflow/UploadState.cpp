/*
 * Takes one batch of watch files through read, store, delete and upload, and reports how the batch
 * ended. onEntry picks the files and requests the reads; the session's answers reach
 * onFileReadFromWatch, which passes the bytes to storeFile, or to keepFile when registration was
 * declined. Upload results come back by store key to onUploadResult, and the subclass answers a
 * success with onFileCompleted. iRunFiles holds the files' stages and iRunKeys the keys still
 * waiting for a result, so a repeated or foreign answer counts for nothing. The run ends when
 * iRemaining reaches zero.
 */
#include "UploadState.h"

#include "ExportHelper.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "Preferences.h"
#include "RawCopy.h"
#include "StateHelpers.h"
#include "Time.h"
#include "WatchData.h"
#include "WatchStatistics.h"

#include <QSet>

namespace {

const char kEntry[] = "UploadState::onEntry";
const char kFileRead[] = "UploadState::onFileReadFromWatch";
const char kResult[] = "UploadState::onUploadResult";
const char kCompleted[] = "UploadState::onFilesCompleted";
const char kSessionError[] = "UploadState::onSessionError";
const char kFatal[] = "UploadState::onFatalSessionError";

const int kNoUploadsDelayMs = 500;

} // namespace

UploadState::UploadState(const QSharedPointer<WatchData> &watchData,
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<QueuedUploader> &queuedUploader,
    const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics, QState *parent)
    : HandlerState(1, parent)
    , iWatchData(watchData)
    , iSessionManager(session)
    , iQueuedUploader(queuedUploader)
    , iStore(store)
    , iStatistics(statistics)
{
    // filesNotKept and sentNotKept carry this type, and Qt can pass it through a queued connection
    // only once it is registered.
    qRegisterMetaType<StateHelpers::NotWritten>();
    iNoUploadsTimer.setSingleShot(true);
    connect(&iNoUploadsTimer, &QTimer::timeout, this, &UploadState::finishedWithoutErrors);
}

UploadState::~UploadState() = default;

void UploadState::resetRun()
{
    // Work started in an earlier run still holds the old number, so comparing it with currentRun()
    // shows that it is stale.
    ++iRun;
    // A timeout still pending from the run before would end the new run with
    // finishedWithoutErrors.
    iNoUploadsTimer.stop();
    iRunFiles.clear();
    iRunKeys.clear();
    iFileCount = 0;
    iRemaining = 0;
    iReadCount = 0;
    iResultCount = 0;
    iUploaded = 0;
    iFailed = 0;
    iAborted = false;
    iDeclined = false;
    iNotKept = {};
    iSentNotKept = {};
    iKeptThereOnly = {};
    iKeptWithoutExport = {};
}

void UploadState::NotKept::note(const QString &fileId, const StateHelpers::NotWritten &reason)
{
    // Only the first reason is stored; later files add just their id. Ids differing only in case
    // count as one.
    if (fileIds.isEmpty())
        why = reason;
    if (!fileIds.contains(fileId, Qt::CaseInsensitive))
        fileIds.append(fileId);
}

void UploadState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    setProgress(0, true);
    // Before the checks too, so that a fatal entry adds nothing of the run before to the statistics.
    resetRun();

    const QString category = QString::fromLatin1(kEntry);
    // The order matters: the pointers are tested before assertConfigured gets the watch data.
    // iStatistics is not required here, so code that uses it has to test it for null.
    if (!Util::assertNotNull(category, iWatchData) || !Util::assertNotNull(category, iSessionManager)
        || !Util::assertNotNull(category, iQueuedUploader) || !Util::assertNotNull(category, iStore)
        || !WatchData::assertConfigured(category, iWatchData)) {
        Logger::LogInformation(kEntry, QStringLiteral("Fatal error"));
        emit fatalError();
        return;
    }

    // Each file once, however often it is listed: the run waits for one answer per file.
    QStringList chosen;
    // Ids are compared in lower case and the first spelling is kept: "AB1" and "ab1" give one
    // entry, "AB1". Counting both would set iRemaining to 2 while iRunFiles holds one file, and
    // the run would wait for an answer that cannot come.
    QSet<QString> seen;
    for (const QString &id : getFileList(iSessionManager->getFitnessFiles().keys())) {
        if (!seen.contains(id.toLower())) {
            seen.insert(id.toLower());
            chosen.append(id);
        }
    }
    // Nothing goes up and nothing enters the store: a file leaves the watch only once the
    // export folder holds its copy, and one that stays on the watch is not read at all.
    iDeclined = iWatchData->getDeclinedRegistration();
    if (iDeclined) {
        QStringList leaving;
        for (const QString &id : qAsConst(chosen)) {
            if (shouldDeleteFile(id))
                leaving.append(id);
            else
                Logger::LogInformation(kEntry, QStringLiteral("Leaving file on watch: %1").arg(id));
        }
        chosen = leaving;
    }
    // iFileCount stays fixed as the total for progress, while iRemaining counts down to the end of
    // the run. Both are set after the declined filter, so files left on the watch are not waited
    // for.
    iFileCount = chosen.size();
    iRemaining = iFileCount;

    if (chosen.isEmpty()) {
        Logger::LogInformation(kEntry, QStringLiteral("No files to upload"));
        completeWhenNoUploads();
        return;
    }
    Logger::LogInformation(kEntry, QStringLiteral("Files to process: %1").arg(iFileCount));

    // Connected only when there is something to read, and undone in onExit. Without that pairing a
    // second entry would connect again and run the slots twice per signal.
    IFilteredSessionManager *session = iSessionManager.data();
    connect(session, &IFilteredSessionManager::sessionDisconnected, this, &UploadState::onFatalSessionError);
    connect(session, &IFilteredSessionManager::sessionError, this, &UploadState::onSessionError);
    connect(session, &IFilteredSessionManager::sessionFileReady, this, &UploadState::onFileReadFromWatch);
    if (!iDeclined)
        connect(iQueuedUploader.data(), &QueuedUploader::uploadResult, this, &UploadState::onUploadResult);

    // The whole list is entered before the first read is requested: an answer arriving from within
    // onReadFile must already find its file here, or it would be dropped as foreign.
    for (const QString &id : chosen)
        iRunFiles.insert(id.toLower(), RunFile { id, Stage::Awaited });
    for (const QString &id : chosen)
        iSessionManager->onReadFile(id);
}

void UploadState::onExit(QEvent *event)
{
    // Drops whatever connections these two objects have to this state, so answers arriving after
    // the exit no longer reach it. The pointers can be null here, since onEntry also returns early
    // when one is missing.
    if (iSessionManager)
        disconnect(iSessionManager.data(), nullptr, this, nullptr);
    if (iQueuedUploader)
        disconnect(iQueuedUploader.data(), nullptr, this, nullptr);
    HandlerState::onExit(event);
}

// The pointer leads into iRunFiles and holds only until that hash is changed, as resetRun does.
// Callers must expect null for ids that are not of this run.
UploadState::RunFile *UploadState::runFile(const QString &id)
{
    const auto found = iRunFiles.find(id.toLower());
    return found == iRunFiles.end() ? nullptr : &found.value();
}

void UploadState::completeWhenNoUploads()
{
    // The ending is left to the timer, so finishedWithoutErrors comes 500 ms later from the event
    // loop and not from within onEntry or the last file's handling.
    iNoUploadsTimer.start(kNoUploadsDelayMs);
    setProgress(100);
}

void UploadState::onFileReadFromWatch(QString aFileID, QByteArray aBytes)
{
    if (iAborted)
        return;
    RunFile *file = runFile(aFileID);
    // The stage test also drops a second delivery of the same file, which would otherwise be
    // stored and counted twice.
    if (!file || file->stage != Stage::Awaited) {
        Logger::LogTrace(kFileRead, QStringLiteral("Not awaited by this run, left alone: %1").arg(aFileID));
        return;
    }
    // From here on the run's own spelling of the id is used, not the one that came with the
    // signal.
    const QString id = file->id;
    ++iReadCount;
    Logger::LogInformation(
        kFileRead, QStringLiteral("File %1 of %2 (%3 processed)").arg(iReadCount).arg(iFileCount).arg(iResultCount));
    if (iDeclined) {
        keepFile(id, aBytes);
        return;
    }
    Logger::LogInformation(kFileRead, QStringLiteral("Add file %1 to uploads store").arg(id));
    storeFile(id, aBytes);
}

void UploadState::keepFile(const QString &id, const QByteArray &bytes)
{
    // The caller has already found the file, so the pointer is not null. It is marked finished
    // before the delete request, so a connection loss reported meanwhile does not count it as
    // unread; the call at the end of this method counts it once.
    runFile(id)->stage = Stage::Finished;
    const QSharedPointer<Preferences> preferences = iWatchData->getPreferences().toStrongRef();
    // Read once, so the copy and the folder examined after a failure belong to the same date even
    // around midnight.
    const long now = long(Util::Time::now().getSecs());
    // Empty bytes or missing preferences give an empty name, the same as a copy that failed, and
    // the delete below is then not reached.
    const QString kept = bytes.isEmpty() || !preferences ? QString() : RawCopy::keep(preferences->GetWatchName(), id, bytes, now);
    if (kept.isEmpty()) {
        Logger::LogError(0, kFileRead, QStringLiteral("Failed to keep file %1 => leave on watch").arg(id));
        if (bytes.isEmpty()) {
            iNotKept.note(id, { StateHelpers::NotWritten::NotHandedOver, QString() });
        } else {
            // The dated folder below the device's, as the copy names it.
            const QString folder = ExportHelper::getBaseDir() + QLatin1Char('/')
                + ExportHelper::safePathComponent(preferences ? preferences->GetWatchName() : QString()) + QLatin1Char('/')
                + QString::fromStdString(Util::Time::utcToLocalFormat(now, "%Y-%m-%d"));
            // The cause is worked out for the first file only. Later files hand back the stored
            // reason, which note() ignores anyway.
            iNotKept.note(id, iNotKept.fileIds.isEmpty() ? StateHelpers::whyNotWrittenOf(folder, bytes.size()) : iNotKept.why);
        }
    } else {
        Logger::LogInformation(kFileRead, QStringLiteral("Kept file %1 as %2").arg(id, kept));
        Logger::LogInformation(kFileRead, QStringLiteral("Delete file from watch: %1").arg(id));
        iSessionManager->onDeleteFile(id);
    }
    onDeclinedFilesDone(1);
}

void UploadState::onDeclinedFilesDone(int count)
{
    iRemaining = qMax(0, iRemaining - count);
    // With 4 files and 3 remaining this gives (4 - 3) * 100 / 4 = 25.
    if (iFileCount > 0)
        setProgress((iFileCount - iRemaining) * 100 / iFileCount);
    if (iRemaining > 0)
        return;
    // Whatever could not be kept is still on the watch, read again at the next visit.
    if (iAborted) {
        Logger::LogInformation(kCompleted, QStringLiteral("Processing aborted."));
        emit fatalError();
        return;
    }
    // Announced before the ending. Files that could not be kept do not make the run fail: it still
    // ends with finishedWithoutErrors.
    if (!iNotKept.fileIds.isEmpty())
        emit filesNotKept(iNotKept.why, iNotKept.fileIds);
    completeWhenNoUploads();
}

PendingUploadsStore::Key UploadState::storedCopy(const QByteArray &bytes) const
{
    // The match is by content and not by file id, so equal bytes stored under another id are found
    // too. Entries the store cannot load are passed over.
    for (const PendingUploadsStore::Key key : iStore->getKeysOf(iWatchData->getMUID())) {
        PendingUploadsStore::File stored;
        if (iStore->getFile(key, stored) && stored.bytes.size() == bytes.size() && stored.bytes == bytes)
            return key;
    }
    return 0;
}

// Needs an id that is in iRunFiles and still awaited. There are four ways out: the bytes are
// already stored, they were already uploaded, the store refuses them, or they are newly stored and
// queued. The first and last wait for an upload result unless the key is already in this run; the
// others finish the file here.
void UploadState::storeFile(const QString &id, const QByteArray &bytes)
{
    RunFile *file = runFile(id);
    // A run cut short between storing and deleting leaves the file in both places: the stored
    // copy is the one uploaded, so the watch's goes without a second copy.
    PendingUploadsStore::Key key = storedCopy(bytes);
    if (key != 0) {
        Logger::LogInformation(kFileRead, QStringLiteral("File %1 already stored as %2").arg(id).arg(key));
        if (shouldDeleteFile(id)) {
            Logger::LogInformation(kFileRead, QStringLiteral("Delete file from watch: %1").arg(id));
            iSessionManager->onDeleteFile(id);
        }
        // A second file of this run with the same bytes: the first one's upload carries both.
        if (iRunKeys.contains(key)) {
            // Say A and B hold the same bytes and A waits under key 7. B finds 7 in iRunKeys and
            // is finished at once, taking iRemaining from 2 to 1; the result for key 7 then
            // finishes A. Entering the key again would replace A's id, and A would stay
            // unfinished.
            file->stage = Stage::Finished;
            onFileCompleted(true);
            return;
        }
        file->stage = Stage::Queued;
        // Entered before the upload is queued, so that a prompt result finds its key. A key
        // already in the queue is not added again; its result is awaited all the same.
        iRunKeys.insert(key, id.toLower());
        if (!iQueuedUploader->isQueued(key)) {
            Logger::LogInformation(kFileRead, QStringLiteral("QUEUE UPLOAD: %1 => %2").arg(key).arg(id));
            iQueuedUploader->add(key);
        }
        return;
    }
    // Uploaded and out of the store while the watch kept its copy (the delete failed, or the
    // watch left before it): the copy goes, the service has these bytes already.
    if (skipsUploadedFiles() && shouldDeleteFile(id) && iStore->wasUploaded(iWatchData->getMUID(), id, bytes)) {
        Logger::LogInformation(kFileRead, QStringLiteral("File %1 already uploaded").arg(id));
        Logger::LogInformation(kFileRead, QStringLiteral("Delete file from watch: %1").arg(id));
        iSessionManager->onDeleteFile(id);
        file->stage = Stage::Finished;
        onFileCompleted(true);
        return;
    }
    key = iStore->addFile(PendingUploadsStore::File(iWatchData->getMUID(), id, bytes));
    // Key 0 means the store did not take the file. No delete has been requested yet, so the watch
    // still has it.
    if (key == 0) {
        Logger::LogError(0, kFileRead, QStringLiteral("Failed to store file %1 => leave on watch").arg(id));
        file->stage = Stage::Finished;
        // A file read back empty is the watch's failure; any other, this computer's.
        if (bytes.isEmpty()) {
            onFileCompleted(false);
            return;
        }
        // Nothing was sent: the file stays on the watch for the next visit, and the resting
        // page says why this computer could not take it.
        iNotKept.note(id, iNotKept.fileIds.isEmpty()
                ? StateHelpers::whyNotWrittenOf(iStore->getFilePath(iWatchData->getMUID(), QString()), bytes.size())
                : iNotKept.why);
        // Goes past onFileCompleted on purpose of the counts: the file is neither uploaded nor
        // failed, and the run can still end without errors, with filesNotKept naming the file.
        endFiles(1);
        return;
    }
    file->stage = Stage::Queued;
    iRunKeys.insert(key, id.toLower());

    // The delete is requested only after addFile returned a key. In the other order a failed store
    // would lose the only copy.
    if (shouldDeleteFile(id)) {
        Logger::LogInformation(kFileRead, QStringLiteral("Delete file from watch: %1").arg(id));
        iSessionManager->onDeleteFile(id);
    } else {
        Logger::LogInformation(kFileRead, QStringLiteral("Leaving file on watch: %1").arg(id));
    }
    Logger::LogInformation(
        kFileRead, QStringLiteral("QUEUE UPLOAD: %1 => %2 (%3 bytes)").arg(key).arg(id).arg(bytes.size()));
    iQueuedUploader->add(key);
}

void UploadState::onUploadResult(QueuedUploader::Result aResult)
{
    // The queue can report keys this run did not add, so the key decides and not the file id.
    const auto entry = iRunKeys.find(aResult.key);
    if (entry == iRunKeys.end()) {
        Logger::LogTrace(kResult, QStringLiteral("Key %1 is not of this run").arg(aResult.key));
        return;
    }
    if (RunFile *file = runFile(entry.value()))
        file->stage = Stage::Finished;
    // Removed before the result is handled, so a second result for the same key is taken as
    // foreign. The iterator must not be used after this.
    iRunKeys.erase(entry);

    // Counts failures as well as successes, and must rise before processUploadResult, because the
    // workouts state compares it with iFileCount to recognise the last result.
    ++iResultCount;
    Logger::LogInformation(kResult, QStringLiteral("Processed %1 of %2").arg(iResultCount).arg(iFileCount));
    if (iFileCount > 0)
        setProgress(iResultCount * 100 / iFileCount);

    if (aResult.errorType != 0) {
        Logger::LogInformation(kResult,
            QStringLiteral("UPLOAD: Key %1 File %2 FAILED %3 => %4")
                .arg(aResult.key)
                .arg(aResult.fileId)
                .arg(aResult.errorType)
                .arg(aResult.response));
        onFileCompleted(false);
        return;
    }
    Logger::LogInformation(kResult,
        QStringLiteral("FILE: Key %1 File %2 UPLOADED => %3").arg(aResult.key).arg(aResult.fileId, aResult.response));
    // A success is not counted here. The subclass has to call onFileCompleted once for it, or
    // iRemaining stays above zero and the run does not end.
    processUploadResult(aResult);
}

void UploadState::onFileCompleted(bool ok)
{
    onFilesCompleted(ok, 1);
}

void UploadState::noteSentNotKept(const QString &fileId, const StateHelpers::NotWritten &why)
{
    // A NotKept holds one reason for all its ids, so the kinds are collected apart: not final,
    // final because the name is too long, and final for another cause.
    NotKept &kind = !why.final()                           ? iSentNotKept
        : why.cause == StateHelpers::NotWritten::NameTooLong ? iKeptThereOnly
                                                              : iKeptWithoutExport;
    kind.note(fileId, why);
}

void UploadState::onFilesCompleted(bool ok, int count)
{
    if (ok)
        iUploaded += count;
    else
        iFailed += count;
    endFiles(count);
}

void UploadState::endFiles(int count)
{
    // A count larger than what remains is cut to zero: with 1 remaining, a count of 2 ends the run
    // instead of leaving -1.
    if (count > iRemaining) {
        iRemaining = 0;
    } else {
        iRemaining -= count;
        if (iRemaining > 0) {
            Logger::LogInformation(kCompleted, QStringLiteral("Still exporting %1 files").arg(iRemaining));
            return;
        }
    }
    // The lists go out before the ending signal, so whoever handles the ending has them already.
    if (!iNotKept.fileIds.isEmpty())
        emit filesNotKept(iNotKept.why, iNotKept.fileIds);
    if (!iSentNotKept.fileIds.isEmpty())
        emit sentNotKept(iSentNotKept.why, iSentNotKept.fileIds);
    if (!iKeptThereOnly.fileIds.isEmpty())
        emit sentNotKept(iKeptThereOnly.why, iKeptThereOnly.fileIds);
    if (!iKeptWithoutExport.fileIds.isEmpty())
        emit sentNotKept(iKeptWithoutExport.why, iKeptWithoutExport.fileIds);

    if (iFailed > 0) {
        // Testing iAborted only under iFailed is enough, since onFatalSessionError adds at least
        // one failed file on this road. The ending still waits for queued uploads: with 2 files
        // queued and 3 unread, iRemaining drops from 5 to 2, and fatalError follows the second
        // result.
        if (iAborted) {
            Logger::LogInformation(kCompleted, QStringLiteral("Processing aborted."));
            emit fatalError();
        } else {
            Logger::LogInformation(kCompleted, QStringLiteral("Finished uploads but had errs."));
            emit filesFailed(iFailed);
            emit finishedWithErrors();
        }
        return;
    }
    Logger::LogInformation(kCompleted, QStringLiteral("Finished uploads without errs."));
    emit finishedWithoutErrors();
}

void UploadState::onSessionError(SessionError aError)
{
    switch (aError.mType) {
    case 4:
    case 16: {
        RunFile *file = runFile(aError.mFile);
        // An error for a file that was already read or finished must not count it a second time.
        if (!file || file->stage != Stage::Awaited) {
            Logger::LogTrace(kSessionError, QStringLiteral("Not awaited by this run: %1").arg(aError.toString()));
            return;
        }
        file->stage = Stage::Finished;
        Logger::LogError(0, kSessionError, QStringLiteral("File read error %1").arg(aError.toString()));
        if (iDeclined) {
            // On the declined road a failed read goes into the not-kept list and leaves iFailed
            // alone.
            iNotKept.note(file->id, { StateHelpers::NotWritten::NotHandedOver, QString() });
            onDeclinedFilesDone(1);
        }
        else
            onFileCompleted(false);
        return;
    }
    // Only logged: the file is counted through its read and upload, and a delete is requested only
    // once its bytes are stored, kept or already uploaded.
    case 6:
        Logger::LogError(0, kSessionError, QStringLiteral("File delete error %1").arg(aError.toString()));
        return;
    case 1:
    case 3:
    case 24:
        onFatalSessionError();
        return;
    default:
        Logger::LogError(0, kSessionError, QStringLiteral("Unexpected session error %1").arg(aError.toString()));
        return;
    }
}

void UploadState::onFatalSessionError()
{
    // Only the files still awaited fail: one that already failed its read is not counted again.
    int unread = 0;
    for (RunFile &file : iRunFiles) {
        if (file.stage == Stage::Awaited) {
            file.stage = Stage::Finished;
            ++unread;
        }
    }
    // With no file awaited the connection is no longer needed, and queued uploads run on to their
    // normal end. This also makes a second report of the same loss harmless to the counts.
    if (unread == 0)
        return;
    Logger::LogInformation(kFatal, QStringLiteral("Connection lost with %1 files unread").arg(unread));
    iReadCount = iFileCount;
    // Set before the files are counted, because the ending reads it to choose fatalError.
    iAborted = true;
    if (iDeclined)
        onDeclinedFilesDone(unread);
    else
        onFilesCompleted(false, unread);
}
