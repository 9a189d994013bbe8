/*
 * Settles which configuration URL applies, then either reports ConfigOK at once, if the service
 * already holds the configuration of that URL, or starts a fetch. The service's reply passes
 * through the m_reply relay, whose five outcome signals are forwarded under the same names. The
 * relay lives as long as the state, but its connections are made on entry and cut on exit.
 */
#include "GetDeviceConfigState.h"

#include "ConfigService.h"
#include "Logger.h"
#include "Preferences.h"
#include "ProcessConfigServiceReply.h"
#include "StateHelpers.h"
#include "SystemConfig.h"
#include "WatchData.h"

namespace {

const char category[] = "GetDeviceConfigState::onEntry";

} // namespace

GetDeviceConfigState::GetDeviceConfigState(const QSharedPointer<WatchData> &watchData, QState *parent)
    : HandlerState(-1, parent)
    , m_watchData(watchData)
    , m_reply(new ProcessConfigServiceReply)
{ }

GetDeviceConfigState::~GetDeviceConfigState() = default;

void GetDeviceConfigState::onEntry(QEvent *event)
{
    HandlerState::onEntry(event);
    ProcessConfigServiceReply *relay = m_reply.data();
    connect(relay, &ProcessConfigServiceReply::ConfigOK, this, &GetDeviceConfigState::ConfigOK);
    connect(relay, &ProcessConfigServiceReply::ConfigUnavailableTime, this, &GetDeviceConfigState::ConfigUnavailableTime);
    connect(relay, &ProcessConfigServiceReply::ConfigUnavailable, this, &GetDeviceConfigState::ConfigUnavailable);
    connect(relay, &ProcessConfigServiceReply::ConfigTryReset, this, &GetDeviceConfigState::ConfigTryReset);
    connect(relay, &ProcessConfigServiceReply::ConfigFail, this, &GetDeviceConfigState::ConfigFail);

    const QString name = QString::fromLatin1(category);
    if (!Util::assertNotNull(name, m_watchData))
        return;
    const QWeakPointer<Preferences> weakPreferences = m_watchData->getPreferences();
    if (!Util::assertNotNull(name, weakPreferences))
        return;
    const QSharedPointer<Preferences> preferences = weakPreferences.toStrongRef();
    const QWeakPointer<ConfigService> weakService = m_watchData->getConfigService();
    if (!Util::assertNotNull(name, weakService))
        return;
    const QSharedPointer<ConfigService> service = weakService.toStrongRef();
    // Unique: however often the state is entered, one reply gives one outcome.
    connect(service.data(), &ConfigService::configServiceReply, relay, &ProcessConfigServiceReply::onConfigServiceReply,
        Qt::UniqueConnection);
    // Held as a QPointer, which turns null if the service is deleted, so onExit can tell whether
    // there is still something to disconnect.
    m_connectedService = service.data();

    const QString stored = preferences->getConfigUrl();
    const QString defaultUrl = SystemConfig::GetDefaultConfigUrl();
    QString url = stored;
    // A watch registered to another service environment keeps its URL unless told otherwise.
    const bool keepStored = !stored.isEmpty()
        && (stored == defaultUrl || !SystemConfig::HaveForceCommand(QStringLiteral("UPDATE-CONFIG-URL")));
    // Cases: an empty stored URL gives the default; a stored URL equal to the default is kept; a
    // different one is kept too, unless the force command is present, and then the default
    // replaces it.
    if (!keepStored) {
        Logger::LogInformation(category,
            QStringLiteral("Set default ConfigURL: %1 (%2)")
                .arg(defaultUrl, stored.isEmpty() ? QStringLiteral("was empty") : QStringLiteral("forced update")));
        // In memory: it reaches the watch with the next preferences write.
        preferences->setConfigUrl(defaultUrl);
        url = defaultUrl;
    }
    Logger::LogInformation(category, QStringLiteral("Get ConfigService. URL: %1").arg(url));

    // Both tests are needed: a service configured from another URL holds the wrong document for
    // this watch and has to fetch again.
    if (service->isConfigured() && service->getConfigUrl() == url) {
        Logger::LogInformation(category, QStringLiteral("ConfigService already configured"));
        // Sent by the state itself, because without a fetch there is no reply for the relay to
        // turn into an outcome.
        emit ConfigOK();
        return;
    }
    // Comes after the relay is connected, so a reply made inside the call still gets through.
    service->getConfiguration(url);
}

void GetDeviceConfigState::onExit(QEvent *event)
{
    // The service entry connected, even if the watch data has replaced it since.
    if (m_connectedService)
        m_connectedService->disconnect(m_reply.data());
    m_connectedService.clear();
    // The relay outlives the visit. Without this, a second entry would connect its signals again
    // and each outcome would be emitted twice.
    m_reply->disconnect(this);
    HandlerState::onExit(event);
}
