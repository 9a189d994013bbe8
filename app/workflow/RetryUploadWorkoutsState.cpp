#include "RetryUploadWorkoutsState.h"

RetryUploadWorkoutsState::RetryUploadWorkoutsState(
    const QSharedPointer<RetryUploader> &retryUploader, QState *parent)
    : RetryUploadState(retryUploader, parent)
{ }

RetryUploadWorkoutsState::~RetryUploadWorkoutsState() = default;
