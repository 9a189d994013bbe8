/*
 * Asks the configuration service for one URL on entry and turns the answer into a signal that the
 * state machine can leave on. The service's reply goes to the processor, whose verdict signals are
 * forwarded as this state's own. Both sets of connections last from entry to exit, so onEntry()
 * and onExit() must stay matched.
 */
#include "GetAppConfigState.h"

#include "ConfigService.h"
#include "Logger.h"
#include "ProcessConfigServiceReply.h"

GetAppConfigState::GetAppConfigState(
    const QSharedPointer<ConfigService> &service, const QString &configUrl, QState *parent)
    : HandlerState(0, parent)
    , m_service(service)
    , m_configUrl(configUrl)
    , m_processor(new ProcessConfigServiceReply)
{ }

GetAppConfigState::~GetAppConfigState() = default;

void GetAppConfigState::onEntry(QEvent *event)
{
    const char category[] = "GetAppConfigState::onEntry";
    HandlerState::onEntry(event);
    if (!m_service) {
        Logger::LogError(0, category, QStringLiteral("Shared pointer is NULL."));
        return;
    }
    ProcessConfigServiceReply *processor = m_processor.data();
    connect(processor, &ProcessConfigServiceReply::ConfigOK, this, &GetAppConfigState::ConfigOK);
    connect(processor, &ProcessConfigServiceReply::ConfigUnavailableTime, this,
        &GetAppConfigState::ConfigUnavailableTime);
    connect(processor, &ProcessConfigServiceReply::ConfigUnavailable, this, &GetAppConfigState::ConfigUnavailable);
    connect(processor, &ProcessConfigServiceReply::ConfigTryReset, this, &GetAppConfigState::ConfigFail);
    connect(processor, &ProcessConfigServiceReply::ConfigFail, this, &GetAppConfigState::ConfigFail);
    // Connected before the request goes out, so that even a reply delivered during
    // getConfiguration() is handled.
    connect(m_service.data(), &ConfigService::configServiceReply, processor,
        &ProcessConfigServiceReply::onConfigServiceReply);

    Logger::LogInformation(category, QStringLiteral("Get ConfigService. URL: %1").arg(m_configUrl));
    m_service->getConfiguration(m_configUrl);
}

void GetAppConfigState::onExit(QEvent *event)
{
    // Without these two disconnects a second entry would connect everything twice and report each
    // outcome twice.
    m_processor->disconnect(this);
    if (m_service)
        m_service->disconnect(m_processor.data());
    HandlerState::onExit(event);
}
