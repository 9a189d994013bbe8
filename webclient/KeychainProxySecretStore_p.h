#pragma once

#include "ProxySecretStore.h"

// The proxy password in the desktop's secret service (QtKeychain). Jobs run on one worker
// thread of their own, so a caller on any thread waits for at most kTimeoutMs and never runs
// a nested event loop.
class KeychainProxySecretStore : public ProxySecretStore
{
public:
    static constexpr int kTimeoutMs = 3000;

    Status readPassword(QString &password) override;
    Status writePassword(const QString &password) override;
};
