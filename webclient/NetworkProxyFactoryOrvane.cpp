/*
 * Answers proxy queries either with a proxy fixed at construction or with one built from freshly
 * read settings.
 */
#include "NetworkProxyFactoryOrvane.h"

#include "Logger.h"
#include "OrvaneProxy.h"

INetworkProxyFactory::~INetworkProxyFactory() = default;

NetworkProxyFactoryOrvane::NetworkProxyFactoryOrvane(const OrvaneProxy *settings)
{
    const char category[] = "NetworkProxyFactoryOrvane::NetworkProxyFactoryOrvane";
    Logger::LogInformation(category, QString());
    if (settings) {
        Logger::LogInformation(category, QStringLiteral("Get provided proxy"));
        // The settings object itself is not kept, so later changes to it have no effect here.
        m_fixedProxy = settings->getNetworkProxy();
        // Needs its own flag, since a default proxy is also a valid fixed answer.
        m_useFixedProxy = true;
    }
}

QList<QNetworkProxy> NetworkProxyFactoryOrvane::queryProxy(const QNetworkProxyQuery &)
{
    const char category[] = "NetworkProxyFactory::queryProxy()";
    if (m_useFixedProxy) {
        Logger::LogInformation(category, QStringLiteral("Use provided proxy"));
        return { m_fixedProxy };
    }
    OrvaneProxy settings;
    settings.ReadSettings();
    return { settings.networkProxy(category) };
}
