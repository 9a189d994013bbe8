#include "RetryUploadStepsState.h"

RetryUploadStepsState::RetryUploadStepsState(
    const QSharedPointer<RetryUploader> &retryUploader, QState *parent)
    : RetryUploadState(retryUploader, parent)
{ }

RetryUploadStepsState::~RetryUploadStepsState() = default;
