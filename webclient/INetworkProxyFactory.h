#pragma once

#include "wharf_export.h"

#include <QList>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>

// The proxy factory that a configuration service hands to its access manager.
class WHARF_EXPORT INetworkProxyFactory : public QNetworkProxyFactory
{
public:
    ~INetworkProxyFactory() override;
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override = 0;
};
