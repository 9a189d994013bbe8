/*
 * Works in one pass on entry: find or create the preferences, change them in memory, then hand the
 * write to a fresh preferences handler. The handler's signals become this state's outcome, with a
 * lost session counted as an error. The preferences must be changed before the write starts, and
 * the handler lives only until exit, the next entry or destruction.
 */
#include "RegistrationDeclinedState.h"

#include "FitnessDeviceInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "Preferences.h"
#include "PreferencesHandler.h"
#include "StateHelpers.h"
#include "WatchData.h"

RegistrationDeclinedState::RegistrationDeclinedState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<QString> &configUrl, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
    , m_configUrl(configUrl)
{ }

RegistrationDeclinedState::~RegistrationDeclinedState()
{
    releaseWriter();
}

void RegistrationDeclinedState::onEntry(QEvent *event)
{
    const char category[] = "RegistrationDeclinedState::onEntry";
    Logger::LogInformation(category, QString());
    HandlerState::onEntry(event);
    if (!Util::assertNotNull(QString::fromLatin1(category), m_watchData))
        return;

    QSharedPointer<Preferences> preferences = m_watchData->getPreferences().toStrongRef();
    if (!preferences) {
        // Declined before the watch ever held a preferences file.
        const QSharedPointer<FitnessDeviceInfo> info = m_watchData->getFitnessDeviceInfo().toStrongRef();
        // The device information's identifier is preferred; the one kept in the watch data is the
        // fallback.
        const QString muid = info ? QString::fromStdWString(info->getMUID()) : m_watchData->getMUID();
        Preferences created(muid);
        created.SetWatchName(PreferencesHandler::GetDefaultDeviceName(info && info->isMundroDevice()));
        created.setConfigUrl(m_configUrl ? *m_configUrl : QString());
        m_watchData->seedPreferences(created);
        // Fetched again so that the changes below go to the object the watch data holds, not to
        // the local one.
        preferences = m_watchData->getPreferences().toStrongRef();
    }
    if (preferences) {
        preferences->SetDeclinedRegistration(true);
        preferences->DisableKivalo();
    }

    // A second entry must not leave an older handler connected.
    releaseWriter();
    m_writer.reset(new PreferencesHandler(m_session, m_watchData));
    PreferencesHandler *writer = m_writer.data();
    connect(writer, &PreferencesHandler::Written, this, &RegistrationDeclinedState::Okay);
    connect(writer, &PreferencesHandler::Error, this, &RegistrationDeclinedState::Error);
    connect(writer, &PreferencesHandler::SessionDisconnected, this, &RegistrationDeclinedState::Error);
    Logger::LogInformation(category, QStringLiteral("Write preferences file"));
    writer->WriteToWatch();
}

void RegistrationDeclinedState::onExit(QEvent *event)
{
    releaseWriter();
    if (m_session)
        m_session->disconnect(this);
    HandlerState::onExit(event);
}

void RegistrationDeclinedState::releaseWriter()
{
    if (!m_writer)
        return;
    // Disconnected before it is let go, so a late result cannot reach this state.
    m_writer->disconnect(this);
    m_writer.reset();
}
