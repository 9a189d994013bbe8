/*
 * Passes file type 177 to RetryUploadState, whose entry and exit do the work.
 */
#include "RetryUploadStepsState.h"

RetryUploadStepsState::RetryUploadStepsState(const QSharedPointer<RetryUploader> &retryUploader, QState *parent)
    : RetryUploadState(retryUploader, 177, parent)
{ }

RetryUploadStepsState::~RetryUploadStepsState() = default;
