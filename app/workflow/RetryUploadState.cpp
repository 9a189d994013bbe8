/*
 * Wraps one manual uploader, created with the state and reused at each entry. Entry connects its
 * signals and starts the retry, progress is passed on as it changes, and the finish signal is
 * split by error count into the two outcomes. A retry that cannot start ends in fatalError
 * instead.
 */
#include "RetryUploadState.h"

#include "Logger.h"
#include "ManualRetryUploader.h"
#include "RetryUploader.h"

namespace {

const char kEntry[] = "RetryUploadState::onEntry";

} // namespace

RetryUploadState::RetryUploadState(const QSharedPointer<RetryUploader> &retryUploader, unsigned int fileType, QState *parent)
    : HandlerState(1, parent)
    , iManualRetryUploader(new ManualRetryUploader(fileType))
{
    // Added once here, not on entry, so entering again does not register it twice.
    iManualRetryUploader->addExporter(retryUploader);
}

RetryUploadState::~RetryUploadState() = default;

void RetryUploadState::onEntry(QEvent *event)
{
    // The progress stays at its last value until the retry reports.
    HandlerState::onEntry(event);
    ManualRetryUploader *uploader = iManualRetryUploader.data();
    connect(uploader, &ManualRetryUploader::progressCountChanged, this, &RetryUploadState::onRetryProgress);
    connect(uploader, &ManualRetryUploader::finished, this, &RetryUploadState::onFinishedRetry);
    Logger::LogInformation(kEntry, QStringLiteral("Starting retries"));
    // The signals are connected first, so a retry that finishes during this call is still heard.
    if (!uploader->retryUploadsNow(QString())) {
        Logger::LogError(0, kEntry, QStringLiteral("Failed to start retries"));
        emit fatalError();
    }
}

void RetryUploadState::onExit(QEvent *event)
{
    // Undoes the connections made on entry; otherwise a second entry would handle each signal
    // twice.
    disconnect(iManualRetryUploader.data(), nullptr, this, nullptr);
    QState::onExit(event);
}

void RetryUploadState::onRetryProgress()
{
    setProgress(iManualRetryUploader->getProgress());
}

void RetryUploadState::onFinishedRetry(int errors)
{
    const char category[] = "RetryUploadState::onFinishedRetry";
    // Zero counts as success; from 1 up, the count is sent before the outcome.
    if (errors < 1) {
        Logger::LogInformation(category, QStringLiteral("Finished uploads without errors"));
        emit finishedWithoutErrors();
    } else {
        Logger::LogInformation(category, QStringLiteral("Finished uploads but had errors"));
        emit filesFailed(errors);
        emit finishedWithErrors();
    }
}
