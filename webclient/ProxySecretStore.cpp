/*
 * Keeps one proxy password in memory in front of a replaceable store. The first cachedPassword()
 * reads the store, storePassword() writes through it and updates the same copy, and install()
 * swaps the store and resets that state. These three hold one non-recursive mutex, also while the
 * store reads or writes, so a store must not call back into them.
 */
#include "ProxySecretStore.h"

#include "KeychainProxySecretStore_p.h"
#include "Logger.h"

#include <mutex>

namespace {

struct Kept
{
    std::mutex mutex;
    std::unique_ptr<ProxySecretStore> store;
    bool loaded = false;
    QString password;
    bool warned = false;

    // Call with the mutex held. The keychain store is made on first use, so installing another one
    // beforehand avoids creating it.
    ProxySecretStore &current()
    {
        if (!store)
            store = std::make_unique<KeychainProxySecretStore>();
        return *store;
    }

    void warnOnce(const char *category, const QString &message)
    {
        if (warned)
            return;
        warned = true;
        Logger::LogWarning(category, message);
    }
};

Kept &kept()
{
    static Kept instance;
    return instance;
}

} // namespace

ProxySecretStore::~ProxySecretStore() = default;

void ProxySecretStore::install(std::unique_ptr<ProxySecretStore> store)
{
    Kept &state = kept();
    std::lock_guard<std::mutex> lock(state.mutex);
    state.store = std::move(store);
    state.loaded = false;
    state.password.clear();
    state.warned = false;
}

QString ProxySecretStore::cachedPassword()
{
    Kept &state = kept();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.loaded) {
        // Set whatever the read brings: after Missing or Unavailable the store is not asked again,
        // and the password stays empty until storePassword() or install() changes it.
        state.loaded = true;
        QString password;
        const Status status = state.current().readPassword(password);
        if (status == Found)
            state.password = password;
        else if (status == Unavailable)
            state.warnOnce("ProxySecretStore::cachedPassword", QStringLiteral("No secret store: proxy password unknown"));
    }
    return state.password;
}

void ProxySecretStore::storePassword(const QString &password)
{
    Kept &state = kept();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.loaded && state.password == password)
        return;
    // Nothing typed and nothing read: there is nothing to store, nor to remove.
    if (!state.loaded && password.isEmpty())
        return;
    if (state.current().writePassword(password) == Unavailable)
        state.warnOnce("ProxySecretStore::storePassword",
            QStringLiteral("No secret store: proxy password kept for this session only"));
    // A password stored before any read counts as loaded, so cachedPassword() returns it without
    // reading the store.
    state.loaded = true;
    state.password = password;
}
