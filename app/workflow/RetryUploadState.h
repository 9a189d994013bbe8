#pragma once

#include "HandlerState.h"
#include "hearth_export.h"

#include <QSharedPointer>

class RetryUploader;

// Base of the states that retry the stored uploads of one kind.
// Stand-in until the state itself lands: it declares what the watch machine connects to
// and does nothing on entry.
class HEARTH_EXPORT RetryUploadState : public HandlerState
{
    Q_OBJECT

public:
    RetryUploadState(const QSharedPointer<RetryUploader> &retryUploader, QState *parent = nullptr);
    ~RetryUploadState() override;

signals:
    void finishedWithoutErrors();
    void finishedWithErrors();
    void fatalError();

private:
    QSharedPointer<RetryUploader> m_retryUploader;
};
