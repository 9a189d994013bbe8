/*
 * Runs proxy settings through their whole life: prefs text is parsed into an OrvaneProxy, compared
 * field by field, turned into a QNetworkProxy, and stored again. The fixture puts an in-memory
 * secret store in the process-wide slot and keeps a raw pointer to it, so cases can preset a
 * password and count how often the store is used. A second fixture adds a local server and a local
 * proxy and sends real requests, where the proxy's request count tells which route was taken. The
 * log is captured throughout, to check that passwords stay out of it.
 */
#include "HttpServer.h"
#include "LogCapture.h"
#include "NetworkProxyFactoryOrvane.h"
#include "MemorySecrets.h"
#include "OrvaneProxy.h"
#include "ProxySecretStore.h"
#include "WharfTestSupport.h"

#include <memory>

using TestSupport::HttpServer;
using TestSupport::LogCapture;
using TestSupport::TestProxy;

namespace {

class ProxySettings : public WharfTest
{
protected:
    ProxySettings()
    {
        auto owned = std::make_unique<MemorySecrets>();
        // The pointer has to be taken before the move, which leaves owned null.
        store = owned.get();
        ProxySecretStore::install(std::move(owned));
    }
    // The slot outlives the test, so an empty store replaces this one and the next test does not
    // start with its password.
    ~ProxySettings() override { ProxySecretStore::install(std::make_unique<MemorySecrets>()); }

    // Reads into a new object, so nothing set on an earlier OrvaneProxy can leak into the result:
    // what it holds comes from the prefs or from the secret store's side.
    OrvaneProxy read() const
    {
        OrvaneProxy proxy;
        proxy.ReadSettings();
        return proxy;
    }

    // Not owned here. A case that installs another store must point this at the new one before
    // using it again.
    MemorySecrets *store;
    LogCapture log;
};

TEST_F(ProxySettings, readsSectionProxyOfPrefs)
{
    const struct
    {
        const char *prefs;
        const char *display;
        const char *host;
        // A missing port and one that is no number ("x") both give 0.
        int port;
        // Names match whatever their case ("manual", "autodetect"); an unknown one such as
        // "Sideways", or none, gives Direct.
        OrvaneProxy::kProxyMethod method;
    } cases[] = {
        { "[Proxy]\nHostname=LocalHost\nPort=3128\nMethod=Manual\n", "LocalHost", "127.0.0.1", 3128, OrvaneProxy::Manual },
        { "[Proxy]\nHostname=localhost:8080\nMethod=manual\n", "localhost:8080", "localhost:8080", 0, OrvaneProxy::Manual },
        { "[Proxy]\nHostname=proxy.example\nPort=x\nMethod=Automatic\n", "proxy.example", "proxy.example", 0,
            OrvaneProxy::Automatic },
        { "[Proxy]\nMethod=autodetect\n", "", "", 0, OrvaneProxy::AutoDetect },
        { "[Proxy]\nMethod=Sideways\nPort=80\n", "", "", 80, OrvaneProxy::Direct },
        { "", "", "", 0, OrvaneProxy::Direct },
    };
    for (const auto &each : cases) {
        SCOPED_TRACE(each.prefs);
        writePrefs(each.prefs);
        OrvaneProxy proxy;
        // Starts from Manual so that the Direct rows prove ReadSettings resets the method, rather
        // than finding a default left alone.
        proxy.SetMethod(OrvaneProxy::Manual);
        proxy.ReadSettings();
        EXPECT_EQ(proxy.Hostdisplayname(), each.display);
        EXPECT_EQ(proxy.Hostname(), each.host);
        EXPECT_EQ(proxy.Port(), each.port);
        EXPECT_EQ(proxy.Method(), each.method);
    }
}

TEST_F(ProxySettings, onlyManualWithAHostIsAnHttpProxy)
{
    const struct
    {
        const char *prefs;
        QNetworkProxy::ProxyType type;
    } cases[] = {
        { "[Proxy]\nHostname=LocalHost\nPort=3128\nMethod=Manual\nUsername=u\n", QNetworkProxy::HttpProxy },
        { "[Proxy]\nPort=3128\nMethod=Manual\n", QNetworkProxy::DefaultProxy },
        { "[Proxy]\nHostname=h\nPort=3128\nMethod=AutoDetect\n", QNetworkProxy::DefaultProxy },
        { "[Proxy]\nHostname=h\nPort=3128\nMethod=Automatic\n", QNetworkProxy::DefaultProxy },
        { "[Proxy]\nHostname=h\nPort=3128\nMethod=Direct\n", QNetworkProxy::DefaultProxy },
    };
    // No row has a password in its prefs, so "pw" can only come from the store, and the one row
    // expected to show it is the one that names a user.
    store->stored = "pw";
    for (const auto &each : cases) {
        SCOPED_TRACE(each.prefs);
        writePrefs(each.prefs);
        const QNetworkProxy proxy = read().getNetworkProxy();
        EXPECT_EQ(proxy.type(), each.type);
        if (each.type == QNetworkProxy::HttpProxy) {
            EXPECT_EQ(proxy.hostName(), "127.0.0.1");
            EXPECT_EQ(proxy.port(), 3128);
            EXPECT_EQ(proxy.user(), "u");
            EXPECT_EQ(proxy.password(), "pw");
        } else {
            // An unused proxy must be blank as well as of the default type: the host "h" and port
            // 3128 of the prefs may not show through.
            EXPECT_TRUE(proxy.hostName().isEmpty());
            EXPECT_EQ(proxy.port(), 0);
            EXPECT_TRUE(proxy.user().isEmpty());
        }
    }
}

// Unlike the method, which falls back to Direct when its key is missing, the PAC address keeps the
// value the object already had. The same object is read twice to show both sides: kept without the
// key, replaced with it.
TEST_F(ProxySettings, pacIsKeptWhenPrefsHaveNone)
{
    OrvaneProxy proxy;
    proxy.SetPAC("http://wpad/old.pac");
    writePrefs("[Proxy]\nMethod=Direct\n");
    proxy.ReadSettings();
    EXPECT_EQ(proxy.PAC(), "http://wpad/old.pac");
    writePrefs("[Proxy]\nPAC=http://wpad/new.pac\n");
    proxy.ReadSettings();
    EXPECT_EQ(proxy.PAC(), "http://wpad/new.pac");
}

TEST_F(ProxySettings, storeWritesEveryKeyAndThePasswordOnlyToTheSecretStore)
{
    OrvaneProxy proxy;
    proxy.SetHostname("LocalHost");
    proxy.SetPort(3128);
    proxy.SetUsername("user");
    proxy.SetPassword("hunter2");
    // Given in capitals but expected in the prefs as "Manual": the stored name is the method's own
    // spelling, not the caller's.
    proxy.SetMethodByName("MANUAL");
    proxy.SetPAC("pac");
    proxy.StoreSettings();

    EXPECT_EQ(store->stored, "hunter2");
    const QByteArray written = prefs();
    for (const char *line : { "Hostname=LocalHost", "Port=3128", "Username=user", "Method=Manual", "PAC=pac" })
        EXPECT_TRUE(written.contains(line)) << line << "\n" << written.toStdString();
    EXPECT_FALSE(written.contains("hunter2"));
    // Round trip: a new object read from what was just written has to equal the one that was
    // stored.
    EXPECT_EQ(read(), proxy);
    EXPECT_FALSE(log.lines().join('\n').contains("hunter2"));
}

// Covers prefs that still hold the password in clear text. Reading takes it from there; the next
// StoreSettings hands it to the secret store and blanks the key.
TEST_F(ProxySettings, clearPasswordOfPrefsIsUsedThenMovedToTheStore)
{
    writePrefs("[Proxy]\nHostname=h\nPort=1\nUsername=user\nPassword=oldclear\nMethod=Manual\n");
    OrvaneProxy proxy = read();
    EXPECT_EQ(proxy.Password(), "oldclear");
    EXPECT_EQ(proxy.getNetworkProxy().password(), "oldclear");
    // A password found in the prefs wins, and the store is not read at all.
    EXPECT_EQ(store->reads, 0);

    proxy.StoreSettings();
    EXPECT_FALSE(prefs().contains("oldclear"));
    // A marker value: it shows that getKeyValue really wrote the empty string. The key stays in
    // the prefs with no value instead of being removed.
    QString stored = "unread";
    EXPECT_TRUE(SystemConfig::getKeyValue("Proxy", "Password", stored));
    EXPECT_EQ(stored, "");
    EXPECT_EQ(store->stored, "oldclear");
    EXPECT_EQ(read().Password(), "oldclear");
    EXPECT_FALSE(log.lines().join('\n').contains("oldclear"));
}

TEST_F(ProxySettings, storeIsReadOnceAndOnlyWithAUser)
{
    store->stored = "kept";
    writePrefs("[Proxy]\nHostname=h\nMethod=Manual\n");
    EXPECT_EQ(read().Password(), "");
    EXPECT_EQ(store->reads, 0);

    writePrefs("[Proxy]\nHostname=h\nMethod=Manual\nUsername=u\n");
    // Two separate objects get the password with one read of the store, so the remembered copy
    // lives outside OrvaneProxy, for the whole process.
    EXPECT_EQ(read().Password(), "kept");
    EXPECT_EQ(read().Password(), "kept");
    EXPECT_EQ(store->reads, 1);
}

TEST_F(ProxySettings, withoutASecretStoreNothingIsWrittenAndThePasswordLastsTheProcess)
{
    store->available = false;
    writePrefs("[Proxy]\nHostname=h\nPort=1\nUsername=user\nPassword=oldclear\nMethod=Manual\n");
    OrvaneProxy proxy = read();
    // Stored twice on purpose: the second password must replace the first in memory, and the
    // warning expected below must still appear once, not twice.
    proxy.StoreSettings();
    proxy.SetPassword("newer");
    proxy.StoreSettings();

    EXPECT_EQ(store->writes, 0);
    // The clear text leaves the prefs even though there is no store to move it to; the process
    // then holds the sole copy.
    EXPECT_FALSE(prefs().contains("oldclear"));
    EXPECT_FALSE(prefs().contains("newer"));
    EXPECT_EQ(read().Password(), "newer");
    const QStringList warnings = log.linesOf("ProxySecretStore::storePassword");
    EXPECT_EQ(warnings, QStringList { "Warning|No secret store: proxy password kept for this session only" });
    EXPECT_FALSE(log.lines().join('\n').contains("oldclear"));
    EXPECT_FALSE(log.lines().join('\n').contains("newer"));
}

// Settings stored with no password typed, and none read: the store is not asked, and nothing is
// said of a password, whether a store is there or not.
TEST_F(ProxySettings, withNoPasswordTypedTheStoreIsNotAskedAndNothingSaid)
{
    for (const bool available : { true, false }) {
        SCOPED_TRACE(available ? "a store" : "no store");
        auto owned = std::make_unique<MemorySecrets>();
        // Each pass brings its own store with its counter at 0. The log is not cleared between
        // passes, so the checks after the loop cover both.
        store = owned.get();
        store->available = available;
        ProxySecretStore::install(std::move(owned));
        writePrefs("[Proxy]\nHostname=h\nPort=1\nMethod=Manual\n");
        OrvaneProxy proxy = read();
        proxy.SetPort(2);
        EXPECT_TRUE(proxy.StoreSettings());
        EXPECT_EQ(store->asked, 0);
        EXPECT_EQ(read().Port(), 2);
    }
    EXPECT_EQ(log.linesOf("ProxySecretStore::storePassword"), QStringList());
    EXPECT_EQ(log.linesOf("KeychainProxySecretStore::run"), QStringList());
}

TEST_F(ProxySettings, desktopStoreWithoutASessionBusAnswersUnavailableInBound)
{
    // The parent process just starts this same case in a child with a bus address that leads
    // nowhere and no display, which leaves its own environment untouched. The name passed must
    // stay equal to this test's name, or the child would not run the body below.
    if (!isChild()) {
        EXPECT_TRUE(passesInChild("ProxySettings.desktopStoreWithoutASessionBusAnswersUnavailableInBound",
            { "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/orvane-bus", "DISPLAY=" }));
        return;
    }
    // Takes the fixture's in-memory store out of the slot, so store must not be used after this. A
    // user is named in the prefs because without one the password would not be looked up.
    ProxySecretStore::install(nullptr);
    writePrefs("[Proxy]\nHostname=h\nMethod=Manual\nUsername=u\n");
    EXPECT_EQ(read().Password(), "");
    EXPECT_EQ(log.linesOf("ProxySecretStore::cachedPassword"),
        QStringList { "Warning|No secret store: proxy password unknown" });
}

// The proxy a real access manager takes, through the factory and the test proxy.
class ProxyRouting : public ProxySettings
{
protected:
    ProxyRouting() { server.answer("/ping", 200, "pong"); }

    // Sends a GET (verb 0) for /ping and returns the body. The check is an EXPECT because gtest's
    // ASSERT macros work only in functions returning void.
    QByteArray fetch(QNetworkAccessManager &manager)
    {
        std::unique_ptr<INetworkReply> reply(wrappedSend(manager, QNetworkRequest(server.url("/ping")), 0));
        ReplyEvents events(reply.get());
        EXPECT_TRUE(events.waitFinished());
        return reply->readAll();
    }

    // Saves settings that lead to the test proxy's port, as a settings page would, without
    // touching any existing manager or factory. With the default arguments user and password are
    // stored empty.
    void storeProxy(OrvaneProxy::kProxyMethod method, const QString &user = {}, const QString &password = {})
    {
        OrvaneProxy settings;
        settings.SetHostname("localhost");
        settings.SetPort(proxy.port());
        settings.SetMethod(method);
        settings.SetUsername(user);
        settings.SetPassword(password);
        settings.StoreSettings();
    }

    HttpServer server;
    TestProxy proxy;
};

TEST_F(ProxyRouting, savedSettingsReachTheNextRequestOfAnExistingManager)
{
    QNetworkAccessManager manager;
    // The manager takes ownership of the factory. A null proxy means none is fixed, so the factory
    // goes by the saved settings, and a change reaches a manager that already exists.
    manager.setProxyFactory(new NetworkProxyFactoryOrvane(nullptr));

    EXPECT_EQ(fetch(manager), "pong");
    EXPECT_EQ(proxy.requestCount(), 0);

    storeProxy(OrvaneProxy::Manual);
    EXPECT_EQ(fetch(manager), "pong");
    ASSERT_EQ(proxy.requestCount(), 1);
    // For plain HTTP a client asks a proxy for the absolute URL, not just the path.
    EXPECT_EQ(proxy.requests().first().target, server.url("/ping").toEncoded());

    storeProxy(OrvaneProxy::Direct);
    EXPECT_EQ(fetch(manager), "pong");
    EXPECT_EQ(proxy.requestCount(), 1);
    // The server sees all three fetches, the middle one passed on by the proxy; the proxy's own
    // count stays at 1.
    EXPECT_EQ(server.requestCount("/ping"), 3);
    EXPECT_TRUE(log.linesOf("NetworkProxyFactory::queryProxy()")
                    .contains(QStringLiteral("Information|Use proxy 127.0.0.1:%1").arg(proxy.port())));
    EXPECT_TRUE(log.linesOf("NetworkProxyFactory::queryProxy()").contains("Information|Default proxy"));
}

TEST_F(ProxyRouting, fixedFactoryKeepsItsProxy)
{
    // Declared before the manager, so it outlives the manager and the factory that was given its
    // address.
    OrvaneProxy fixed;
    fixed.SetHostname("127.0.0.1");
    fixed.SetPort(proxy.port());
    fixed.SetMethod(OrvaneProxy::Manual);
    QNetworkAccessManager manager;
    manager.setProxyFactory(new NetworkProxyFactoryOrvane(&fixed));
    // Saved settings that say the opposite: the request must still go through the given proxy.
    storeProxy(OrvaneProxy::Direct);

    EXPECT_EQ(fetch(manager), "pong");
    EXPECT_EQ(proxy.requestCount(), 1);
    EXPECT_TRUE(log.linesOf("NetworkProxyFactoryOrvane::NetworkProxyFactoryOrvane").contains("Information|Get provided proxy"));
    EXPECT_TRUE(log.linesOf("NetworkProxyFactory::queryProxy()").contains("Information|Use provided proxy"));
}

TEST_F(ProxyRouting, proxyDemandingCredentialsGetsTheUserAndTheStoresPassword)
{
    proxy.requireCredentials("walker", "s3cret pass");
    storeProxy(OrvaneProxy::Manual, "walker", "s3cret pass");
    // A fresh process: the password comes from the store, not from what the store call kept.
    auto fresh = std::make_unique<MemorySecrets>(*store);
    // The copy carries the stored password over, and store has to follow it, since install
    // replaces the old object.
    store = fresh.get();
    ProxySecretStore::install(std::move(fresh));
    QNetworkAccessManager manager;
    manager.setProxyFactory(new NetworkProxyFactoryOrvane(nullptr));

    EXPECT_EQ(fetch(manager), "pong");
    // The last request is the one to check, as earlier ones may have gone out without credentials
    // and been turned down. Basic credentials are "user:password" in Base64.
    EXPECT_EQ(proxy.requests().last().header("Proxy-Authorization"),
        "Basic " + QByteArray("walker:s3cret pass").toBase64());
    EXPECT_FALSE(prefs().contains("s3cret"));
    EXPECT_FALSE(log.lines().join('\n').contains("s3cret"));
}

} // namespace
