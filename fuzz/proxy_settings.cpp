// Section Proxy of prefs.ini, as the proxy settings read it: what is read is stored and reads
// back the same (the password through the secret store, which keeps it only for a user), and
// the network proxy made from it is one Qt takes.
// Slower than a parser alone: every key read or set is a read of prefs.ini, and every one that
// changes a write through a flushed temporary, some twenty file operations an input.
#include "FuzzCheck.h"
#include "FuzzSettings.h"
#include "MemorySecrets.h"
#include "OrvaneProxy.h"

#include <QCoreApplication>

#include <memory>

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    ProxySecretStore::install(std::make_unique<MemorySecrets>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray prefs(reinterpret_cast<const char *>(data), int(size));
    fuzzUserData(prefs);

    OrvaneProxy read;
    read.ReadSettings();
    const QNetworkProxy proxy = read.getNetworkProxy();
    if (read.Method() == OrvaneProxy::Manual && !read.Hostname().isEmpty()
        && (proxy.type() != QNetworkProxy::HttpProxy || proxy.hostName() != read.Hostname()))
        fuzzFail("a manual proxy with a host is not that HTTP proxy", prefs);

    read.StoreSettings();
    OrvaneProxy again;
    again.ReadSettings();
    if (again.Method() != read.Method() || again.Hostname() != read.Hostname()
        || again.Hostdisplayname() != read.Hostdisplayname() || again.Port() != read.Port()
        || again.Username() != read.Username() || again.PAC() != read.PAC())
        fuzzFail("proxy settings changed through a store and a read", prefs);
    if (!read.Username().isEmpty() && again.Password() != read.Password())
        fuzzFail("the password of a user changed through a store and a read", prefs);
    return 0;
}
