#pragma once

#include "wharf_export.h"

#include <QString>
#include <memory>

// Where the proxy password lives instead of prefs.ini: the desktop's secret service unless a
// test installs another store. OrvaneProxy reads it once per process, within a bound, and
// keeps it, so proxy queries never wait on the desktop.
class WHARF_EXPORT ProxySecretStore
{
public:
    enum Status { Found, Missing, Unavailable };

    virtual ~ProxySecretStore();
    virtual Status readPassword(QString &password) = 0;
    // An empty password removes the stored one.
    virtual Status writePassword(const QString &password) = 0;

    // Replaces the store and forgets the kept password; null brings back the desktop's.
    static void install(std::unique_ptr<ProxySecretStore> store);

    // The stored password, read from the store on the first call only.
    static QString cachedPassword();
    // Writes the password when it differs from the one kept; without a store it is kept for
    // this process only, with one warning.
    static void storePassword(const QString &password);
};
