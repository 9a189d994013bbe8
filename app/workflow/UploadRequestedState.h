#pragma once

#include "UploadState.h"
#include "hearth_export.h"

#include <QList>
#include <QPair>

// Uploads the watch files the service asked for since the last run, each taken up once.
class HEARTH_EXPORT UploadRequestedState : public UploadState
{
    Q_OBJECT

public:
    UploadRequestedState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<QueuedUploader> &queuedUploader,
        const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics,
        QState *parent = nullptr);
    ~UploadRequestedState() override;

    QStringList getFileList(QStringList aFileIds) const override;
    bool shouldDeleteFile(QString aFileId) const override;
    void processUploadResult(const QueuedUploader::Result &result) override;

protected:
    void onEntry(QEvent *event) override;
    // The service asked for these files: it gets them, whatever went up before.
    bool skipsUploadedFiles() const override { return false; }
    void onExit(QEvent *event) override;

private:
    // File id and delete-after-upload flag, in the service's order.
    QList<QPair<QString, bool>> iRequests;
};
