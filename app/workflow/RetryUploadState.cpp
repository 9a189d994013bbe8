#include "RetryUploadState.h"

RetryUploadState::RetryUploadState(const QSharedPointer<RetryUploader> &retryUploader, QState *parent)
    : HandlerState(1, parent)
    , m_retryUploader(retryUploader)
{ }

RetryUploadState::~RetryUploadState() = default;
