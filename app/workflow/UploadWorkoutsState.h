#pragma once

#include "UploadState.h"
#include "hearth_export.h"

#include <QHash>

// Uploads the watch's workouts; a workout counts as uploaded once all its exports are saved.
class HEARTH_EXPORT UploadWorkoutsState : public UploadState
{
    Q_OBJECT

public:
    UploadWorkoutsState(const QSharedPointer<WatchData> &watchData,
        const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<QueuedUploader> &queuedUploader,
        const QSharedPointer<PendingUploadsStore> &store, const QSharedPointer<WatchStatistics> &statistics,
        QState *parent = nullptr);
    ~UploadWorkoutsState() override;

    QStringList getFileList(QStringList aFileIds) const override;
    bool shouldDeleteFile(QString aFileId) const override;
    void processUploadResult(const QueuedUploader::Result &result) override;

public slots:
    void onWorkoutExported(bool aAllWorked);

protected:
    void onExit(QEvent *event) override;

private:
    // Each running parser with the run that made it (one that reports after a later entry
    // belongs to no file of that run) and the id of its workout.
    struct Parsing
    {
        quint64 run;
        QString fileId;
    };
    QHash<QObject *, Parsing> iParsers;
};
