/*
 * Lets two independent answers meet before the account join starts: the configuration service
 * calls onStartRegistration itself, the settings read gets there through onReadSettings, and the
 * call that finds both in place goes on. The join then has its page opened, delivers the tokens,
 * which go into m_preferences and on to the watch data, and reports completion, upon which the
 * preferences are written to the watch. These steps share m_preferences from onEntry on, so the
 * tokens must have come before completion if the file is to hold them. onExit disconnects the
 * helpers and cancels the join.
 */
#include "KivaloRegistrationState.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFileInfo.h"
#include "IFilteredSessionManager.h"
#include "ISettings.h"
#include "JoinKivaloRequest.h"
#include "Logger.h"
#include "OpenUrl.h"
#include "Preferences.h"
#include "PreferencesHandler.h"
#include "ProcessConfigServiceReply.h"
#include "SettingsHandler.h"
#include "StateHelpers.h"
#include "UserProfile.h"
#include "WatchData.h"

#include <QUrl>

KivaloRegistrationState::KivaloRegistrationState(const QSharedPointer<QString> &configUrl,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<IFilteredSessionManager> &session,
    QState *parent)
    : HandlerState(-1, parent)
    , m_watchData(watchData)
    , m_session(session)
    , m_configUrl(configUrl)
    , m_reply(new ProcessConfigServiceReply)
{ }

KivaloRegistrationState::~KivaloRegistrationState() = default;

void KivaloRegistrationState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    const char category[] = "KivaloRegistrationState::onEntry";
    const QSharedPointer<FitnessDeviceInfo> device
        = m_watchData ? m_watchData->getFitnessDeviceInfo().toStrongRef() : QSharedPointer<FitnessDeviceInfo>();
    // Without it neither the settings nor the account join know the watch.
    if (!Util::assertNotNull(QString::fromLatin1(category), device)) {
        emit WatchError();
        return;
    }
    m_settingsHandler = StateHelpers::settingsHandlerFor(*device, m_session, m_settings);

    // Read at entry through the shared pointer, so a URL set after this object was built still
    // counts.
    const QString url = m_configUrl ? *m_configUrl : QString();
    Logger::LogInformation(category, QStringLiteral("Get ConfigService for registration - %1").arg(url));
    // Success leads to onStartRegistration; the other four targets are signals of this state, so
    // configuration trouble goes straight to the machine.
    m_configService = getConfigService(this, m_reply, url, device.toWeakRef(), &KivaloRegistrationState::onStartRegistration,
        &KivaloRegistrationState::ConfigUnavailableTime, &KivaloRegistrationState::ConfigUnavailable,
        &KivaloRegistrationState::ConfigTryReset, &KivaloRegistrationState::ConfigFail);
    // Drops the profile of an earlier visit, so that a configuration answer arriving later waits
    // for this visit's read.
    m_userProfile.reset();

    // When the watch data has preferences, this is the same object and not a copy: the changes
    // below, and the tokens later, show up there as well.
    m_preferences = m_watchData->getPreferences().toStrongRef();
    if (!m_preferences) {
        // A watch met for the first time: its preferences are the state's until the tokens come.
        m_preferences.reset(new Preferences(QString::fromStdWString(device->getMUID())));
        m_preferences->SetWatchName(PreferencesHandler::GetDefaultDeviceName(device->isMundroDevice()));
    }
    m_preferences->setConfigUrl(m_configService->getConfigUrl());
    if (device->isGolfDevice())
        m_preferences->SetKivaloAutoOpen(false);

    // Replaces the join of an earlier visit, which onExit cancelled but kept; deleteLater leaves
    // its destruction to the event loop.
    m_joinRequest.reset(new JoinKivaloRequest(this), &QObject::deleteLater);
    JoinKivaloRequest *join = m_joinRequest.data();
    connect(join, &JoinKivaloRequest::showWebPage, this, &KivaloRegistrationState::onShowWebPage);
    connect(join, &JoinKivaloRequest::kivaloTokensRetrieved, this, &KivaloRegistrationState::onKivaloTokensRetrieved);
    connect(join, &JoinKivaloRequest::kivaloRegistrationComplete, this,
        &KivaloRegistrationState::onKivaloRegistrationComplete);
    connect(join, &JoinKivaloRequest::kivaloRegistrationError, this, &KivaloRegistrationState::onKivaloRegistrationError);
    connect(join, &JoinKivaloRequest::kivaloRegistrationCancelled, this,
        &KivaloRegistrationState::onKivaloRegistrationCancelled);

    SettingsHandler *handler = m_settingsHandler.data();
    connect(handler, &SettingsHandler::Read, this, &KivaloRegistrationState::onReadSettings);
    connect(handler, &SettingsHandler::WatchError, this, &KivaloRegistrationState::onSettingsWatchError);
    connect(handler, &SettingsHandler::NoSettings, this, &KivaloRegistrationState::onNoSettings);
    handler->ReadFromWatch();
}

void KivaloRegistrationState::onExit(QEvent *event)
{
    if (m_session)
        m_session->disconnect(this);
    if (m_configService)
        m_configService->disconnect(this);
    m_reply->disconnect(this);
    if (m_joinRequest) {
        // Disconnected first, so that its cancel reaches nobody.
        m_joinRequest->disconnect(this);
        m_joinRequest->CancelRegistration();
    }
    if (m_settingsHandler) {
        m_settingsHandler->disconnect(this);
        m_settingsHandler.reset();
    }
    QState::onExit(event);
}

void KivaloRegistrationState::onReadSettings()
{
    Logger::LogInformation("KivaloRegistrationState::onReadSettings", QStringLiteral("Found settings file on watch"));
    // A non-null profile also marks the read as done; onStartRegistration tests for it.
    m_userProfile.reset(new UserProfile);
    *m_userProfile = m_settings->getUserProfile();
    onStartRegistration();
}

void KivaloRegistrationState::onNoSettings()
{
    Logger::LogInformation("KivaloRegistrationState::onNoSettings", QStringLiteral("No settings file on watch"));
    emit NoSettings();
}

void KivaloRegistrationState::onSettingsWatchError()
{
    Logger::LogError(0, "KivaloRegistrationState::onSettingsWatchError", QStringLiteral("Error getting Settings"));
    if (m_settingsHandler && m_settingsHandler->readRefused())
        emit WatchRefused();
    else
        emit WatchError();
}

void KivaloRegistrationState::onStartRegistration()
{
    const char category[] = "KivaloRegistrationState::onStartRegistration";
    // Returning quietly is the normal case for the first of the two answers. Service first:
    // m_userProfile is still null, and the later read starts the join. Profile first:
    // isConfigured() is still false, and the service's answer starts it. A service answer given
    // while onEntry is still setting up can stop here too, and the read then makes up for it.
    if (!m_configService || !m_configService->isConfigured() || !m_userProfile || !m_joinRequest)
        return;
    const QSharedPointer<FitnessDeviceInfo> device = m_watchData->getFitnessDeviceInfo().toStrongRef();
    if (!Util::assertNotNull(QString::fromLatin1(category), device)) {
        emit WatchError();
        return;
    }
    Logger::LogInformation(category, QStringLiteral("Starting registration"));
    m_joinRequest->StartRegistration(m_configService.data(), *m_userProfile, *device);
}

void KivaloRegistrationState::onShowWebPage(QString url)
{
    const QUrl page(url);
    // The query carries the registration's auth text, which has no place in a log.
    Logger::LogInformation("KivaloRegistrationState::onShowWebPage",
        QStringLiteral("Opening web page - %1").arg(page.toString(QUrl::RemoveQuery)));
    OpenUrl::open(page);
}

void KivaloRegistrationState::onKivaloTokensRetrieved(QString token, QString secret)
{
    m_preferences->SaveKivaloTokens(token, secret);
    // Handed over already here, so the watch data does not depend on the file written in
    // onKivaloRegistrationComplete.
    m_watchData->seedPreferences(*m_preferences);
}

void KivaloRegistrationState::onKivaloRegistrationComplete()
{
    const char category[] = "KivaloRegistrationState::onKivaloRegistrationComplete";
    if (!Util::assertNotNull(QString::fromLatin1(category), m_session)) {
        emit WatchError();
        return;
    }
    QByteArray bytes;
    // An empty file would leave the watch without a name, configuration URL or account.
    if (!serialise(*m_preferences, bytes) || bytes.isEmpty()) {
        Logger::LogError(0, category, QStringLiteral("Failed to serialise preferences"));
        emit RegistrationError(QString());
        return;
    }
    // The write is only started here; RegistrationComplete follows without waiting for its result.
    m_session->onWriteFile(FitnessFileInfo::getPreferencesName(), bytes);
    emit RegistrationComplete();
}

void KivaloRegistrationState::onKivaloRegistrationCancelled()
{
    emit RegistrationCancelled();
}

void KivaloRegistrationState::onKivaloRegistrationError()
{
    // sender() is set only while a signal is being delivered to this slot; on a plain call the
    // cast gives null and the failure text stays empty.
    const auto *join = qobject_cast<const JoinKivaloRequest *>(sender());
    emit RegistrationError(join ? join->failure().text() : QString());
}

bool KivaloRegistrationState::serialise(const Preferences &preferences, QByteArray &bytes) const
{
    return preferences.Serialize(bytes);
}
