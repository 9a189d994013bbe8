/*
 * Runs as a chain of signals: onEntry builds a settings handler and starts the read,
 * onReadSettings requests the profile and passes the settings along, onKivaloSettingsRetrieved
 * puts the profile into the same settings object and starts the write, and onWrittenSettings ends
 * the state. A failure, or a missing file or user, leaves the chain at the step where it shows up.
 * A timer drives the progress bar independently of the chain. The handler and the request belong
 * to one visit, and onExit cuts both off.
 */
#include "GetKivaloSettingsState.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "GetUserRequestKivalo.h"
#include "IFilteredSessionManager.h"
#include "ISettings.h"
#include "Logger.h"
#include "Preferences.h"
#include "SettingsHandler.h"
#include "StateHelpers.h"
#include "TimedProgressMonitor.h"
#include "WatchData.h"

#include <QTimer>

namespace {

// In seconds, while the tick is in milliseconds: the bar counts as complete once 5 * 1000 = 5000
// ms have passed since entry, after about five ticks.
constexpr int kExpectedSecs = 5;
constexpr int kProgressTickMs = 1000;

} // namespace

GetKivaloSettingsState::GetKivaloSettingsState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<QStringList> &shownProblems, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
    , m_shownProblems(shownProblems)
    , m_progressTimer(new QTimer)
    , m_progressMonitor(new TimedProgressMonitor(kExpectedSecs))
{
    connect(m_progressTimer.data(), &QTimer::timeout, this, &GetKivaloSettingsState::onProgress);
}

GetKivaloSettingsState::~GetKivaloSettingsState() = default;

void GetKivaloSettingsState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    const char category[] = "GetKivaloSettingsState::onEntry";
    setProgress(0, true);
    m_progressMonitor->Start();
    m_sinceEntry.start();
    m_progressTimer->start(kProgressTickMs);
    Logger::LogInformation(category, QStringLiteral("Read current device settings"));

    // Null watch data gives a null device and ends the work here, so the later slots use
    // m_watchData without a check of their own.
    const QSharedPointer<FitnessDeviceInfo> device
        = m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    // Settings of a guessed model could be read from the wrong place and written over.
    if (!Util::assertNotNull(QString::fromLatin1(category), device)) {
        emit WatchError();
        return;
    }
    // m_settings is set nowhere else in this class, so this call has to fill it; later steps
    // change the profile through m_settings and write through the handler.
    m_settingsHandler = StateHelpers::settingsHandlerFor(*device, m_session, m_settings);
    SettingsHandler *handler = m_settingsHandler.data();
    connect(handler, &SettingsHandler::Read, this, &GetKivaloSettingsState::onReadSettings);
    connect(handler, &SettingsHandler::WatchError, this, &GetKivaloSettingsState::onWatchError);
    connect(handler, &SettingsHandler::WatchResponseError, this, &GetKivaloSettingsState::onWatchResponseError);
    connect(handler, &SettingsHandler::NoSettings, this, &GetKivaloSettingsState::onNoSettings);
    connect(handler, &SettingsHandler::Written, this, &GetKivaloSettingsState::onWrittenSettings);
    // Started after the connections, so that an answer given during the call still reaches the
    // slots.
    handler->ReadFromWatch();
}

void GetKivaloSettingsState::onExit(QEvent *event)
{
    m_progressTimer->stop();
    // Disconnected first, so that a late answer finds no slot. The request's deleter is
    // deleteLater, so it can be dropped here even while one of its own signals is being delivered,
    // as when onKivaloSettingsMissing makes the machine leave.
    if (m_profileRequest) {
        m_profileRequest->disconnect(this);
        m_profileRequest.reset();
    }
    if (m_settingsHandler) {
        m_settingsHandler->disconnect(this);
        m_settingsHandler.reset();
    }
    QState::onExit(event);
}

void GetKivaloSettingsState::onProgress()
{
    // Read once a second, the curve peaks just under 100 and then falls; once the expected
    // time is up the bar shows the full 100.
    if (m_sinceEntry.isValid() && m_sinceEntry.elapsed() >= kExpectedSecs * 1000)
        m_progressMonitor->ensureComplete();
    // The conversion drops the fraction: 99.7 shows as 99, so a full bar needs the monitor to
    // reach 100.
    setProgress(int(m_progressMonitor->progressPercent()), false);
}

void GetKivaloSettingsState::onReadSettings()
{
    const char category[] = "GetKivaloSettingsState::onReadSettings";
    const QSharedPointer<Preferences> preferences = m_watchData->getPreferences().toStrongRef();
    Logger::LogInformation(category, QStringLiteral("Got device settings => Request server settings"));
    const QSharedPointer<ConfigService> service = m_watchData->getConfigService().toStrongRef();
    if (!Util::assertNotNull(QString::fromLatin1(category), preferences)
        || !Util::assertNotNull(QString::fromLatin1(category), service)) {
        emit WatchError();
        return;
    }
    QString token;
    QString secret;
    preferences->GetKivaloTokens(token, secret);
    const QByteArray settings = m_settingsHandler->GetSettingsSync();
    // The request gets a weak reference and the strong one held here ends with the slot, so this
    // state does not keep the service alive.
    m_profileRequest.reset(new GetUserRequestKivalo(service.toWeakRef(), token, secret, settings), &QObject::deleteLater);
    GetUserRequestKivalo *request = m_profileRequest.data();
    connect(request, &GetUserRequestKivalo::kivaloUserRetrieved, this, &GetKivaloSettingsState::onKivaloSettingsRetrieved);
    connect(request, &GetUserRequestKivalo::kivaloUserFailure, this, &GetKivaloSettingsState::onKivaloSettingsFailure);
    connect(request, &GetUserRequestKivalo::kivaloUserMissing, this, &GetKivaloSettingsState::onKivaloSettingsMissing);
    // Sent before the request starts, so that an answer during the call cannot put false ahead of
    // true.
    emit waitingForService(true);
    request->GetUserProfile();
}

void GetKivaloSettingsState::onKivaloSettingsRetrieved(UserProfile profile)
{
    Logger::LogInformation("GetKivaloSettingsState::onKivaloSettingsRetrieved", QStringLiteral("Update device settings"));
    emit waitingForService(false);
    m_profile = profile;
    // Stored before the write, so a failed write still leaves the account's answer.
    m_watchData->setSendAnonymousData(m_profile.isAnonymousUpload());
    // The handler was made together with m_settings, so the profile has to be in there before the
    // write starts.
    m_settings->setUserProfile(m_profile);
    m_settingsHandler->WriteToWatch();
}

void GetKivaloSettingsState::onWrittenSettings()
{
    Logger::LogInformation("GetKivaloSettingsState::onWittenSettings", QStringLiteral("Updated Settings => done"));
    emit Done();
}

void GetKivaloSettingsState::onKivaloSettingsMissing()
{
    Logger::LogInformation("GetKivaloSettingsState::onKivaloSettingsMissing", QStringLiteral("Kivalo user not found"));
    emit NotRegistered();
}

void GetKivaloSettingsState::onKivaloSettingsFailure()
{
    Logger::LogError(0, "GetKivaloSettingsState::onKivaloSettingsFailure", QStringLiteral("Error getting Kivalo settings"));
    emit NetworkError();
}

void GetKivaloSettingsState::onWatchError()
{
    Logger::LogError(0, "GetKivaloSettingsState::onWatchError", QStringLiteral("Error updating Settings"));
    // Asked before any signal goes out, because leaving the state resets the handler.
    if (m_settingsHandler && m_settingsHandler->readRefused())
        emit WatchRefused();
    else
        emit WatchError();
}

void GetKivaloSettingsState::onWatchResponseError()
{
    const char category[] = "GetKivaloSettingsState::onResponseWatchError";
    Logger::LogError(0, category, QStringLiteral("Error, watch rejected settings changes"));
    // An empty detail means there is nothing new to show; the state then ends with Done, as after
    // a successful write, although the watch rejected the changes.
    const QString detail = StateHelpers::settingsProblemToShow(m_shownProblems, m_settings.data(), category);
    if (detail.isEmpty())
        emit Done();
    else
        emit WatchResponseError(detail);
}

void GetKivaloSettingsState::onNoSettings()
{
    Logger::LogError(0, "GetKivaloSettingsState::onNoSettings", QStringLiteral("No settings file"));
    emit NoSettings();
}
