#pragma once

#include "HandlerState.h"
#include "PendingUploadsStore.h"
#include "QueuedUploader.h"
#include "SessionError.h"
#include "StateHelpers.h"
#include "hearth_export.h"

#include <QByteArray>
#include <QHash>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class IFilteredSessionManager;
class WatchData;
class WatchStatistics;

// Base of the states that move files from the watch into the upload queue: each file of the
// run is read, stored on disk, only then deleted from the watch (where the subclass says so)
// and queued; the run ends once every file is finished. Only the files the run asked for are
// taken: another reader's files arriving meanwhile are left alone. When the owner declined
// registration, nothing goes up: each file that leaves the watch is read and its copy kept in
// the export folder first.
class HEARTH_EXPORT UploadState : public HandlerState
{
    Q_OBJECT

public:
    UploadState(const QSharedPointer<WatchData> &watchData, const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<QueuedUploader> &queuedUploader, const QSharedPointer<PendingUploadsStore> &store,
        const QSharedPointer<WatchStatistics> &statistics, QState *parent = nullptr);
    ~UploadState() override;

public slots:
    // The files of this run, given the ids of all files on the watch.
    virtual QStringList getFileList(QStringList aFileIds) const = 0;
    // Whether the file leaves the watch once it is safely in the store.
    virtual bool shouldDeleteFile(QString aFileId) const = 0;
    // A successful upload; ends, at once or later, in one onFileCompleted() for the file.
    virtual void processUploadResult(const QueuedUploader::Result &result) = 0;

    void onSessionError(SessionError aError);
    void onFileReadFromWatch(QString aFileID, QByteArray aBytes);
    void onUploadResult(QueuedUploader::Result aResult);
    void onFatalSessionError();

signals:
    void finishedWithoutErrors();
    void finishedWithErrors();
    void fatalError();
    // At the end of a run that left files on the watch because this computer could not keep
    // them (the declined road's copies, a store that took nothing): why the first was not, and
    // the ids of all.
    void filesNotKept(StateHelpers::NotWritten why, QStringList fileIds);
    // At the end of a run whose uploads went but whose files this computer could not keep: why
    // the first was not, and the ids of all not kept for that kind of reason (once for those a
    // try may keep, once for those no name on this computer can hold, once for those kept
    // without a link or export no name can hold).
    void sentNotKept(StateHelpers::NotWritten why, QStringList fileIds);
    // Before finishedWithErrors: how many files of the run failed.
    void filesFailed(int count);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

    // Whether a file whose bytes already went up from this watch and left the store goes from
    // the watch without a second upload.
    virtual bool skipsUploadedFiles() const { return true; }

    void onFileCompleted(bool ok);
    void onFilesCompleted(bool ok, int count);
    // A sent file not kept on this computer, and why.
    void noteSentNotKept(const QString &fileId, const StateHelpers::NotWritten &why);
    void completeWhenNoUploads();
    // Tells the runs apart, for work that reports after its run has ended.
    quint64 currentRun() const { return iRun; }

    QSharedPointer<WatchData> iWatchData;
    QSharedPointer<IFilteredSessionManager> iSessionManager;
    QSharedPointer<QueuedUploader> iQueuedUploader;
    QSharedPointer<PendingUploadsStore> iStore;
    QSharedPointer<WatchStatistics> iStatistics;
    int iFileCount = 0;
    int iRemaining = 0;
    int iReadCount = 0;
    int iResultCount = 0;
    int iUploaded = 0;
    int iFailed = 0;
    bool iAborted = false;

private:
    enum class Stage { Awaited, Queued, Finished };
    struct RunFile
    {
        QString id;
        Stage stage = Stage::Awaited;
    };

    void resetRun();
    void storeFile(const QString &id, const QByteArray &bytes);
    // The declined road: the file's copy into the export folder, then its delete.
    void keepFile(const QString &id, const QByteArray &bytes);
    void onDeclinedFilesDone(int count);
    // Counts `count` files finished and ends the run when none remains.
    void endFiles(int count);
    // The key of this watch's stored file holding exactly these bytes, or 0.
    PendingUploadsStore::Key storedCopy(const QByteArray &bytes) const;
    // The run's file with this id (compared without case), or null.
    RunFile *runFile(const QString &id);

    // By the id in lower case.
    QHash<QString, RunFile> iRunFiles;
    // Keys this run queued, to the id in lower case.
    QHash<PendingUploadsStore::Key, QString> iRunKeys;
    quint64 iRun = 0;
    // The owner declined registration: files are kept in the export folder, not uploaded.
    bool iDeclined = false;
    // Files of the run this computer could not keep, each kind with why its first was not.
    struct NotKept
    {
        StateHelpers::NotWritten why;
        QStringList fileIds;
        void note(const QString &fileId, const StateHelpers::NotWritten &reason);
    };
    // Left on the watch.
    NotKept iNotKept;
    // Sent, for a try to keep; and sent, with no name on this computer to hold them.
    NotKept iSentNotKept;
    NotKept iKeptThereOnly;
    NotKept iKeptWithoutExport;
    QTimer iNoUploadsTimer;
};
