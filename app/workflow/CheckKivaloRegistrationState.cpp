/*
 * Sorts a watch by its stored registration choice and emits a signal for the workflow to branch
 * on. Everything happens in entry, in a fixed order: missing preferences, then an enabled
 * exporter, then a recorded refusal, then the plain unregistered case.
 */
#include "CheckKivaloRegistrationState.h"

#include "Logger.h"
#include "Preferences.h"
#include "StateHelpers.h"
#include "WatchData.h"

CheckKivaloRegistrationState::CheckKivaloRegistrationState(const QSharedPointer<WatchData> &watchData, QState *parent)
    : QState(parent)
    , m_watchData(watchData)
{ }

CheckKivaloRegistrationState::~CheckKivaloRegistrationState() = default;

void CheckKivaloRegistrationState::onEntry(QEvent *event)
{
    const char category[] = "CheckKivaloRegistrationState::onEntry";
    QState::onEntry(event);
    const QString name = QString::fromLatin1(category);
    if (!Util::assertNotNull(name, m_watchData))
        return;
    const QWeakPointer<Preferences> weakPreferences = m_watchData->getPreferences();
    // Without preferences the watch cannot be registered: the first-use page offers it, and a
    // decline there creates them.
    if (!Util::assertNotNull(name, weakPreferences)) {
        emit NotRegistered();
        return;
    }
    const QSharedPointer<Preferences> preferences = weakPreferences.toStrongRef();
    const QString muid = m_watchData->getMUID();
    // An enabled exporter outranks an earlier refusal and clears it. Were the refusal asked first,
    // a watch registered after declining would still leave as declined.
    if (preferences->isExporterEnabled(Preferences::KivaloExporter)) {
        Logger::LogInformation(category, QStringLiteral("Watch %1 registered with Kivalo").arg(muid));
        preferences->SetDeclinedRegistration(false);
        emit Registered();
    } else if (m_watchData->getDeclinedRegistration()) {
        Logger::LogInformation(category, QStringLiteral("Watch %1 declined registration").arg(muid));
        // A refusal also switches off anonymous data, before the signal lets the workflow move on.
        m_watchData->setSendAnonymousData(false);
        emit DeclinedRegistration();
    } else {
        Logger::LogInformation(category, QStringLiteral("Watch %1 not registered with Kivalo").arg(muid));
        emit NotRegistered();
    }
}
