/*
 * Shows the oldest supported system's name as an error detail, or passes straight on while a time
 * stamp shared by all instances is recent.
 */
#include "OrvaneUpdateOSUnsupportedState.h"

#include "OrvaneUpdateManager.h"
#include "SysInfo.h"

QDateTime OrvaneUpdateOSUnsupportedState::mLastShown;

OrvaneUpdateOSUnsupportedState::OrvaneUpdateOSUnsupportedState(
    const QString &id, const QSharedPointer<OrvaneUpdateManager> &updateManager, QState *parent)
    : ErrorState(HandlerErrors::E_ORVANE_UNSUPPORTED_OS, id, updateManager, parent)
    , m_updateManager(updateManager)
{ }

OrvaneUpdateOSUnsupportedState::~OrvaneUpdateOSUnsupportedState() = default;

void OrvaneUpdateOSUnsupportedState::onEntry(QEvent *event)
{
    ErrorState::onEntry(event);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Shown on 1 March at 10:00 UTC, the notice is skipped until 8 March at 10:00. Skipping leaves
    // the stamp alone, so repeated visits do not extend the pause.
    if (mLastShown.isValid() && now < mLastShown.addDays(7)) {
        emit Continue();
        return;
    }
    mLastShown = now;
    const QString minimum = m_updateManager ? m_updateManager->getMinSupportedOS() : QString();
    setErrorInfo(SysInfo::getNameFromOSVersion(minimum));
}
