#include "FixCourseSummaryState.h"

#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"

FixCourseSummaryState::FixCourseSummaryState(const QSharedPointer<IFilteredSessionManager> &session, QState *parent)
    : HandlerState(-1, parent)
    , m_session(session)
{ }

FixCourseSummaryState::~FixCourseSummaryState() = default;

void FixCourseSummaryState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    Logger::LogInformation("FixCourseSummaryState::onEntry", QStringLiteral("Deleting course summary file"));
    if (m_session)
        m_session->onDeleteFile(FitnessFileInfo::getCourseSummaryName());
    emit Reboot();
}
