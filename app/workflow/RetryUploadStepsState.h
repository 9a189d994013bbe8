#pragma once

#include "RetryUploadState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class RetryUploader;

// Retries the stored step files now.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT RetryUploadStepsState : public RetryUploadState
{
    Q_OBJECT

public:
    RetryUploadStepsState(const QSharedPointer<RetryUploader> &retryUploader, QState *parent = nullptr);
    ~RetryUploadStepsState() override;
};
