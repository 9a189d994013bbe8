/*
 * Gets the watch's preferences in two stages. Entry listens to the session and asks for the file
 * list; once the list shows a preferences file, the session connections are cut and a
 * PreferencesHandler takes over both the read and the error reports. A good read ends in
 * GotPreferenceInfo, after a blank watch name has been given a default. The reader is released
 * when the state is left or destroyed.
 */
#include "GetDevicePrefsState.h"

#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "Preferences.h"
#include "PreferencesHandler.h"
#include "StateHelpers.h"
#include "WatchData.h"

#include <QStringList>

GetDevicePrefsState::GetDevicePrefsState(
    const QSharedPointer<IFilteredSessionManager> &session, const QSharedPointer<WatchData> &watchData, QState *parent)
    : QState(parent)
    , m_session(session)
    , m_watchData(watchData)
{ }

GetDevicePrefsState::~GetDevicePrefsState()
{
    // Covers destruction of a state that was not exited first, where onExit has not released the
    // reader.
    releaseReader();
}

void GetDevicePrefsState::onEntry(QEvent *event)
{
    const char category[] = "GetDevicePrefsState::onEntry";
    QState::onEntry(event);
    if (!m_watchData || !m_session) {
        Logger::LogError(0, category, QStringLiteral("Shared pointer is NULL."));
        Logger::LogInformation(category, QStringLiteral("ERROR: WatchData/SessionManager not set-up"));
        emit PreferenceError();
        return;
    }
    IFilteredSessionManager *view = m_session.data();
    connect(view, &IFilteredSessionManager::sessionFilesListed, this, &GetDevicePrefsState::onSessionFilesListed);
    connect(view, &IFilteredSessionManager::sessionError, this, &GetDevicePrefsState::onSessionError);
    connect(view, &IFilteredSessionManager::sessionDisconnected, this, &GetDevicePrefsState::SessionDisconnected);
    Logger::LogInformation(category, QStringLiteral("Get list of files"));
    // The connections above must exist first, or a list delivered inside the call would go unseen.
    m_session->onReadFiles();
}

void GetDevicePrefsState::onExit(QEvent *event)
{
    releaseReader();
    if (m_session)
        m_session->disconnect(this);
    QState::onExit(event);
}

void GetDevicePrefsState::onSessionFilesListed(QFitnessFileMap aFiles)
{
    const char category[] = "GetDevicePrefsState::onSessionFilesListed";
    Logger::LogInformation(category, QStringList(aFiles.keys()).join(QLatin1Char(',')));
    // A list with no files at all is an error, unlike one that merely lacks the preferences file,
    // which gets its own signal below.
    if (aFiles.isEmpty()) {
        Logger::LogInformation(category, QStringLiteral("ERROR: No files on watch!"));
        emit PreferenceError();
        return;
    }
    if (!aFiles.contains(FitnessFileInfo::getPreferencesName())) {
        Logger::LogInformation(category, QStringLiteral("No preferences file"));
        emit NoPreferenceFile();
        return;
    }

    // From here on the reader answers for the session.
    m_session->disconnect(this);
    // Drops any earlier reader, so that only the new one can signal this state.
    releaseReader();
    m_reader.reset(new PreferencesHandler(m_session, m_watchData));
    PreferencesHandler *reader = m_reader.data();
    // Read goes to a slot while the other three are forwarded directly, because the watch name may
    // need filling in before success is announced.
    connect(reader, &PreferencesHandler::Read, this, &GetDevicePrefsState::onGotPreferences);
    connect(reader, &PreferencesHandler::Error, this, &GetDevicePrefsState::PreferenceError);
    connect(reader, &PreferencesHandler::InvalidPrefs, this, &GetDevicePrefsState::InvalidPreferenceFile);
    connect(reader, &PreferencesHandler::SessionDisconnected, this, &GetDevicePrefsState::SessionDisconnected);
    Logger::LogInformation(category, QStringLiteral("Read preferences file"));
    reader->ReadFromWatch();
}

void GetDevicePrefsState::onSessionError(SessionError aError)
{
    const char category[] = "GetDevicePrefsState::onSessionError";
    const QString text = aError.toString();
    // Types 3 and 24 count as a lost session, 1 and 12 as a failed listing. The rest are left to
    // the shared helper after the switch.
    switch (aError.mType) {
    case 3:
    case 24:
        Logger::LogInformation(category, QStringLiteral("Session disconnected: %1").arg(text));
        emit SessionDisconnected();
        return;
    case 1:
    case 12:
        Logger::LogInformation(category, QStringLiteral("Error listing files: %1").arg(text));
        emit PreferenceError();
        return;
    default:
        break;
    }
    // The helper's result decides whether the error ends the listing. On false no signal is sent,
    // the connections stay, and the state keeps waiting for the file list.
    if (StateHelpers::logOtherSessionError(category, aError))
        emit PreferenceError();
}

void GetDevicePrefsState::onGotPreferences()
{
    const QSharedPointer<Preferences> preferences
        = m_watchData ? m_watchData->getPreferences().toStrongRef() : QSharedPointer<Preferences>();
    // Trimming is for the test only: a name of nothing but spaces counts as blank, while a name
    // with spaces around it is kept unchanged. Without a preferences object the naming is skipped
    // and success is still reported.
    if (preferences && preferences->GetWatchName().trimmed().isEmpty()) {
        const QSharedPointer<FitnessDeviceInfo> info = m_watchData->getFitnessDeviceInfo().toStrongRef();
        // Missing device information passes false, the same as for a watch that is not a Mundro
        // device.
        const QString name = PreferencesHandler::GetDefaultDeviceName(info && info->isMundroDevice());
        Logger::LogInformation("GetDevicePrefsState::onGotPreferences", QStringLiteral("Setting name to '%1'").arg(name));
        // In memory only: it reaches the watch with the next preferences write.
        preferences->SetWatchName(name);
    }
    emit GotPreferenceInfo();
}

// Does nothing when there is no reader, so onExit and the destructor can both call it. The
// disconnect comes first, so nothing the reader emits while being let go reaches the state.
void GetDevicePrefsState::releaseReader()
{
    if (!m_reader)
        return;
    m_reader->disconnect(this);
    m_reader.reset();
}
