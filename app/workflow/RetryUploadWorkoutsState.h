/*
 * Differs from its base class only in construction: the caller passes no file type, since the
 * constructor supplies it itself.
 */
#pragma once

#include "RetryUploadState.h"
#include "hearth_export.h"

// Retries the watch's stored workouts.
class HEARTH_EXPORT RetryUploadWorkoutsState : public RetryUploadState
{
    Q_OBJECT

public:
    explicit RetryUploadWorkoutsState(const QSharedPointer<RetryUploader> &retryUploader, QState *parent = nullptr);
    ~RetryUploadWorkoutsState() override;
};
