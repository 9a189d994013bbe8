/*
 * Drives the state that downloads the ephemeris file, writes it to the watch and asks the watch to
 * update from it, and checks which signal ends the state on each road. A local HTTP server plays
 * the service, and a fake session view records the requests made of the watch and gives its
 * answers on command. Road puts the state into a machine of its own and records signals and
 * progress. To get as far as a download, configure() has to run before the state is entered, as it
 * provides both the service and the address. The last test uses a simulated watch instead of the
 * fake view.
 */
#include "UpdateQuickFixState.h"

#include "ConfigService.h"
#include "DownloadRequest.h"
#include "HttpServer.h"
#include "INetworkRequest.h"
#include "PostedEvents.h"
#include "RequestFailure.h"
#include "ServedConfigService.h"
#include "SessionManager.h"
#include "SessionMetaTypes.h"
#include "SignalRecorder.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <memory>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

const QString kEphemeris = QStringLiteral("0x00010100");
const char kServedBytes[] = "quick-fix \x00\x01\x02 data";
// The text contains a zero byte, at which a QByteArray made from the bare pointer would stop after
// 10 bytes. The explicit size takes all 18 and leaves out the terminator.
const QByteArray kServed(kServedBytes, sizeof(kServedBytes) - 1);
const char kEntry[] = "UpdateQuickFixState::onEntry";
const char kReply[] = "UpdateQuickFixState::onDownloadReply";
const char kWrote[] = "UpdateQuickFixState::onSessionWroteFile";
const char kErrors[] = "UpdateQuickFixState::onSessionError";

// Product values: a watch without GPS, a GPS watch that waits for the update, one that does not.
const unsigned int kNoGps = 3001;
const unsigned int kWaits = 1003;
const unsigned int kNoWait = 2012;

class UpdateQuickFixStateTest : public WorkflowTest
{
protected:
    UpdateQuickFixStateTest()
    {
        registerSessionMetaTypes();
        // No retries and a short timeout let the failing downloads end within a few seconds. Both
        // are process-wide defaults, so the destructor puts the former values back.
        INetworkRequest::setRetryCountDefault(0);
        INetworkRequest::setTimeoutSecsDefault(2);
    }
    ~UpdateQuickFixStateTest() override
    {
        INetworkRequest::setRetryCountDefault(m_retries);
        INetworkRequest::setTimeoutSecsDefault(m_timeout);
    }

    // The watch's data for this product with its own configuration service, configured from the
    // server, whose ephemeris address takes the given steps.
    void configure(unsigned int product,
        const QList<HttpServer::Step> &steps = { HttpServer::Step::answer(Reply(200, kServed)) })
    {
        // Device information alone does not yield a configuration service; the preferences on the
        // next line are needed too.
        watchData->seedFitnessDeviceInfo(device(product));
        watchData->seedPreferences(preferences("Harbour"));
        // The state learns the download address from this entry, so the port of the running test
        // server has to be written into it.
        const QByteArray document
            = "{\"service:ephemeris\": \"" + server.url("/ephemeris").toString().toUtf8() + "\"}";
        server.script("/ephemeris", steps);
        TestSupport::configureServed(server, watchData->getConfigService().toStrongRef(), "/config.json", document);
    }

    // The state in a machine of its own: it stays there until a test leaves.
    struct Road
    {
        Road(const QSharedPointer<IFilteredSessionManager> &view, const QSharedPointer<WatchData> &data)
            : state(machine.add(new UpdateQuickFixState(nullptr, view, data), WatchTag::QUICKFIX))
            , elsewhere(machine.leaveTo(state))
        {
            // Reads the value at the moment of the signal, so the list shows each reported step
            // and not just the last one.
            QObject::connect(
                state, &HandlerState::progress, state, [this] { progress << state->getProgress(); });
        }
        bool enter() { return machine.startInto(state, WatchTag::QUICKFIX); }
        // Returns true on the first signal of whatever kind and false when the time is up. Callers
        // then check which signal it was.
        bool waitSignal()
        {
            return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
        }

        // Has to stay ahead of state, elsewhere and signals_: members are initialized in this
        // order, and each of those needs one that is declared before it.
        WatchMachine machine;
        UpdateQuickFixState *state;
        HandlerState *elsewhere;
        SignalRecorder signals_ { state };
        QList<int> progress;
    };
    std::unique_ptr<Road> road() { return std::make_unique<Road>(view, watchData); }

    // Entered with the download answered and the file written: waiting for the watch's update.
    std::unique_ptr<Road> waitingForTheUpdate(unsigned int product = kWaits)
    {
        // Set before the state is entered, so that the answer to the file write is already given
        // in this manner.
        view->setAnswering(FakeSessionView::Answering::Queued);
        configure(product);
        auto r = road();
        EXPECT_TRUE(r->enter());
        // The two requests are the file write and the order to update. Once the second is
        // recorded, the next move is the watch's. A failed expectation here does not stop the
        // helper, so r is returned in either case.
        EXPECT_TRUE(QTest::qWaitFor([this] { return view->requests.size() == 2; }, TestSupport::waitBound()));
        return r;
    }

    HttpServer server;

private:
    // Initialized before the constructor body changes the defaults, so these members hold the
    // values to be restored.
    int m_retries = INetworkRequest::getRetryCountDefault();
    int m_timeout = INetworkRequest::getTimeoutSecsDefault();
};

} // namespace

TEST_F(UpdateQuickFixStateTest, aWatchWithoutGpsPassesAtOnce)
{
    configure(kNoGps);
    auto r = road();
    ASSERT_TRUE(r->enter());
    // Checked without waiting: on this road the signal has come by the time enter() returns.
    EXPECT_EQ(r->signals_.text(), "Done");
    EXPECT_EQ(r->progress, QList<int>({ 0, 100 }));
    EXPECT_EQ(logged(kEntry), "Information|No GPS");
    EXPECT_TRUE(view->requests.isEmpty());

    // No download and no progress timer: nothing comes while the state stays.
    QSignalSpy progressed(r->state, &HandlerState::progress);
    // Longer than the 2 seconds between progress reports, so a running timer would show itself.
    EXPECT_FALSE(progressed.wait(2500));
    EXPECT_EQ(server.requestCount("/ephemeris"), 0);
    EXPECT_TRUE(log.linesOf("UpdateQuickFixState::onProgress").isEmpty());
}

TEST_F(UpdateQuickFixStateTest, aGpsWatchWithoutServiceFailsWithoutARequest)
{
    // Device information but no preferences: the watch data makes no service.
    watchData->seedFitnessDeviceInfo(device(kWaits));
    auto r = road();
    ASSERT_TRUE(r->enter());
    EXPECT_EQ(r->signals_.text(), "Error");
    EXPECT_EQ(logged(kEntry), "Error|Shared pointer is NULL.");
    // A request that had merely been queued would come out now and be caught by the checks below.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(view->requests.isEmpty());
    EXPECT_EQ(server.requestCount("/ephemeris"), 0);
}

TEST_F(UpdateQuickFixStateTest, theServedFileIsWrittenAndTheUpdateAskedForAsTheModelNeeds)
{
    struct Case
    {
        unsigned int product;
        const char *requested;
        const char *logText;
    } cases[] = {
        { kWaits, "ephemeris wait", "Information|Wrote ephemeris. Start update (wait)" },
        { kNoWait, "ephemeris no wait", "Information|Wrote ephemeris. Start update (no wait)" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        // The view and the log are shared by both rounds, so traces of the first would otherwise
        // mix with the second.
        view->requests.clear();
        view->contents.clear();
        log.clear();
        auto r = waitingForTheUpdate(c.product);
        // The order counts too: the file must be written before the watch is told to use it.
        EXPECT_EQ(view->requests, QStringList({ "write " + kEphemeris, c.requested }));
        EXPECT_EQ(view->contents.value(kEphemeris), kServed);
        // With the 18 bytes of kServed the second line ends in "(18 bytes)".
        EXPECT_EQ(logged(kReply),
            "Information|Download of " + server.url("/ephemeris").toString().toStdString()
                + "\nInformation|Write ephemeris 0x00010100 (" + std::to_string(kServed.size()) + " bytes)");
        EXPECT_EQ(logged(kWrote), c.logText);
        EXPECT_TRUE(r->signals_.names.isEmpty());

        // The state has stayed silent until here; only the watch's own report that the update is
        // done completes it.
        view->ephemerisUpdated();
        EXPECT_EQ(r->signals_.text(), "Done");
        // The estimate is not raised to 100 on this road.
        EXPECT_LT(r->state->getProgress(), 100);
        EXPECT_EQ(logged("UpdateQuickFixState::onSessionEphemerisUpdated"), "Information|");
    }
}

TEST_F(UpdateQuickFixStateTest, aFailedOrMissingDownloadEndsInError)
{
    struct Case
    {
        const char *name;
        // hang() takes the request and never answers, so the 2 second timeout set by the fixture
        // is what ends that row.
        HttpServer::Step step;
        const char *logged;
        const char *naming;
        // What the error page says of it.
        QString failure;
    } cases[] = {
        { "server error", HttpServer::Step::answer(Reply(500, "broken")), "Information|", "HTTP=500",
            RequestFailure::of(
                QNetworkReply::InternalServerError, 500, "Internal Server Error", QString(), -1).text() },
        { "no answer", HttpServer::Step::hang(), "Error|TIMEOUT download", "TIMEOUT",
            RequestFailure::timedOut().text() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        configure(kWaits, { c.step });
        auto r = road();
        QSignalSpy failed(r->state, &UpdateQuickFixState::Error);
        ASSERT_TRUE(r->enter());
        ASSERT_TRUE(r->waitSignal());
        EXPECT_EQ(r->signals_.text(), "Error");
        ASSERT_EQ(failed.count(), 1);
        // The signal carries the text of the failure as its first argument.
        EXPECT_EQ(failed.first().first().toString(), c.failure);
        const QStringList lines = log.linesOf(kReply);
        // The first line names the download and the second its outcome, which is the one examined.
        ASSERT_EQ(lines.size(), 2);
        EXPECT_TRUE(lines[1].startsWith(c.logged)) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(c.naming)) << lines[1].toStdString();
        EXPECT_TRUE(view->requests.isEmpty());
        // Lets go of the unanswered request before the next row or the end of the test.
        server.releaseHolds();
    }
}

TEST_F(UpdateQuickFixStateTest, onlyTheCurrentRequestsAnswerCounts)
{
    // Delayed this long, the state's own answer is still outstanding while the other request is
    // answered.
    configure(kWaits, { HttpServer::Step::answer(Reply(200, kServed)).delayed(TestSupport::waitBound()) });
    auto r = road();
    ASSERT_TRUE(r->enter());
    ASSERT_TRUE(server.waitForRequests("/ephemeris", 1));

    // Another request's answer reaches the slot and is passed by.
    server.answer("/other", 200, "other bytes");
    const QSharedPointer<ConfigService> service = watchData->getConfigService().toStrongRef();
    auto *other = new DownloadRequest(service.data(), server.url("/other").toString(), 0, 5, {}, {}, false);
    // Connected by hand to the state's slot, so the slot has to tell by the sender that this
    // answer is not its own.
    QObject::connect(other, &INetworkRequest::reply, r->state, &UpdateQuickFixState::onDownloadReply);
    // Connected after the slot. Qt calls direct connections in the order they were made, so once
    // the spy has seen the reply the slot has already run, and the empty log below proves
    // something.
    QSignalSpy otherReplied(other, &INetworkRequest::reply);
    ASSERT_TRUE(otherReplied.wait(TestSupport::waitBound()));
    EXPECT_TRUE(log.linesOf(kReply).isEmpty());
    EXPECT_TRUE(view->requests.isEmpty());
    delete other;

    // Leaving abandons the current one: its late answer writes nothing.
    ASSERT_TRUE(r->machine.leave());
    server.releaseHolds();
    // Expected to run out: for a full second neither a log line nor a request may appear.
    EXPECT_FALSE(
        QTest::qWaitFor([&] { return !log.linesOf(kReply).isEmpty() || !view->requests.isEmpty(); }, 1000));
    EXPECT_TRUE(view->requests.isEmpty());
    EXPECT_TRUE(r->signals_.names.isEmpty());
}

namespace {

// One session error and its outcome. An empty signal means that the state stays where it is, and
// forEphemeris chooses whether the error names the ephemeris file or another one.
struct ErrorCase
{
    const char *name;
    int code;
    bool forEphemeris;
    const char *signal;
    const char *logStart;
};

class QuickFixSessionErrors : public UpdateQuickFixStateTest, public ::testing::WithParamInterface<ErrorCase>
{
};

} // namespace

TEST_P(QuickFixSessionErrors, eachErrorEndsTheStateAsItsRowSays)
{
    const ErrorCase &c = GetParam();
    auto r = waitingForTheUpdate();
    // Drops the lines of the download and the write, so that the single line counted below is the
    // error's.
    log.clear();
    view->fail(c.code, c.forEphemeris ? kEphemeris : QStringLiteral("0x00850000"));
    EXPECT_EQ(r->signals_.text(), c.signal);
    const QStringList lines = log.linesOf(kErrors);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(c.logStart)) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains("SYSTEST-1: ERROR: ")) << lines[0].toStdString();
}

// Code 5 appears twice to show that the file decides: for the ephemeris it ends in Error, for
// another file it is merely logged. Code 25 has a signal of its own, and 21 is ignored. The names
// become part of the test names.
INSTANTIATE_TEST_SUITE_P(Rows, QuickFixSessionErrors,
    ::testing::Values(
        ErrorCase { "writeOfTheEphemeris", 5, true, "Error", "Error|Error writing ephemeris: " },
        ErrorCase { "writeOfAnotherFile", 5, false, "", "Information|Error not for ephemeris: " },
        ErrorCase { "updateFailed", 7, true, "Error", "Error|Error: " },
        ErrorCase { "checkFailed", 8, false, "Error", "Error|Error: " },
        ErrorCase { "updateTimedOut", 25, true, "EphemerisTimeout", "Error|Ephemeris timeout: " },
        ErrorCase { "minor", 21, false, "", "Information|Ignore error: " },
        ErrorCase { "serious", 4, true, "Error", "Information|Session error: " }),
    [](const ::testing::TestParamInfo<ErrorCase> &info) { return std::string(info.param.name); });

TEST_F(UpdateQuickFixStateTest, aLostConnectionIsPassedOnAndLeavingStopsListening)
{
    auto r = waitingForTheUpdate();
    view->unplug();
    EXPECT_EQ(r->signals_.text(), "SessionDisconnected");

    ASSERT_TRUE(r->machine.leave());
    r->signals_.names.clear();
    // While the state is active, each of these three events makes it emit a signal. After leaving,
    // none may get through.
    view->unplug();
    view->ephemerisUpdated();
    view->fail(7, kEphemeris);
    EXPECT_TRUE(r->signals_.names.isEmpty());
}

TEST_F(UpdateQuickFixStateTest, theEstimateRisesEvery2sToTheExpectedTimeAndNeverFalls)
{
    // With an expected time of 2 and a report every 2 seconds, the first report already falls at
    // about the end of the estimate, hence the 99 or 100 below.
    view->ephemerisTimeout = 2;
    auto r = waitingForTheUpdate();
    const char category[] = "UpdateQuickFixState::onProgress";
    QElapsedTimer clock;
    clock.start();
    QList<qint64> at;
    for (int tick = 1; tick <= 2; ++tick) {
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return log.linesOf(category).size() >= tick; }, TestSupport::waitBound()));
        at << clock.elapsed();
    }
    // Two seconds apart, each after the expected time: the highest value, and no lower one after it.
    EXPECT_GE(at[1] - at[0], 1500);
    const QStringList lines = log.linesOf(category);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("Trace|Progress 99") || lines[0] == "Trace|Progress 100")
        << lines[0].toStdString();
    // Another 2 seconds have passed, but the value is held at its maximum.
    EXPECT_EQ(lines[1], lines[0]);
    EXPECT_EQ(r->progress.first(), 0);
    // There are two signals for the entry and two reports: 0 at entry and the value of the first
    // report. The second report is logged but leaves the value unchanged, so no signal follows.
    EXPECT_EQ(r->progress.size(), 2);
    EXPECT_EQ("Trace|Progress " + QString::number(r->state->getProgress()), lines[0]);

    // The watch's answer stops the reports.
    view->ephemerisUpdated();
    QSignalSpy progressed(r->state, &HandlerState::progress);
    const int before = log.linesOf(category).size();
    // Longer than the interval between reports, so a timer left running would be noticed.
    EXPECT_FALSE(progressed.wait(2500));
    EXPECT_EQ(log.linesOf(category).size(), before);
}

TEST_F(UpdateQuickFixStateTest, aSimulatedWatchGetsTheServedFile)
{
    // Shortens the delays between the session manager's checks for this test. They are set
    // process-wide, and the destructor puts 1000 and 6000 back even when an ASSERT leaves the test
    // early.
    struct QuickRechecks
    {
        QuickRechecks() { SessionManager::setEphemerisRecheckDelays(10, 10); }
        ~QuickRechecks() { SessionManager::setEphemerisRecheckDelays(1000, 6000); }
    } quick;
    TestSupport::SimulatedWatch watch;
    // The decoded file is there already: the first check finds the update done.
    watch.putFile("0x00010101", "decoded");
    ASSERT_TRUE(watch.plugIn("{}", TestSupport::waitBound()));
    // Listed, as the road lists the watch's files before this state.
    QSignalSpy listed(watch.view.data(), &IFilteredSessionManager::sessionFilesListed);
    watch.view->onReadFiles();
    ASSERT_TRUE(listed.wait(TestSupport::waitBound()));
    configure(kWaits);
    // Built over the simulated watch's view instead of the fixture's fake one. Declared after
    // watch, it is destroyed before it.
    Road r(watch.view, watchData);
    ASSERT_TRUE(r.enter());
    ASSERT_TRUE(r.waitSignal());
    EXPECT_EQ(r.signals_.text(), "Done");
    // Compares the full content, so the zero byte must have survived both the download and the
    // transfer to the watch.
    EXPECT_EQ(watch.file(kEphemeris), kServed);
}
