/*
 * Runs a FirmwareCheckState in a small state machine against a local HTTP server and checks the
 * signal each visit ends with. A visit first needs a configuration service, either the watch's own
 * or one loaded from configUrl, then fetches the firmware description it names, and turns the
 * result into a verdict and the shared answer. The fixture finds the checker created by the visit
 * and records its report beside the verdict. One state is entered repeatedly, so enter() has to
 * drop the records of the visit before.
 */
#include "FirmwareCheckState.h"
#include "FirmwareChecker.h"
#include "FirmwareStateTest.h"
#include "FirmwareUpdateInfoTesting.h"
#include "PostedEvents.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"

#include <QPointer>
#include <QTest>

using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const char kEntry[] = "FirmwareCheckState::onEntry";

// A firmware description of version 1.2.<build> for the watch of version 1.2.3.
QByteArray description(int build, bool critical)
{
    // Against 1.2.3 on the watch, build 4 is newer, 3 the same and 2 older. An uncritical
    // description leaves the element out instead of saying no.
    return "<?xml version=\"1.0\"?>\n<FirmwareInfo><Major>1</Major><Minor>2</Minor><Build>" + QByteArray::number(build)
        + "</Build>" + (critical ? "<isCritical>yes</isCritical>" : "") + "<URL>0x000000f0</URL></FirmwareInfo>";
}

class FirmwareCheckStateTest : public FirmwareStateTest
{
protected:
    FirmwareCheckStateTest()
    {
        elsewhere = machine.leaveTo(state);
        // The way back on start() is what allows a second visit to the same state.
        machine.plainEdge(elsewhere, &machine.commands, SIGNAL(start()), state);
    }

    // Enters (again), keeps what the checker of this visit reports, and waits for a verdict.
    bool enterAndWait()
    {
        if (!enter())
            return false;
        return QTest::qWaitFor([this] { return !verdicts.names.isEmpty(); }, TestSupport::waitBound());
    }
    // Returns as soon as the state is entered and its checker found, with no verdict awaited, so a
    // test can act in the middle of a check. It gives false if the state is not reached or has no
    // checker.
    bool enter()
    {
        verdicts.names.clear();
        reported.clear();
        if (machine.tag() == WatchTag::INITIAL) {
            if (!machine.startInto(state, WatchTag::CHECKINGFIRMWARE))
                return false;
        } else {
            if (!machine.leave())
                return false;
            // The last visit's checker goes, so the one found below is this visit's.
            TestSupport::deliverPostedEvents();
            emit machine.commands.start();
            if (!machine.waitFor(WatchTag::CHECKINGFIRMWARE))
                return false;
        }
        checker = state->findChild<FirmwareChecker *>();
        if (!checker)
            return false;
        QObject::connect(checker, &FirmwareChecker::firmwareCheck, &context,
            [this](const FirmwareUpdateInfo &info) { reported.append(info); });
        return true;
    }

    // The order of these members matters: state is added to machine, and verdicts listens to
    // state, so each must be initialized before the next.
    WatchMachine machine;
    FirmwareCheckState *state
        = machine.add(new FirmwareCheckState(configUrl, watchData, answer), WatchTag::CHECKINGFIRMWARE);
    HandlerState *elsewhere = nullptr;
    SignalRecorder verdicts { state };
    QObject context;
    // Becomes null when the checker is deleted, which is how a test sees that leaving got rid of
    // it.
    QPointer<FirmwareChecker> checker;
    QList<FirmwareUpdateInfo> reported;
};

} // namespace

TEST_F(FirmwareCheckStateTest, theVerdictFollowsVersionCriticalityAndSkips)
{
    struct Case
    {
        const char *name;
        QByteArray body;
        int skipsBefore;
        const char *verdict;
        int skipsAfter;
    };
    // Consecutive checks of one watch: rows with skipsBefore -1 keep the count of the row before.
    const Case cases[] = {
        { "criticalAtNoSkip", description(4, true), 0, "updateRequired", 0 },
        { "optionalAtTwoSkips", description(4, false), 2, "updateAvailable", 3 },
        { "optionalOnceMore", description(4, false), -1, "updateRequired", 3 },
        { "notNewerButCritical", description(3, true), 1, "firmwareOK", 1 },
        { "notNewer", description(2, false), 2, "firmwareOK", 2 },
        { "invalid", "<FirmwareInfo><Major>1</Major></FirmwareInfo>", 1, "checkFailed", 1 },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.answer("/fw/latest.xml", Reply(200, c.body).contentType("text/xml"));
        // The second row starts at 2 skips: the optional update is offered and counted, giving 3.
        // The third row keeps that 3, so the same description is now required and the count stays
        // at 3.
        if (c.skipsBefore >= 0)
            setSkipCount(c.skipsBefore);
        ASSERT_TRUE(enterAndWait());
        // A second verdict still in the event queue would arrive here and spoil the exact text
        // expected below.
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(verdicts.text(), c.verdict);
        EXPECT_EQ(SystemConfig::GetSkippedFirmwareCount(muid()), c.skipsAfter);
        ASSERT_EQ(reported.size(), 1);
        EXPECT_EQ(*answer, reported.first());
    }
    // The last row was the invalid description, so the shared answer must no longer hold the valid
    // result of the row before.
    EXPECT_EQ(answer->valid, false);
}

TEST_F(FirmwareCheckStateTest, anUnconfiguredWatchChecksOnlyAfterItsConfiguration)
{
    const QByteArray document = "{\"service:firmware\": \"" + url("/fw/latest.xml").toUtf8() + "\"}";
    // The answer is held until releaseHolds(), so the count of 0 below is taken while the
    // configuration is still outstanding.
    server.script("/config.json",
        { HttpServer::Step::answer(Reply(200, document).contentType("application/json")).delayed(60000) });
    server.answer("/fw/latest.xml", Reply(200, description(3, false)).contentType("text/xml"));
    ASSERT_TRUE(enter());
    ASSERT_TRUE(server.waitForRequests("/config.json", 1, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 0);

    server.releaseHolds();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !verdicts.names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(verdicts.text(), "firmwareOK");
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 1);
    EXPECT_EQ(logged(kEntry), ("Information|Get ConfigService for firmware - " + *configUrl).toStdString());
}

TEST_F(FirmwareCheckStateTest, aConfigurationFailureGivesNoFirmwareRequest)
{
    // An ASSERT inside a helper leaves only that helper, so its failure has to be passed on here
    // to end the test.
    ASSERT_NO_FATAL_FAILURE(failConfigurations());
    QStringList times;
    QObject::connect(state, &FirmwareCheckState::ConfigUnavailableTime, &context,
        [&](const QString &text) { times.append(text); });
    for (const ConfigFailure &c : kConfigFailures) {
        SCOPED_TRACE(c.path);
        *configUrl = url(c.path);
        ASSERT_TRUE(enterAndWait());
        TestSupport::deliverPostedEvents();
        EXPECT_EQ(verdicts.text(), c.outcome);
    }
    // The connection stays for all four visits, and just the /busy.json row ends with a time.
    ASSERT_EQ(times.size(), 1);
    EXPECT_FALSE(times.first().isEmpty());
    EXPECT_EQ(server.requestCount("/fw/latest.xml"), 0);
    EXPECT_FALSE(answer->valid);
}

TEST_F(FirmwareCheckStateTest, aConfiguredWatchUsesItsOwnService)
{
    const QSharedPointer<ConfigService> own = watchData->getConfigService().toStrongRef();
    ASSERT_TRUE(own);
    // This is the one request for /config.json that is counted at the end; the visit itself must
    // add none.
    own->getConfiguration(url("/config.json"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return watchData->isConfigured(); }, TestSupport::waitBound()));
    server.answer("/fw/latest.xml", Reply(200, description(4, false)).contentType("text/xml"));
    *configUrl = url("/unused.json");

    ASSERT_TRUE(enterAndWait());
    EXPECT_EQ(verdicts.text(), "updateAvailable");
    EXPECT_EQ(logged(kEntry), "Information|Have existing config service");
    EXPECT_EQ(server.requestCount("/config.json"), 1);
    EXPECT_EQ(server.requestCount("/unused.json"), 0);
}

TEST_F(FirmwareCheckStateTest, leavingMidCheckGivesNoVerdict)
{
    server.script("/fw/latest.xml", { HttpServer::Step::hang() });
    // A marker in the shared answer: a late result written after the state was left would replace
    // it.
    answer->latestVersion = QStringLiteral("kept");
    ASSERT_TRUE(enter());
    ASSERT_TRUE(server.waitForRequests("/fw/latest.xml", 1, TestSupport::waitBound()));
    // Held weakly, so that the test does not keep alive the service whose end it waits for.
    const QWeakPointer<ConfigService> temporary = state->checkService();
    ASSERT_FALSE(temporary.isNull());
    ASSERT_TRUE(machine.leave());
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(checker.isNull());
    EXPECT_EQ(state->findChildren<FirmwareChecker *>().size(), 0);
    // The checker held the service too; it goes with the checker's deferred delete.
    EXPECT_TRUE(QTest::qWaitFor([&] { return temporary.isNull(); }, TestSupport::waitBound()));

    // The reply is let go only after the state was left, when it must cause neither a verdict nor
    // a change of the answer.
    server.releaseHolds();
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(verdicts.text(), "");
    EXPECT_EQ(answer->latestVersion, "kept");
}
