#pragma once

#include "ProxySecretStore.h"

// The proxy password's store of the tests, in memory.
class MemorySecrets : public ProxySecretStore
{
public:
    Status readPassword(QString &password) override
    {
        password = stored;
        return stored.isEmpty() ? Missing : Found;
    }
    Status writePassword(const QString &password) override
    {
        stored = password;
        return Found;
    }
    QString stored;
};
