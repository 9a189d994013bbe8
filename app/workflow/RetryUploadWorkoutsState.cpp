/*
 * Passes file type 145 to RetryUploadState, whose entry and exit do the whole work.
 */
#include "RetryUploadWorkoutsState.h"

RetryUploadWorkoutsState::RetryUploadWorkoutsState(const QSharedPointer<RetryUploader> &retryUploader, QState *parent)
    : RetryUploadState(retryUploader, 145, parent)
{ }

RetryUploadWorkoutsState::~RetryUploadWorkoutsState() = default;
