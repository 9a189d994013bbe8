/*
 * Puts the charging state and the course summary state into real state machines and plays the
 * watch through a fake session view. For charging, enterCharging() starts the state with its
 * recorders attached; a test then answers or fails settings requests and reads the signals, the
 * progress and the poll timer. That timer links the requests: an answer from a charging watch, or
 * an error, arms it, and its timeout sends the next request.
 */
#include "ChargingState.h"
#include "FixCourseSummaryState.h"
#include "PostedEvents.h"
#include "SessionMetaTypes.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QSignalSpy>
#include <QStateMachine>
#include <QTest>
#include <QTimer>

#include <memory>

using Request = FakeSessionView::Request;

namespace {

class ChargingStatesTest : public WorkflowTest
{
protected:
    ChargingStatesTest() { registerSessionMetaTypes(); }

    // Enters a charging state polling every `intervalMs` in a machine of its own.
    std::unique_ptr<WatchMachine> enterCharging(int intervalMs = 60000)
    {
        auto machine = std::make_unique<WatchMachine>();
        charging = machine->add(new ChargingState(view, intervalMs), WatchTag::CHARGING);
        // Attached before the machine starts, so signals sent during the entry itself are caught
        // too; the test of a watch that is not charging counts on that for its single progress
        // signal.
        recorder = std::make_unique<SignalRecorder>(charging);
        progress = std::make_unique<QSignalSpy>(charging, &HandlerState::progress);
        machine->leaveTo(charging);
        // EXPECT and not ASSERT, because a fatal assertion can stand only in a function returning
        // void.
        EXPECT_TRUE(machine->startInto(charging, WatchTag::CHARGING));
        return machine;
    }

    int settingsRequests() const { return view->requestsOf(Request::Settings).size(); }

    ChargingState *charging = nullptr;
    std::unique_ptr<SignalRecorder> recorder;
    std::unique_ptr<QSignalSpy> progress;
};

} // namespace

TEST_F(ChargingStatesTest, aWatchNotChargingIsChargedAtItsFirstAnswer)
{
    view->setAnswering(FakeSessionView::Answering::Queued);
    // The three values are the charge, the charging flag and the error flag. Here both flags are
    // clear, so the first answer already means charged and no poll is armed.
    view->battery = { 40, false, false };
    auto machine = enterCharging();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorder->names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(recorder->text(), "charged");
    EXPECT_EQ(charging->getProgress(), 1);
    // The entry's forced 1 only.
    EXPECT_EQ(progress->size(), 1);
    EXPECT_TRUE(view->lastSettingsRequest.hasBatteryInfo());
    EXPECT_FALSE(charging->pollTimer()->isActive());
}

TEST_F(ChargingStatesTest, aChargingWatchShowsItsChargeCappedAtFull)
{
    struct Case
    {
        int reported;
        int shown;
    };
    for (const Case c : { Case { 100, 100 }, Case { 130, 100 }, Case { 57, 57 }, Case { -5, 0 } }) {
        SCOPED_TRACE(c.reported);
        // The view is shared by the rounds while the machine is new in each, so without this the
        // count of one request below would fail from the second round on.
        view->requests.clear();
        view->battery = { c.reported, true, false };
        auto machine = enterCharging();
        ASSERT_EQ(settingsRequests(), 1);
        view->answerSettings(view->lastSettingsRequest);

        EXPECT_EQ(charging->getProgress(), c.shown);
        EXPECT_EQ(recorder->text(), "");
        EXPECT_TRUE(charging->pollTimer()->isActive());
        // A minute is long enough that no second request slips in before the count below, and as a
        // single shot the timer waits for an answer to arm it again.
        EXPECT_EQ(charging->pollTimer()->interval(), 60000);
        EXPECT_TRUE(charging->pollTimer()->isSingleShot());
        EXPECT_EQ(settingsRequests(), 1);
        ASSERT_TRUE(machine->leave());
    }
}

TEST_F(ChargingStatesTest, aBatteryErrorKeepsTheProgressAndPollsAgain)
{
    view->battery = { 20, true, false };
    auto machine = enterCharging(20);
    view->answerSettings(view->lastSettingsRequest);
    EXPECT_EQ(charging->getProgress(), 20);

    // The charging flag clear, but with an error the answer says nothing of the battery.
    view->battery = { 90, false, true };
    // The first answer armed the 20 ms timer, so request 2 comes by itself and gets the error
    // answer. Request 3 then shows that this answer armed the timer again, while the progress
    // stays at 20 and does not go to 90.
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsRequests() == 2; }, TestSupport::waitBound()));
    view->answerSettings(view->lastSettingsRequest);
    EXPECT_EQ(recorder->text(), "");
    EXPECT_EQ(charging->getProgress(), 20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsRequests() == 3; }, TestSupport::waitBound()));
}

TEST_F(ChargingStatesTest, twoErrorsInARowArmOnePoll)
{
    auto machine = enterCharging(20);
    ASSERT_EQ(settingsRequests(), 1);
    // Both errors arrive while one request is out, yet one timeout follows: the count goes from 1
    // to 2 and stays there, since request 2 is left unanswered.
    view->fail(3, QString());
    view->fail(3, QString());
    EXPECT_TRUE(charging->pollTimer()->isActive());

    ASSERT_TRUE(QTest::qWaitFor([&] { return settingsRequests() == 2; }, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    EXPECT_FALSE(charging->pollTimer()->isActive());
    EXPECT_EQ(settingsRequests(), 2);
    EXPECT_EQ(recorder->text(), "");
}

TEST_F(ChargingStatesTest, leavingStopsThePoll)
{
    view->battery = { 50, true, false };
    auto machine = enterCharging(20);
    view->answerSettings(view->lastSettingsRequest);
    ASSERT_TRUE(charging->pollTimer()->isActive());
    ASSERT_TRUE(machine->leave());

    EXPECT_FALSE(charging->pollTimer()->isActive());
    // With no receivers left on the view, the late answer and the late error below cannot arm the
    // timer of a state that was left.
    EXPECT_EQ(view->receiversOf(SIGNAL(sessionGotSettings(SessionSettings))), 0);
    EXPECT_EQ(view->receiversOf(SIGNAL(sessionError(SessionError))), 0);
    view->answerSettings(view->lastSettingsRequest);
    view->fail(3, QString());
    TestSupport::deliverPostedEvents();
    EXPECT_FALSE(charging->pollTimer()->isActive());
    EXPECT_EQ(settingsRequests(), 1);
}

TEST_F(ChargingStatesTest, theCourseSummaryIsDeletedThenTheWatchRebooted)
{
    for (const bool held : { true, false }) {
        SCOPED_TRACE(held);
        view->requests.clear();
        view->setAnswering(FakeSessionView::Answering::Queued);
        if (held)
            view->putFile(QStringLiteral("0x00b00000"), "summary");
        QStateMachine machine;
        auto *fix = new FixCourseSummaryState(view, &machine);
        auto *rebooted = new QState(&machine);
        fix->addTransition(fix, SIGNAL(Reboot()), rebooted);
        QStringList seen;
        // The request list is copied at the moment of the signal, which proves the delete was
        // asked for before the reboot, whether or not the file was put on the watch.
        QObject::connect(fix, &FixCourseSummaryState::Reboot, [&] { seen = view->requests; });
        QSignalSpy reboot(fix, &FixCourseSummaryState::Reboot);
        QSignalSpy entered(rebooted, &QState::entered);
        machine.setInitialState(fix);
        machine.start();
        ASSERT_TRUE(entered.wait(TestSupport::waitBound()));
        TestSupport::deliverPostedEvents();

        EXPECT_EQ(seen, QStringList { "delete 0x00b00000" });
        EXPECT_EQ(reboot.size(), 1);
        EXPECT_EQ(fix->getProgress(), -1);
        EXPECT_EQ(log.linesOf("FixCourseSummaryState::onEntry").value(0), "Information|Deleting course summary file");
    }
}

TEST_F(ChargingStatesTest, withoutASessionBothStatesLogAndWait)
{
    WatchMachine machine;
    // A null session is logged at entry and the state then just stays: it sends no signal and arms
    // no poll, so the way on to the second state has to be a command of the test.
    auto *charging = machine.add(new ChargingState(nullptr, 20), WatchTag::CHARGING);
    auto *fix = machine.add(new FixCourseSummaryState(nullptr), WatchTag::FIXCOURSESUMMARY);
    SignalRecorder chargingSignals(charging);
    SignalRecorder fixSignals(fix);
    machine.plainEdge(charging, &machine.commands, SIGNAL(leave()), fix);
    ASSERT_TRUE(machine.startInto(charging, WatchTag::CHARGING));
    emit machine.commands.leave();
    ASSERT_TRUE(machine.waitFor(WatchTag::FIXCOURSESUMMARY));
    TestSupport::deliverPostedEvents();

    EXPECT_EQ(logged("ChargingState::onEntry"), "Error|Shared pointer is NULL.");
    EXPECT_EQ(logged("FixCourseSummaryState::onEntry"), "Error|Shared pointer is NULL.");
    EXPECT_FALSE(charging->pollTimer()->isActive());
    EXPECT_EQ(chargingSignals.text(), "");
    EXPECT_EQ(fixSignals.text(), "");
}
