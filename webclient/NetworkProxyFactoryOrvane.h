#pragma once

#include "INetworkProxyFactory.h"
#include "wharf_export.h"

class OrvaneProxy;

// Without fixed settings every query reads section Proxy of prefs.ini again, so a change saved
// on the settings page reaches the next request of every access manager.
class WHARF_EXPORT NetworkProxyFactoryOrvane : public INetworkProxyFactory
{
public:
    explicit NetworkProxyFactoryOrvane(const OrvaneProxy *settings = nullptr);

    // Always one proxy; the query is not consulted.
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query = QNetworkProxyQuery()) override;

private:
    QNetworkProxy m_fixedProxy;
    bool m_useFixedProxy = false;
};
