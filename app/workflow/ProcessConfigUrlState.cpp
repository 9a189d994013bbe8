/*
 * Asks for a registration URL, checks it by fetching its configuration and then writes it to the
 * watch. Control runs from onEntry, which requests the URL, through onInformationResponse, which
 * starts the fetch, to onConfigOK, which stores the URL and starts the preferences write; the
 * PreferencesHandler's signals then become the state's own outcome. The reply object is made once
 * in the constructor and serves every entry.
 */
#include "ProcessConfigUrlState.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "IFilteredSessionManager.h"
#include "Logger.h"
#include "Preferences.h"
#include "PreferencesHandler.h"
#include "ProcessConfigServiceReply.h"
#include "StateHelpers.h"
#include "WatchData.h"

ProcessConfigUrlState::ProcessConfigUrlState(const QSharedPointer<IFilteredSessionManager> &session,
    const QSharedPointer<WatchData> &watchData, const QSharedPointer<QString> &configUrl, QState *parent)
    : HandlerState(0, parent)
    , m_session(session)
    , m_watchData(watchData)
    , m_configUrl(configUrl)
    , m_reply(new ProcessConfigServiceReply)
{ }

ProcessConfigUrlState::~ProcessConfigUrlState() = default;

void ProcessConfigUrlState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    Logger::LogInformation("ProcessConfigUrlState::onEntry", QString());
    emit requestInformation(QJsonObject { { QStringLiteral("registrationUrl"), 1 } });
}

void ProcessConfigUrlState::onExit(QEvent *event)
{
    // The reply object outlives the visit, so it is cut off here to keep a late signal from acting
    // on a state already left.
    m_reply->disconnect(this);
    if (m_preferencesHandler) {
        // The handler is deleted later, by the event loop, so its signals are cut now.
        m_preferencesHandler->disconnect();
        m_preferencesHandler.reset();
    }
    QState::onExit(event);
}

void ProcessConfigUrlState::onInformationResponse(QJsonObject resp)
{
    const QString url = resp.value(QStringLiteral("registrationUrl")).toString();
    const QString muid = m_watchData ? m_watchData->getMUID() : QString();
    Logger::LogInformation("ProcessConfigUrlState::onInformationResponse",
        QStringLiteral("%1: Custom registration to: %2").arg(muid, url));
    QWeakPointer<FitnessDeviceInfo const> device;
    if (m_watchData)
        device = m_watchData->getFitnessDeviceInfo();
    // A missing or non-text value gives an empty url, which is passed on like any other. The last
    // three callbacks all lead straight to ConfigFail.
    m_configService = getConfigService(this, m_reply, url, device, &ProcessConfigUrlState::onConfigOK,
        &ProcessConfigUrlState::onConfigUnavailableTime, &ProcessConfigUrlState::ConfigFail,
        &ProcessConfigUrlState::ConfigFail, &ProcessConfigUrlState::ConfigFail);
}

void ProcessConfigUrlState::onConfigUnavailableTime(QString)
{
    emit ConfigFail();
}

void ProcessConfigUrlState::onConfigOK()
{
    const char category[] = "ProcessConfigUrlState::onConfigOK";
    const QString url = m_configService ? m_configService->getConfigUrl() : QString();
    Logger::LogInformation(category, QStringLiteral("Valid config url: %1").arg(url));
    if (m_configUrl)
        *m_configUrl = url;
    // Without preferences the write below reports the error.
    if (const QSharedPointer<Preferences> preferences
        = m_watchData ? m_watchData->getPreferences().toStrongRef() : QSharedPointer<Preferences>())
        preferences->setConfigUrl(url);

    // Uses deleteLater because the exit can run while the handler is still emitting the signal
    // that caused it. The signals are connected before WriteToWatch, which can emit Error before
    // it returns.
    m_preferencesHandler.reset(new PreferencesHandler(m_session, m_watchData), &QObject::deleteLater);
    PreferencesHandler *handler = m_preferencesHandler.data();
    connect(handler, &PreferencesHandler::Written, this, &ProcessConfigUrlState::ConfigOK);
    connect(handler, &PreferencesHandler::Error, this, &ProcessConfigUrlState::PreferenceError);
    connect(handler, &PreferencesHandler::SessionDisconnected, this, &ProcessConfigUrlState::SessionDisconnected);
    Logger::LogInformation(category, QStringLiteral("Write preferences file"));
    handler->WriteToWatch();
}
