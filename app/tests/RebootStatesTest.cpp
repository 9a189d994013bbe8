/*
 * Drives the states that reboot and hardware-reset a watch, each inside a state machine and
 * against a fake session view that records its requests. The reboot tests vary the product, the
 * device information and the held music manager, and emit the eject result by hand, so they can
 * tell when the reboot is asked for. The reset tests play the watch's part through the view
 * (confirm, fail, unplug) and compare the state's signals, log lines and remaining session
 * connections.
 */
#include "HardwareResetDeviceState.h"
#include "MusicManager.h"
#include "PostedEvents.h"
#include "RebootWatchState.h"
#include "SessionMetaTypes.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QSignalSpy>

using Request = FakeSessionView::Request;

namespace {

// The product decides the road: 2001 ejects its storage first, provided that device information
// and a manager are there; 2012 reboots at once even with a manager.
constexpr unsigned int kMusicWatch = 2001;
constexpr unsigned int kPlainWatch = 2012;

class RebootStatesTest : public WorkflowTest
{
protected:
    RebootStatesTest() { registerSessionMetaTypes(); }

    // A manager whose own signals stay back: the test emits the ones the state waits for.
    QSharedPointer<MusicManager> silentManager()
    {
        QSharedPointer<MusicManager> manager(new MusicManager);
        // Blocking holds back emissions but not connect(), so the state can still attach to the
        // manager, while an eject result of the manager's own cannot arrive before the test's.
        manager->blockSignals(true);
        return manager;
    }
    // Lifts the block for a single emission and restores it, so that the result the test chose
    // stays the only one the state hears.
    static void emitRestartEjectDone(MusicManager *manager, bool ok)
    {
        manager->blockSignals(false);
        emit manager->restartEjectDone(ok);
        manager->blockSignals(true);
    }

    // The states receive the outer pointer, so a case swaps the manager, or puts in null, by
    // assigning to the inner one.
    QSharedPointer<QSharedPointer<MusicManager>> musicHolder { new QSharedPointer<MusicManager> };
};

TEST_F(RebootStatesTest, onlyAMusicWatchWithAManagerIsEjectedBeforeTheReboot)
{
    // Each row lacks exactly one of the three conditions for an eject, so all three must ask for
    // the reboot straight away.
    struct Case
    {
        const char *name;
        // When false, nothing is seeded and the row's product goes unused.
        bool deviceInfo;
        unsigned int product;
        bool manager;
    } cases[] = {
        { "music watch without a manager", true, kMusicWatch, false },
        { "other watch with a manager", true, kPlainWatch, true },
        { "no device information", false, kMusicWatch, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row: device information left from an earlier row would spoil the last
        // one, which needs none.
        QSharedPointer<WatchData> data(new WatchData(QString::fromLatin1(kMuid)));
        if (c.deviceInfo)
            data->seedFitnessDeviceInfo(device(c.product));
        *musicHolder = c.manager ? silentManager() : QSharedPointer<MusicManager>();
        // The view outlives the row; without this the second row would find two reboots.
        view->requests.clear();
        log.clear();
        WatchMachine machine;
        auto *state = machine.add(new RebootWatchState(data, view, musicHolder), WatchTag::REBOOTINGAFTERRESET);
        ASSERT_TRUE(machine.startInto(state, WatchTag::REBOOTINGAFTERRESET));

        EXPECT_EQ(lines(view->requests), "reboot");
        EXPECT_EQ(state->getProgress(), -1);
        // The eject branch logs under onEntry, so an empty text shows that it was not taken.
        EXPECT_EQ(logged("RebootWatchState::onEntry"), "");
        EXPECT_EQ(logged("RebootWatchState::onReboot"), "Information|Rebooting device");
    }
}

TEST_F(RebootStatesTest, aMusicWatchRebootsOnceItsDiskIsEjectedWhateverTheResult)
{
    for (bool ejected : { true, false }) {
        SCOPED_TRACE(ejected);
        watchData->seedFitnessDeviceInfo(device(kMusicWatch));
        *musicHolder = silentManager();
        // The arrow reaches the inner pointer, so this is the manager itself. The holder keeps it
        // alive until the next pass replaces it.
        MusicManager *manager = musicHolder->data();
        view->requests.clear();
        log.clear();
        WatchMachine machine;
        auto *state = machine.add(new RebootWatchState(watchData, view, musicHolder), WatchTag::REBOOTINGAFTERUPDATE);
        ASSERT_TRUE(machine.startInto(state, WatchTag::REBOOTINGAFTERUPDATE));

        EXPECT_EQ(logged("RebootWatchState::onEntry"), "Information|Ejecting music storage before reboot");
        EXPECT_EQ(log.linesOf("MusicManager::ejectBeforeRestart").value(0), "Information|");
        // Runs whatever is queued first, so the empty list means the reboot really waits for the
        // eject and is not merely posted.
        TestSupport::deliverPostedEvents();
        EXPECT_TRUE(view->requests.isEmpty());

        emitRestartEjectDone(manager, ejected);
        EXPECT_EQ(lines(view->requests), "reboot");
        EXPECT_EQ(logged("RebootWatchState::onReboot"), "Information|Rebooting device");
        // The state lets go of the manager: a later eject asks for nothing more.
        emitRestartEjectDone(manager, true);
        EXPECT_EQ(lines(view->requests), "reboot");
    }
}

class HardwareResetStateTest : public WorkflowTest
{
protected:
    HardwareResetStateTest()
    {
        registerSessionMetaTypes();
        machine.leaveTo(state);
    }

    bool enter() { return machine.startInto(state, WatchTag::HWRESETDEVICE); }
    int sessionReceivers() const
    {
        return view->receiversOf(SIGNAL(sessionHardwareReset())) + view->receiversOf(SIGNAL(sessionDisconnected()))
            + view->receiversOf(SIGNAL(sessionError(SessionError)));
    }

    // The order of these members matters: `state` is made through `machine`, and `recorded`
    // listens to `state`. The constructor's body can use both, since it runs after them.
    WatchMachine machine;
    HardwareResetDeviceState *state =
        machine.add(new HardwareResetDeviceState(view, watchData), WatchTag::HWRESETDEVICE);
    SignalRecorder recorded { state };
};

TEST_F(HardwareResetStateTest, theWatchsConfirmationEndsTheStateAndMinorErrorsPassBy)
{
    ASSERT_TRUE(enter());
    EXPECT_EQ(lines(view->requests), "hwreset");
    EXPECT_EQ(state->getProgress(), -1);
    EXPECT_EQ(logged("HardwareResetDeviceState::onEntry"), "Information|SYSTEST-1");

    // 24 is missing on purpose: the next test expects that code to end the state.
    for (int code : { 20, 21, 22, 23, 25 })
        view->fail(code, QString());
    EXPECT_EQ(recorded.text(), "");
    EXPECT_EQ(log.linesOf("HardwareResetDeviceState::onSessionError").filter("Error|Ignore error: ").size(), 5);

    view->confirmHardwareReset();
    EXPECT_EQ(recorded.text(), "Done");
    EXPECT_EQ(logged("HardwareResetDeviceState::onHardwareResetComplete"), "Information|SYSTEST-1");
    EXPECT_EQ(sessionReceivers(), 0);
}

TEST_F(HardwareResetStateTest, aSeriousErrorOrADisconnectEndsTheStateWithAResetError)
{
    struct Case
    {
        const char *name;
        // 0 is no error code here; it selects unplug() instead of fail().
        int code;
    } cases[] = { { "hardware reset failed", 24 }, { "disconnected", 0 } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's own state is never entered in this test, so sessionReceivers() counts no
        // connections of its making.
        WatchMachine road;
        auto *resetting = road.add(new HardwareResetDeviceState(view, watchData), WatchTag::HWRESETDEVICE);
        // The underscore is needed because Qt defines `signals` as a macro.
        SignalRecorder signals_(resetting);
        log.clear();
        ASSERT_TRUE(road.startInto(resetting, WatchTag::HWRESETDEVICE));
        if (c.code != 0)
            view->fail(c.code, QString());
        else
            view->unplug();
        EXPECT_EQ(signals_.text(), "resetError");
        if (c.code != 0) {
            EXPECT_EQ(log.linesOf("HardwareResetDeviceState::onSessionError").filter("Error|Session Error: ").size(), 1);
            EXPECT_EQ(sessionReceivers(), 0);
        }
        EXPECT_EQ(logged("HardwareResetDeviceState::onHardwareResetComplete"), "");
    }
}

TEST_F(HardwareResetStateTest, leavingLetsGoOfTheSession)
{
    ASSERT_TRUE(enter());
    // One connection to each of the three counted signals adds up to 3.
    EXPECT_EQ(sessionReceivers(), 3);
    ASSERT_TRUE(machine.leave());
    EXPECT_EQ(sessionReceivers(), 0);
    // A confirmation that comes after the exit must not produce a late Done.
    view->confirmHardwareReset();
    EXPECT_EQ(recorded.text(), "");
}

} // namespace
