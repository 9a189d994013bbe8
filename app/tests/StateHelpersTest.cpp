/*
 * Checks getConfigService(), which fetches a configuration and reports the end to one of five
 * members of its caller, and the null check Util::assertNotNull(). A local HTTP server gives the
 * answers; ConfigUser writes down the member that was called, and LookupState passes the outcomes
 * on as signals. The fetch ends later, in the event loop, so a test keeps the service and the
 * reply alive, waits for the first outcome and often delivers the posted events after it, so that
 * a second outcome or a deferred deletion shows as well.
 */
#include "ConfigService.h"
#include "HttpServer.h"
#include "Locales.h"
#include "PostedEvents.h"
#include "ServiceBusy.h"
#include "SignalRecorder.h"
#include "StateHelpers.h"
#include "TestWait.h"
#include "Time.h"
#include "WorkflowTest.h"

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QState>
#include <QTest>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// A state's five members, each writing one line.
class ConfigUser : public QObject
{
    Q_OBJECT

public slots:
    void ok() { outcomes << "ok"; }
    // The only outcome with a value; the time is appended so that a test can check that one came.
    void unavailableTime(QString retryAt) { outcomes << "unavailableTime " + retryAt; }
    void unavailable() { outcomes << "unavailable"; }
    void tryReset() { outcomes << "tryReset"; }
    void fail() { outcomes << "fail"; }

public:
    // Kept by the state, as the interpreter must outlive the fetch.
    QSharedPointer<ProcessConfigServiceReply> reply { new ProcessConfigServiceReply };
    QStringList outcomes;
};

// A state that relays the outcomes as its own exit signals, with the registration state's
// members or the firmware states' fold.
class LookupState : public QState
{
    Q_OBJECT

public:
    // Both branches pass the members in the same order: success, unavailable with a time,
    // unavailable, try a reset, fail. The firmware fold gives the last three the same signal, so
    // its receiver cannot tell a failed fetch from a busy service; the outcome with a time stays
    // apart in both.
    void lookUp(const QString &url, const QWeakPointer<FitnessDeviceInfo const> &info, bool firmwareFold)
    {
        if (firmwareFold) {
            service = getConfigService(this, reply, url, info, &LookupState::onConfigOK,
                &LookupState::ConfigUnavailableTime, &LookupState::ConfigUnavailable, &LookupState::ConfigUnavailable,
                &LookupState::ConfigUnavailable);
        } else {
            service = getConfigService(this, reply, url, info, &LookupState::onConfigOK,
                &LookupState::ConfigUnavailableTime, &LookupState::ConfigUnavailable, &LookupState::ConfigTryReset,
                &LookupState::ConfigFail);
        }
    }

    QSharedPointer<ProcessConfigServiceReply> reply { new ProcessConfigServiceReply };
    // Kept as a member because the fetch goes on after lookUp() has returned.
    QSharedPointer<ConfigService> service;

public slots:
    void onConfigOK() { emit Configured(); }

signals:
    void Configured();
    void ConfigUnavailableTime(QString retryAt);
    void ConfigUnavailable();
    void ConfigTryReset();
    void ConfigFail();
};

// The number of network retries belongs to the whole process. One retry keeps the failing answers
// short, and the destructor sets 5 for the tests that follow.
class GetConfigServiceTest : public WorkflowTest
{
protected:
    GetConfigServiceTest() { ConfigService::setNumNetworkRetries(1); }
    ~GetConfigServiceTest() override { ConfigService::setNumNetworkRetries(5); }

    // Passes the watch only as a weak pointer; the fixture's info keeps it alive during the fetch.
    QSharedPointer<ConfigService> lookUp(const QString &path, ConfigUser &user)
    {
        return getConfigService(&user, user.reply, server.url(path).toString(), info.toWeakRef(), &ConfigUser::ok,
            &ConfigUser::unavailableTime, &ConfigUser::unavailable, &ConfigUser::tryReset, &ConfigUser::fail);
    }

    // The outcome of one lookup, which must come.
    std::string outcome(const QString &path)
    {
        ConfigUser user;
        // Each lookup as the first of a run: a busy answer of an earlier one would hold it back.
        ServiceBusy::forgetAll();
        const QSharedPointer<ConfigService> service = lookUp(path, user);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !user.outcomes.isEmpty(); }, TestSupport::waitBound())) << path.toStdString();
        // A second, wrong outcome still waiting in the queue is recorded too and shows in the
        // joined text, as in "ok,fail".
        TestSupport::deliverPostedEvents();
        return user.outcomes.join(',').toStdString();
    }

    HttpServer server;
    // The product number 3001 comes back in the query of the requests.
    QSharedPointer<const FitnessDeviceInfo> info { new FitnessDeviceInfo(device(3001)) };
};

} // namespace

TEST_F(GetConfigServiceTest, eachOutcomeReachesItsMember)
{
    server.answer("/config.json", Reply(200, R"({"env": "prod"})").contentType("application/json"));
    server.unavailable("/busy.json", "120");
    server.unavailable("/down.json");
    server.answer("/default.json", 500, "broken");
    server.answer("/other.json", 404, "gone");
    // Makes /default.json the default address. A failed fetch from there ends in fail, while one
    // from another address ends in tryReset.
    SystemConfig::SetPalloURL(server.url("/default.json").toString());

    EXPECT_EQ(outcome("/config.json"), "ok");
    const std::string busy = outcome("/busy.json");
    // rfind() with position 0 asks whether the text starts with the prefix. The size check after
    // it demands that a retry time follows the blank.
    EXPECT_EQ(busy.rfind("unavailableTime ", 0), 0u) << busy;
    EXPECT_GT(busy.size(), std::string("unavailableTime ").size());
    EXPECT_EQ(outcome("/down.json"), "unavailable");
    EXPECT_EQ(outcome("/default.json"), "fail");
    EXPECT_EQ(outcome("/other.json"), "tryReset");
}

TEST_F(GetConfigServiceTest, aStateRelaysTheOutcomesAsItsOwnSignals)
{
    server.answer("/config.json", Reply(200, R"({"env": "prod"})").contentType("application/json"));
    server.answer("/default.json", 500, "broken");
    server.answer("/other.json", 404, "gone");
    server.unavailable("/down.json");
    SystemConfig::SetPalloURL(server.url("/default.json").toString());

    struct Case
    {
        const char *path;
        bool firmwareFold;
        const char *signal;
    };
    // The same four answers run through both wirings. Without the fold each has a signal of its
    // own; with it three of them end in ConfigUnavailable.
    const Case cases[] = {
        { "/config.json", false, "Configured" },
        { "/other.json", false, "ConfigTryReset" },
        { "/default.json", false, "ConfigFail" },
        { "/down.json", false, "ConfigUnavailable" },
        { "/config.json", true, "Configured" },
        { "/other.json", true, "ConfigUnavailable" },
        { "/default.json", true, "ConfigUnavailable" },
        { "/down.json", true, "ConfigUnavailable" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.firmwareFold ? " folded" : ""));
        LookupState state;
        // Connected before the lookup starts, so no signal can come too early for it.
        SignalRecorder recorder(&state);
        state.lookUp(server.url(c.path).toString(), info.toWeakRef(), c.firmwareFold);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !recorder.names.isEmpty(); }, TestSupport::waitBound()));
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(recorder.text(), c.signal);
    }
}

TEST_F(GetConfigServiceTest, aShortRetryAfterIsHeldToFiveMinutes)
{
    // The server asks for 60 seconds but the state must be told 300: with the clock held at 12:00
    // the time shown is 12:05, not 12:01.
    server.unavailable("/busy.json", "60");
    const QDateTime now(QDate(2024, 6, 14), QTime(12, 0));
    Util::Time::setTestTimeNow(Util::Time(static_cast<long>(now.toSecsSinceEpoch()), 0));
    LookupState state;
    QString retryAt;
    QObject::connect(&state, &LookupState::ConfigUnavailableTime, [&](const QString &text) { retryAt = text; });
    state.lookUp(server.url("/busy.json").toString(), info.toWeakRef(), true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !retryAt.isEmpty(); }, TestSupport::waitBound()));
    // The wait above is an EXPECT, so the fixed clock is given up even when no answer came.
    Util::Time::clearTestTime();

    const QLocale locale(Locales::instance().getLocale());
    // A time of today: the time alone.
    EXPECT_EQ(retryAt.toStdString(), locale.toString(now.addSecs(300).time(), QLocale::ShortFormat).toStdString());
    EXPECT_NE(retryAt.toStdString(), locale.toString(now.addSecs(60).time(), QLocale::ShortFormat).toStdString());
}

TEST_F(GetConfigServiceTest, fetchesTheGivenUrlForTheWatchWithAParentlessServiceDeletedLater)
{
    server.answer("/watch/config.json", Reply(200, R"({"env": "prod"})").contentType("application/json"));
    ConfigUser user;
    QSharedPointer<ConfigService> service = lookUp("/watch/config.json?env=a", user);
    ASSERT_TRUE(service);
    // With no QObject parent the shared pointers alone decide how long the service lives.
    EXPECT_EQ(service->parent(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !user.outcomes.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(user.outcomes.join(',').toStdString(), "ok");
    EXPECT_TRUE(service->isConfigured());
    // The service keeps the address as given; the parameters checked below are added for the
    // request and do not show in it.
    EXPECT_EQ(service->getConfigUrl(), server.url("/watch/config.json?env=a").toString());

    const QList<TestSupport::RecordedRequest> requests = server.requests("/watch/config.json");
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests.first().query.queryItemValue("env"), "a");
    EXPECT_EQ(requests.first().query.queryItemValue("Muid"), "SYSTEST-1");
    EXPECT_EQ(requests.first().query.queryItemValue("ProductId"), "3001");
    EXPECT_EQ(requests.first().query.queryItemValue("AppVer"), "v" + SystemConfig::ApplicationVersion());
    // No fixed proxy: the factory reads prefs.ini at each query.
    EXPECT_TRUE(log.linesOf("NetworkProxyFactoryOrvane::NetworkProxyFactoryOrvane").contains("Information|"));
    EXPECT_FALSE(log.linesOf("NetworkProxyFactory::queryProxy()").contains("Information|Use provided proxy"));

    // Watches the object without owning it. Dropping the last shared pointer must not delete it on
    // the spot, as that could happen inside one of its own signals; it goes only when the posted
    // events are delivered.
    QPointer<ConfigService> alive(service.data());
    service.reset();
    EXPECT_FALSE(alive.isNull());
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(alive.isNull());
}

TEST_F(GetConfigServiceTest, withoutDeviceInformationTheFetchStillEnds)
{
    server.answer("/config.json", Reply(200, R"({"env": "prod"})").contentType("application/json"));
    // Drops the only strong pointer, so the weak one handed to the lookup is already null. The
    // fetch goes on with an error in the log and without the watch's ProductId.
    info.reset();
    EXPECT_EQ(outcome("/config.json"), "ok");
    EXPECT_EQ(logged("getConfigService"), "Error|Weak pointer is NULL.");
    EXPECT_FALSE(server.requests("/config.json").first().query.hasQueryItem("ProductId"));
}

TEST(AssertNotNull, tellsALiveObjectAndLogsAMissingOne)
{
    TestSupport::LogCapture log;
    QSharedPointer<int> shared(new int(7));
    QWeakPointer<int> weak = shared;
    EXPECT_TRUE(Util::assertNotNull(QStringLiteral("Caller::check"), shared));
    EXPECT_TRUE(Util::assertNotNull(QStringLiteral("Caller::check"), weak));
    EXPECT_TRUE(log.linesOf("Caller::check").isEmpty());

    // This was the last owner, so the weak pointer expires with it. An expired weak pointer and
    // one that never had an object give the same answer and the same log line.
    shared.reset();
    EXPECT_FALSE(Util::assertNotNull(QStringLiteral("Caller::check"), weak));
    EXPECT_FALSE(Util::assertNotNull(QStringLiteral("Caller::check"), shared));
    EXPECT_FALSE(Util::assertNotNull(QStringLiteral("Caller::check"), QWeakPointer<int>()));
    EXPECT_EQ(log.linesOf("Caller::check").join('\n').toStdString(),
        "Error|Weak pointer is NULL.\nError|Shared pointer is NULL.\nError|Weak pointer is NULL.");
    EXPECT_TRUE(log.lines().last().startsWith("|0|Error|Caller::check|")) << log.lines().last().toStdString();
}

#include "StateHelpersTest.moc"
