#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class ManualRetryUploader;
class RetryUploader;

// Uploads again every stored file of one type of the watch, without reading the watch, through
// a manual retry uploader of its own that knows only the watch's retry uploader.
class HEARTH_EXPORT RetryUploadState : public HandlerState
{
    Q_OBJECT

public:
    RetryUploadState(const QSharedPointer<RetryUploader> &retryUploader, unsigned int fileType, QState *parent = nullptr);
    ~RetryUploadState() override;

public slots:
    void onRetryProgress();
    void onFinishedRetry(int errors);

signals:
    void finishedWithoutErrors();
    void finishedWithErrors();
    void fatalError();
    // Before finishedWithErrors: how many uploads of the retry failed.
    void filesFailed(int count);

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QSharedPointer<ManualRetryUploader> iManualRetryUploader;
};
