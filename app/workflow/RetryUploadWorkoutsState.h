#pragma once

#include "RetryUploadState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class RetryUploader;

// Retries the stored workout files now.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT RetryUploadWorkoutsState : public RetryUploadState
{
    Q_OBJECT

public:
    RetryUploadWorkoutsState(const QSharedPointer<RetryUploader> &retryUploader, QState *parent = nullptr);
    ~RetryUploadWorkoutsState() override;
};
