#pragma once

#include "PendingUploadsStore.h"
#include "courier_export.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QSharedPointer>
#include <QString>

class RetryUploader;

// A retry, asked for by the user or the workflow, of every stored file of the given types for
// one watch or for all: each registered retry uploader queues its watch's files, and the outcomes
// are counted into a progress and a final error count. Uploads nothing itself.
class COURIER_EXPORT ManualRetryUploader : public QObject
{
    Q_OBJECT

public:
    explicit ManualRetryUploader(unsigned long fileType, QObject *parent = nullptr);
    explicit ManualRetryUploader(const QList<unsigned long> &fileTypes, QObject *parent = nullptr);
    ~ManualRetryUploader() override;

    void addExporter(const QSharedPointer<RetryUploader> &retryUploader);
    // For the watch with that MUID, or every watch when empty. False only while a retry runs;
    // a retry without files emits finished(0) before returning.
    bool retryUploadsNow(const QString &muid);
    // Percentage of the running (or last) retry's files whose outcome arrived, rounded down.
    int getProgress() const;

public slots:
    void onFinishedRetry(PendingUploadsStore::Key aKey, bool aSuccess);

signals:
    void progressCountChanged();
    void finished(int errorCount);

private:
    void countOutcome(PendingUploadsStore::Key key, bool success);

    QList<QSharedPointer<RetryUploader>> iExporters;
    QList<unsigned long> iFileTypes;
    QList<PendingUploadsStore::Key> iPendingKeys;
    int iTotalCount = 0;
    int iErrorCount = 0;
    // Outcomes that arrive while the keys are collected, applied once the list is built.
    bool iCollecting = false;
    QList<QPair<PendingUploadsStore::Key, bool>> iEarlyOutcomes;
};
