/*
 * Looks for crash data on entry, then either waits for the user's choice or cleans up and emits
 * Continue() within the same call.
 */
#include "CrashReporterState.h"

#include "CrashReportUploader.h"
#include "Logger.h"

CrashReporterState::CrashReporterState(const QSharedPointer<CrashReportUploader> &uploader, QState *parent)
    : HandlerState(-1, parent)
    , m_uploader(uploader)
{ }

CrashReporterState::~CrashReporterState() = default;

void CrashReporterState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    if (!m_uploader) {
        Logger::LogError(0, "CrashReporterState::onEntry", QStringLiteral("Shared pointer is NULL."));
        // With no uploader neither Waiting() nor Continue() is emitted.
        return;
    }
    m_uploader->Init();
    if (m_uploader->IsCrashDataAvailable()) {
        setProgress(0, false);
        emit Waiting();
        return;
    }
    m_uploader->CleanUp();
    emit Continue();
}

void CrashReporterState::onDontSend()
{
    // Cleans up before the signal, which moves the machine on.
    if (m_uploader)
        m_uploader->CleanUp();
    emit DontSend();
}
