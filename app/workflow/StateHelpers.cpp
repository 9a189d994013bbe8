#include "StateHelpers.h"

#include "ConfigService.h"
#include "FitnessDeviceInfo.h"
#include "ISettings.h"
#include "ISettingsFactory.h"
#include "Locales.h"
#include "Logger.h"
#include "NetworkProxyFactoryOrvane.h"
#include "SessionError.h"
#include "SettingsHandler.h"
#include "SystemConfig.h"

void Util::detail::logNullPointer(const QString &name, const char *message)
{
    Logger::LogError(0, name.toLatin1().constData(), QString::fromLatin1(message));
}

bool StateHelpers::logOtherSessionError(const char *category, const SessionError &error)
{
    const QString text = error.toString();
    if (error.isMinor()) {
        Logger::LogInformation(category, QStringLiteral("Ignore error: %1").arg(text));
        return false;
    }
    Logger::LogInformation(category, QStringLiteral("Session error: %1").arg(text));
    return true;
}

QSharedPointer<SettingsHandler> StateHelpers::settingsHandlerFor(const FitnessDeviceInfo &device,
    const QSharedPointer<IFilteredSessionManager> &session, QSharedPointer<ISettings> &settings)
{
    settings = QSharedPointer<ISettings>(ISettingsFactory::create(device));
    return QSharedPointer<SettingsHandler>(new SettingsHandler(settings, session), &QObject::deleteLater);
}

QSharedPointer<ConfigService> StateHelpers::startConfigService(const QSharedPointer<ProcessConfigServiceReply> &reply,
    const QString &url, const QWeakPointer<FitnessDeviceInfo const> &deviceInfo)
{
    // Without device information the fetch still runs, so the caller hears one of the five
    // outcomes instead of waiting for ever.
    QSharedPointer<FitnessDeviceInfo const> device = deviceInfo.toStrongRef();
    if (!Util::assertNotNull(QStringLiteral("getConfigService"), deviceInfo))
        device.reset(new FitnessDeviceInfo);
    const ConfigService::Params params(SystemConfig::ApplicationVersion(), *device, Locales::instance().getLocale(),
        ConfigService::getEphemerisDays());
    QSharedPointer<ConfigService> service(
        new ConfigService(params, new NetworkProxyFactoryOrvane()), &QObject::deleteLater);
    if (reply) {
        QObject::connect(service.data(), &ConfigService::configServiceReply, reply.data(),
            &ProcessConfigServiceReply::onConfigServiceReply);
    }
    service->getConfiguration(url);
    return service;
}
