/*
 * Fills in what UploadState leaves to its subclasses, for step files: which ids to take, whether
 * they leave the watch, and what follows a successful upload; onExit also adds the run's counts to
 * the statistics.
 */
#pragma once

#include "UploadState.h"
#include "hearth_export.h"

// Uploads the watch's step files; each leaves the watch once stored.
class HEARTH_EXPORT UploadStepsState : public UploadState
{
    Q_OBJECT

public:
    UploadStepsState(const QSharedPointer<WatchData> &watchData, const QSharedPointer<IFilteredSessionManager> &session,
        const QSharedPointer<QueuedUploader> &queuedUploader, const QSharedPointer<PendingUploadsStore> &store,
        const QSharedPointer<WatchStatistics> &statistics, QState *parent = nullptr);
    ~UploadStepsState() override;

    QStringList getFileList(QStringList aFileIds) const override;
    bool shouldDeleteFile(QString aFileId) const override;
    void processUploadResult(const QueuedUploader::Result &result) override;

protected:
    void onExit(QEvent *event) override;
};
