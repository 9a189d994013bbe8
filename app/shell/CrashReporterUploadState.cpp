/*
 * Starts the upload on entry and turns its outcome into one of two signals, Done() or NotSent().
 * It listens to the uploader only while the state is active: the connection made on entry is cut
 * on exit.
 */
#include "CrashReporterUploadState.h"

#include "ConfigService.h"
#include "CrashReportUploader.h"
#include "Logger.h"

CrashReporterUploadState::CrashReporterUploadState(
    const QSharedPointer<CrashReportUploader> &uploader, const QSharedPointer<ConfigService> &service, QState *parent)
    : HandlerState(-1, parent)
    , m_uploader(uploader)
    , m_service(service)
{ }

CrashReporterUploadState::~CrashReporterUploadState() = default;

void CrashReporterUploadState::onEntry(QEvent *event)
{
    // The crash-report state's categories: the log reads as one crash-report flow.
    const char category[] = "CrashReporterState::onEntry";
    Logger::LogInformation(category, QString());
    HandlerState::onEntry(event);
    if (!m_uploader) {
        Logger::LogError(0, category, QStringLiteral("Shared pointer is NULL."));
        return;
    }
    // Connected before Upload() is called, so that a result reported from within that call is not
    // missed.
    connect(m_uploader.data(), &CrashReportUploader::FinishedUpload, this, &CrashReporterUploadState::onFinishedUpload);
    m_uploader->Upload(m_service);
}

void CrashReporterUploadState::onFinishedUpload(bool sent)
{
    Logger::LogInformation("CrashReporterState::onFinishedUpload", sent ? QString() : QStringLiteral("Not sent"));
    if (sent) {
        m_uploader->CleanUp();
        emit Done();
        return;
    }
    // Done before the signal, because NotSent() moves the machine on to the error page.
    m_uploader->KeepForLater();
    emit NotSent(m_uploader->UploadFailure());
}

void CrashReporterUploadState::onExit(QEvent *event)
{
    // Without this a second entry would add a second connection, and one result would be handled
    // twice.
    if (m_uploader)
        m_uploader->disconnect(this);
    HandlerState::onExit(event);
}
