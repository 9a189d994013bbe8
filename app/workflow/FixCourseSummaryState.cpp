/*
 * Does its whole job inside onEntry, with one delete request to the session and then the Reboot
 * signal, without waiting for a result.
 */
#include "FixCourseSummaryState.h"

#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "StateHelpers.h"

FixCourseSummaryState::FixCourseSummaryState(const QSharedPointer<IFilteredSessionManager> &session, QState *parent)
    : HandlerState(-1, parent)
    , m_session(session)
{ }

FixCourseSummaryState::~FixCourseSummaryState() = default;

void FixCourseSummaryState::onEntry(QEvent *event)
{
    const char category[] = "FixCourseSummaryState::onEntry";
    HandlerState::onEntry(event);
    if (!Util::assertNotNull(QString::fromLatin1(category), m_session))
        return;
    Logger::LogInformation(category, QStringLiteral("Deleting course summary file"));
    // Must stay ahead of the emit: a directly connected receiver of Reboot runs before emit
    // returns.
    m_session->onDeleteFile(FitnessFileInfo::getCourseSummaryName());
    emit Reboot();
}
