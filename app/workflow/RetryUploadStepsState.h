/*
 * Differs from its base class only in construction: the caller gives no file type, because the
 * constructor fixes it.
 */
#pragma once

#include "RetryUploadState.h"
#include "hearth_export.h"

// Retries the watch's stored step files.
class HEARTH_EXPORT RetryUploadStepsState : public RetryUploadState
{
    Q_OBJECT

public:
    explicit RetryUploadStepsState(const QSharedPointer<RetryUploader> &retryUploader, QState *parent = nullptr);
    ~RetryUploadStepsState() override;
};
