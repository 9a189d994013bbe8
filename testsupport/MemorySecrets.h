#pragma once

#include "ProxySecretStore.h"

// The proxy password's store of the tests: in memory, or refusing as a desktop without one does.
class MemorySecrets : public ProxySecretStore
{
public:
    Status readPassword(QString &password) override
    {
        ++reads;
        if (!available)
            return Unavailable;
        password = stored;
        return stored.isEmpty() ? Missing : Found;
    }
    Status writePassword(const QString &password) override
    {
        ++asked;
        if (!available)
            return Unavailable;
        ++writes;
        stored = password;
        return Found;
    }

    bool available = true;
    QString stored;
    int reads = 0;
    int writes = 0;
    // Writes asked for, taken or not.
    int asked = 0;
};
