/*
 * Runs JoinKivaloRequest against a scripted HTTP server and checks what it signals, sends, logs
 * and leaves running. An attempt posts to /token, splits the reply into token, secret and auth
 * text, announces the page address, then polls /prefs with the token and secret until the account
 * answers, an error comes or the time-out cancels. Registration records the signals in one ordered
 * list, so a single comparison proves both which signals came and their order. The fixture adds
 * the network defaults, the expected page address and a helper that runs one attempt to its end.
 */
#include "AccountTestSupport.h"

#include "JoinKivaloRequest.h"
#include "TestWait.h"

#include <QTimer>
#include <QRegularExpression>
#include <QUrl>

#include <set>

namespace {

using TestSupport::HttpServer;
using TestSupport::Reply;
using Step = HttpServer::Step;

// The parts are split at the colons: the first two come out in kivaloTokensRetrieved and in the
// polls' Authorization header, the third becomes the auth item of the page address.
const QByteArray kTokenReply = "TokA1b2:SecC3d4:AuthE5f6";
// Texts that must not appear in the log: the three parts of kTokenReply and the client key that
// the page carries as its v item when none is configured.
const QStringList kSecrets = { "TokA1b2", "SecC3d4", "AuthE5f6", "f0570fdafc356b6db134b02ca32ae251" };

// One registration attempt with its signals in order: "tokens(token,secret)", "page",
// "complete", "cancelled", "error"; the page addresses apart.
class Registration
{
public:
    // The lambdas write to members of this object, so each connection is bound to m_context and
    // ends with it. Emitter and context share the test's thread, so a signal is recorded before
    // the emitting call returns; the cancel tests read events straight after CancelRegistration
    // for that reason.
    Registration()
    {
        QObject::connect(&join, &JoinKivaloRequest::kivaloTokensRetrieved, &m_context,
            [this](const QString &token, const QString &secret) { events << QStringLiteral("tokens(%1,%2)").arg(token, secret); });
        QObject::connect(&join, &JoinKivaloRequest::showWebPage, &m_context, [this](const QString &url) {
            events << "page";
            pages << url;
        });
        QObject::connect(&join, &JoinKivaloRequest::kivaloRegistrationComplete, &m_context, [this] { events << "complete"; });
        QObject::connect(&join, &JoinKivaloRequest::kivaloRegistrationCancelled, &m_context, [this] { events << "cancelled"; });
        QObject::connect(&join, &JoinKivaloRequest::kivaloRegistrationError, &m_context, [this] { events << "error"; });
    }

    // Runs the event loop until an ending is recorded and returns false if the bound passes first.
    // The list is not emptied between attempts, so on a reused object this returns at once because
    // of the earlier ending.
    bool waitEnd(int ms = TestSupport::waitBound())
    {
        return QTest::qWaitFor([this] { return ended(); }, ms);
    }
    bool ended() const
    {
        return events.contains("complete") || events.contains("cancelled") || events.contains("error");
    }
    // Intervals of the running timers.
    std::multiset<int> activeTimers() const
    {
        // A multiset keeps two timers of equal interval apart, so a duplicate timer shows up in a
        // comparison. The child search is recursive and also finds timers owned by nested objects.
        std::multiset<int> intervals;
        for (const QTimer *timer : join.findChildren<QTimer *>()) {
            if (timer->isActive())
                intervals.insert(timer->interval());
        }
        return intervals;
    }

    JoinKivaloRequest join;
    QStringList events;
    QStringList pages;

private:
    // Declared last so that it is destroyed first: the connections are gone before the lists and
    // join are torn down, and a signal sent from join's destructor cannot reach a dead list.
    QObject m_context;
};

// The request defaults are static and outlive a test. The constructor runs anew for each test and
// sets them again, which matters because one test lowers the time-out to one second.
class JoinKivaloRequestTest : public AccountTest
{
protected:
    JoinKivaloRequestTest()
    {
        INetworkRequest::setRetryCountDefault(0);
        INetworkRequest::setTimeoutSecsDefault(generousTimeoutSecs());
    }

    // The requests' time-out where they must get through: a short one would end a slow token
    // request on a loaded machine, and the poll the test waits for would never come.
    static int generousTimeoutSecs() { return TestSupport::waitBound() / 1000; }

    // The page address that the defaults and these items give.
    QString page(const QString &items) const
    {
        // The items must already be percent-encoded and in their final order, as the result is
        // compared as plain text.
        return server.url("/register").toString() + "?from=app&" + items;
    }

    // An attempt with the default profile and watch, waited for to its end.
    static bool attempt(Registration &registration, const QSharedPointer<ConfigService> &cfg)
    {
        // The request gets a bare pointer, so the caller has to keep its shared pointer to the
        // service while the attempt runs. False means that no ending came in time, and callers
        // assert on it before they read the events.
        registration.join.StartRegistration(cfg.data(), UserProfile(), device());
        return registration.waitEnd();
    }
};

TEST_F(JoinKivaloRequestTest, tokensComeFirstThenThePageThenPollsUntilTheAccountAnswers)
{
    writePrefs("[Environment]\nRenvikRegistrationPollSecs=1\n");
    server.answer("/token", Reply(200, kTokenReply));
    // The first poll is told 404 and the next one 200, so exactly two polls are needed. The 404
    // shows up in the log below as 203.
    server.failFirst("/prefs", 1, Reply(404, "unknown"), Reply(200, "{}"));
    auto cfg = service();
    Registration registration;
    ASSERT_TRUE(attempt(registration, cfg));
    EXPECT_EQ(registration.events, QStringList({ "tokens(TokA1b2,SecC3d4)", "page", "complete" }));

    const QList<TestSupport::RecordedRequest> tokens = server.requests("/token");
    ASSERT_EQ(tokens.size(), 1);
    EXPECT_EQ(tokens[0].method, "POST");
    // Each form item is followed by an ampersand, the last one included.
    EXPECT_EQ(tokens[0].body, QByteArray("device_id=") + kMuid + "&");
    EXPECT_EQ(tokens[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(tokens[0].hasHeader("Authorization"));
    const QList<TestSupport::RecordedRequest> polls = server.requests("/prefs");
    ASSERT_EQ(polls.size(), 2);
    for (const TestSupport::RecordedRequest &poll : polls) {
        EXPECT_EQ(poll.method, "GET");
        EXPECT_EQ(poll.header("Authorization"), "MMF access_token=\"TokA1b2\", access_token_secret=\"SecC3d4\"");
    }
    // The gap is set to one second; the bound is 100 ms lower to leave room for timer and arrival
    // jitter.
    EXPECT_GE(polls[1].msecsSince(polls[0]), 900);
    EXPECT_TRUE(registration.activeTimers().empty());
    EXPECT_FALSE(registration.join.isPolling());
    const QStringList lines = log.linesOf("JoinKivaloRequest::onDeviceTokensReply");
    EXPECT_EQ(lines, QStringList({ "Information|Reply 0", "Information|Got tokens" }));
    EXPECT_EQ(log.linesOf("JoinKivaloRequest::onUserPrefsReply"),
        QStringList({ "Information|203 - poll again", "Information|Success" }));
    EXPECT_EQ(linesHolding(kSecrets), QStringList());
}

// Counts the parts and not their content: "a::c" splits into three with an empty secret and
// passes, "a:b:c:d" gives four, and an empty reply still gives one empty part, hence "Invalid
// reply 1". The status is judged first, so a well-formed body under status 500 ends in an error
// without an "Invalid reply" line.
TEST_F(JoinKivaloRequestTest, aTokenReplyMustHaveExactlyThreeParts)
{
    server.answer("/prefs", 200, "{}");
    const struct
    {
        QByteArray reply;
        int status;
        QStringList events;
        QStringList lines;
        // Empty where no page is expected. The closing ampersand in the others pins the end of the
        // value, so extra text after it would fail the match.
        QString auth;
    } cases[] = {
        { "a::c", 200, { "tokens(a,)", "page", "complete" }, { "Information|Reply 0", "Information|Got tokens" }, "auth=c&" },
        // The line break is part of the auth text.
        { "tok:sec:auth\n", 200, { "tokens(tok,sec)", "page", "complete" },
            { "Information|Reply 0", "Information|Got tokens" }, "auth=auth%0A&" },
        { "a:b:c:d", 200, { "error" }, { "Information|Reply 0", "Error|Invalid reply 4", "Error|Error" }, QString() },
        { "", 200, { "error" }, { "Information|Reply 0", "Error|Invalid reply 1", "Error|Error" }, QString() },
        { "tok:sec:auth", 500, { "error" }, { "Information|Reply 401", "Error|Error" }, QString() },
    };
    auto cfg = service();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.reply.constData());
        // The log lines are compared as a whole list, so those of the previous case have to go
        // first.
        log.clear();
        server.answer("/token", Reply(c.status, c.reply));
        Registration registration;
        ASSERT_TRUE(attempt(registration, cfg));
        EXPECT_EQ(registration.events, c.events);
        EXPECT_EQ(log.linesOf("JoinKivaloRequest::onDeviceTokensReply"), c.lines);
        if (!c.auth.isEmpty()) {
            ASSERT_EQ(registration.pages.size(), 1);
            EXPECT_TRUE(registration.pages[0].contains(c.auth)) << registration.pages[0].toStdString();
        }
        EXPECT_FALSE(registration.join.isRequestingTokens());
        EXPECT_TRUE(registration.activeTimers().empty());
    }
}

TEST_F(JoinKivaloRequestTest, thePageCarriesTheProfileInTheFixedOrderFullyEncoded)
{
    server.answer("/prefs", 200, "{}");
    // Values chosen so that each conversion shows in the address: 72500 g becomes w=72.5, 1755 mm
    // becomes h=175.5, not male becomes s=0, and kUnitsMiKg gives 3 for both uw and uh.
    UserProfile measured;
    measured.setWeightG(72500);
    measured.setHeightMm(1755);
    measured.setMale(false);
    measured.setUnits(UserProfile::kUnitsMiKg);
    measured.setLanguage(3);
    measured.setBirthDate(QDate(1980, 2, 29));
    measured.setWeekStartDay(OrvaneDayOfWeek(OrvaneDayOfWeek::MONDAY));
    const QString muid = QString::fromLatin1(kMuid);
    const struct
    {
        const char *name;
        UserProfile profile;
        // The product id decides whether a devicetype item appears: 0x4c040000 puts
        // devicetype=golf between auth and week_start_day, while 0xd4070000 adds nothing.
        std::string productId;
        QByteArray prefs;
        // In the last case the auth text holds characters with a meaning in a query. Unencoded,
        // its ampersand would start a new item and its plus sign could be read as a space; they
        // must arrive as %26 and %2B. It has no colon of its own, so the reply still splits into
        // three.
        QByteArray tokenReply;
        QString items;
    } cases[] = {
        { "defaults", UserProfile(), "0xd4070000", "", kTokenReply,
            "v=f0570fdafc356b6db134b02ca32ae251&l=1&w=75&h=165&d=2012-05-05&s=1&uw=1&uh=1&auth=AuthE5f6"
            "&week_start_day=sunday&device_id="
                + muid },
        { "golf watch", measured, "0x4c040000", "", kTokenReply,
            "v=f0570fdafc356b6db134b02ca32ae251&l=3&w=72.5&h=175.5&d=1980-02-29&s=0&uw=3&uh=3&auth=AuthE5f6"
            "&devicetype=golf&week_start_day=monday&device_id="
                + muid },
        { "configured key, auth of form characters", UserProfile(), "0xd4070000",
            "[App]\nRegistrationClientKey=0123456789abcdef0123456789abcdef\n", "t:s:a+b/c=d&e f%",
            "v=0123456789abcdef0123456789abcdef&l=1&w=75&h=165&d=2012-05-05&s=1&uw=1&uh=1"
            "&auth=a%2Bb%2Fc%3Dd%26e%20f%25&week_start_day=sunday&device_id="
                + muid },
    };
    auto cfg = service();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The settings change after the service was made, so an attempt has to pick up the client
        // key as it stands when it starts.
        writePrefs(c.prefs);
        server.answer("/token", Reply(200, c.tokenReply));
        log.clear();
        Registration registration;
        registration.join.StartRegistration(cfg.data(), c.profile, device(c.productId));
        ASSERT_TRUE(registration.waitEnd());
        ASSERT_EQ(registration.pages.size(), 1);
        EXPECT_EQ(registration.pages[0], page(c.items));
        // Parsing the address and encoding it again must change nothing, otherwise a browser
        // opened through QUrl would get a different query from the one signalled.
        EXPECT_EQ(QUrl(registration.pages[0]).toString(QUrl::FullyEncoded), registration.pages[0]);

        // The log shows the address with the client key and the auth text masked.
        QString masked = page(c.items);
        // Each pattern runs up to the next ampersand. That covers the whole auth value only
        // because an ampersand inside it is already written as %26.
        masked.replace(QRegularExpression("v=[^&]*"), "v=***").replace(QRegularExpression("auth=[^&]*"), "auth=***");
        EXPECT_EQ(log.linesOf("JoinKivaloRequest::startUserRegsitration"), QStringList { "Information|" + masked });
        const QString key = c.prefs.isEmpty() ? QStringLiteral("f0570fdafc356b6db134b02ca32ae251")
                                              : QStringLiteral("0123456789abcdef0123456789abcdef");
        // Looks for the auth text both raw and encoded, since masking one form would not hide the
        // other.
        EXPECT_EQ(linesHolding({ key, "AuthE5f6", "a+b", "a%2Bb" }), QStringList());
    }
}

TEST_F(JoinKivaloRequestTest, theFirstPollFollowsThePageAtOnce)
{
    // An hour between polls: only the first one can come within the test.
    writePrefs("[Environment]\nRenvikRegistrationPollSecs=3600\n");
    server.answer("/token", Reply(200, kTokenReply));
    server.answer("/prefs", 200, "{}");
    auto cfg = service();
    Registration registration;
    ASSERT_TRUE(attempt(registration, cfg));
    EXPECT_EQ(registration.events, QStringList({ "tokens(TokA1b2,SecC3d4)", "page", "complete" }));
    // The 200 ends the polling, so no second request may follow.
    EXPECT_EQ(server.requestCount("/prefs"), 1);
}

// Both 404 and 405 mean "not yet" and keep the polling going; they are logged as 203 and 202.
// Running out of time is reported as cancelled, not as an error.
TEST_F(JoinKivaloRequestTest, unknownTokensArePolledAtTheGapUntilTheTimeOutCancels)
{
    writePrefs("[Environment]\nRenvikRegistrationPollSecs=1\nRenvikRegistrationTimeoutSecs=3\n");
    server.answer("/token", Reply(200, kTokenReply));
    server.script("/prefs", { Step::answer(Reply(404, "unknown")), Step::answer(Reply(405, "not yet")) });
    auto cfg = service();
    Registration registration;
    ASSERT_TRUE(attempt(registration, cfg));
    EXPECT_EQ(registration.events, QStringList({ "tokens(TokA1b2,SecC3d4)", "page", "cancelled" }));
    const QList<TestSupport::RecordedRequest> polls = server.requests("/prefs");
    // How many polls fit into three seconds depends on the machine's load, so only a minimum is
    // asked for and the spacing is checked pair by pair.
    ASSERT_GE(polls.size(), 2);
    for (int i = 1; i < polls.size(); ++i)
        EXPECT_GE(polls[i].msecsSince(polls[i - 1]), 900) << i;
    const QStringList replies = log.linesOf("JoinKivaloRequest::onUserPrefsReply");
    ASSERT_GE(replies.size(), 2);
    EXPECT_EQ(replies[0], "Information|203 - poll again");
    EXPECT_EQ(replies[1], "Information|202 - poll again");
    EXPECT_EQ(log.linesOf("JoinKivaloRequest::onPollTimeout"), QStringList { "Information|Registration timedout after 3 s" });
    EXPECT_FALSE(registration.join.isPolling());
    EXPECT_TRUE(registration.activeTimers().empty());
}

// The gap defaults to 5 s and the time-out to 30 minutes. Zero, negative and overflowing values
// fall back to these: 2147484 s would be 2147484000 ms, just above the int limit of 2147483647, so
// 2147483 is the largest value that fits.
TEST_F(JoinKivaloRequestTest, pollGapAndTimeOutComeFromTheSettingsWithTheirDefaults)
{
    server.answer("/token", Reply(200, kTokenReply));
    server.answer("/prefs", 404, "unknown");
    const struct
    {
        QByteArray prefs;
        std::multiset<int> intervals;
    } cases[] = {
        { "", { 5000, 1800000 } },
        { "[Environment]\nRenvikRegistrationPollSecs=0\nRenvikRegistrationTimeoutSecs=0\n", { 5000, 1800000 } },
        { "[Environment]\nRenvikRegistrationPollSecs=2\nRenvikRegistrationTimeoutSecs=60\n", { 2000, 60000 } },
        // A negative or overflowing setting would make a timer that never runs.
        { "[Environment]\nRenvikRegistrationPollSecs=-1\nRenvikRegistrationTimeoutSecs=-5\n", { 5000, 1800000 } },
        { "[Environment]\nRenvikRegistrationPollSecs=2147484\nRenvikRegistrationTimeoutSecs=2147484\n", { 5000, 1800000 } },
    };
    auto cfg = service();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.prefs.constData());
        writePrefs(c.prefs);
        log.clear();
        Registration registration;
        registration.join.StartRegistration(cfg.data(), UserProfile(), device());
        // A 404 raises no signal, so the log line is what tells that the first poll has been
        // handled and that both timers should now be running.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !log.linesOf("JoinKivaloRequest::onUserPrefsReply").isEmpty(); }, TestSupport::waitBound()));
        EXPECT_EQ(registration.activeTimers(), c.intervals);
        EXPECT_TRUE(registration.join.isPolling());
        // Ends the attempt by hand, as with these time-outs it would go on polling far beyond the
        // case.
        registration.join.CancelRegistration();
        EXPECT_EQ(registration.events, QStringList({ "tokens(TokA1b2,SecC3d4)", "page", "cancelled" }));
        EXPECT_TRUE(registration.activeTimers().empty());
        EXPECT_FALSE(registration.join.isPolling());
    }
}

TEST_F(JoinKivaloRequestTest, aPollWithoutReplyOrWithAnotherErrorFails)
{
    server.answer("/token", Reply(200, kTokenReply));
    const struct
    {
        const char *name;
        Step step;
        QString line;
    } cases[] = {
        { "no reply", Step::hang(), "Error|Cannot connect" },
        { "server error", Step::answer(Reply(500, "down")), "Error|401 - error" },
    };
    auto cfg = service();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        server.script("/prefs", { c.step });
        // The previous case left the default at one second, which could end this case's token
        // request too early.
        INetworkRequest::setTimeoutSecsDefault(generousTimeoutSecs());
        Registration registration;
        // Only the poll times out soon: the token request before it must get through.
        QObject::connect(&registration.join, &JoinKivaloRequest::kivaloTokensRetrieved,
            [] { INetworkRequest::setTimeoutSecsDefault(1); });
        ASSERT_TRUE(attempt(registration, cfg));
        EXPECT_EQ(registration.events, QStringList({ "tokens(TokA1b2,SecC3d4)", "page", "error" }));
        EXPECT_EQ(log.linesOf("JoinKivaloRequest::onUserPrefsReply"), QStringList { c.line });
        EXPECT_TRUE(registration.activeTimers().empty());
        server.releaseHolds();
    }
}

// Cancelling takes the same path with nothing running: it still goes through
// stopPollingForUserPrefs and still emits its signal, so a caller can rely on hearing back.
TEST_F(JoinKivaloRequestTest, cancelWhileIdleStillReportsCancelled)
{
    Registration registration;
    registration.join.CancelRegistration();
    EXPECT_EQ(registration.events, QStringList { "cancelled" });
    EXPECT_EQ(log.linesOf("JoinKivaloRequest::CancelRegistration"), QStringList { "Information|" });
    EXPECT_EQ(log.linesOf("JoinKivaloRequest::stopPollingForUserPrefs"), QStringList { "Information|" });
}

TEST_F(JoinKivaloRequestTest, cancelWithTheTokenRequestOutEndsTheAttemptThere)
{
    // The first attempt's request is left unanswered, the second attempt's gets the tokens.
    server.script("/token", { Step::hang(), Step::answer(Reply(200, kTokenReply)) });
    server.answer("/prefs", 200, "{}");
    auto cfg = service();
    Registration registration;
    registration.join.StartRegistration(cfg.data(), UserProfile(), device());
    // Waits until the request has reached the server, so that the cancel falls between request and
    // reply.
    ASSERT_TRUE(server.waitForRequests("/token", 1));
    EXPECT_TRUE(registration.join.isRequestingTokens());
    registration.join.CancelRegistration();
    EXPECT_EQ(registration.events, QStringList { "cancelled" });
    EXPECT_FALSE(registration.join.isRequestingTokens());
    EXPECT_FALSE(registration.join.isPolling());
    // Lets go of the held request after the cancel; nothing that follows from it may add an event.
    server.releaseHolds();

    // The same object serves a new attempt; the cancelled one adds nothing to it.
    registration.join.StartRegistration(cfg.data(), UserProfile(), device());
    // Waits on the count because the earlier "cancelled" already satisfies waitEnd: one old event
    // plus tokens, page and complete make four.
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration.events.size() == 4; }, TestSupport::waitBound()));
    EXPECT_EQ(registration.events, QStringList({ "cancelled", "tokens(TokA1b2,SecC3d4)", "page", "complete" }));
    EXPECT_EQ(server.requestCount("/token"), 2);
    // One poll in total shows that the cancelled attempt never went on to poll.
    EXPECT_EQ(server.requestCount("/prefs"), 1);
}

TEST_F(JoinKivaloRequestTest, cancelWhilePollingStopsPollAndTimers)
{
    server.answer("/token", Reply(200, kTokenReply));
    server.script("/prefs", { Step::hang() });
    auto cfg = service();
    Registration registration;
    registration.join.StartRegistration(cfg.data(), UserProfile(), device());
    // From here a poll is out and unanswered, the state in which a cancel has to drop a request as
    // well as stop the timers.
    ASSERT_TRUE(server.waitForRequests("/prefs", 1));
    EXPECT_TRUE(registration.join.isPolling());
    registration.join.CancelRegistration();
    EXPECT_EQ(registration.events, QStringList({ "tokens(TokA1b2,SecC3d4)", "page", "cancelled" }));
    // This line tells the case apart from an idle cancel, where stopPollingForUserPrefs logs an
    // empty message only.
    EXPECT_EQ(log.linesOf("JoinKivaloRequest::stopPollingForUserPrefs").last(), "Information|Have outstanding request");
    EXPECT_FALSE(registration.join.isPolling());
    EXPECT_TRUE(registration.activeTimers().empty());
    server.releaseHolds();
}

// A reply that breaks off is not treated as a reply with too few parts. The request goes out a
// second time even though the fixture sets the default retry count to zero, and the tokens are
// announced just once.
TEST_F(JoinKivaloRequestTest, aTokenAnswerCutOffMidReplyIsSentAgain)
{
    server.script("/token", { Step::truncateAndClose(Reply(200, kTokenReply), 4), Step::answer(Reply(200, kTokenReply)) });
    server.answer("/prefs", 200, "{}");
    auto cfg = service();
    Registration registration;
    ASSERT_TRUE(attempt(registration, cfg));
    EXPECT_EQ(registration.events, QStringList({ "tokens(TokA1b2,SecC3d4)", "page", "complete" }));
    EXPECT_EQ(server.requestCount("/token"), 2);
    EXPECT_EQ(linesHolding(kSecrets), QStringList());
}

} // namespace
