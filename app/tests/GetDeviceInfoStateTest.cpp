/*
 * Feeds device info, session errors and a disconnection to the state that asks the watch what it
 * is, and checks the signals, the stored info and the log. An answer first goes into the watch
 * data, then a decision signal is sent, then GotDeviceInfo. Answers come by hand through the fake
 * session view, except in the last test, where a simulated watch gives them and the road continues
 * into the preferences state over the same watch data.
 */
#include "GetDeviceInfoState.h"
#include "GetDevicePrefsState.h"
#include "PostedEvents.h"
#include "SignalRecorder.h"
#include "SimulatedWatch.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QSignalSpy>

using Request = FakeSessionView::Request;

namespace {

const char kInfo[] = "GetDeviceInfoState::onSessionDeviceInfo";

class GetDeviceInfoStateTest : public WorkflowTest
{
protected:
    // Gives the state a way out, which the test of late answers takes.
    GetDeviceInfoStateTest() { machine.leaveTo(state); }

    bool enter() { return machine.startInto(state, WatchTag::GETDEVINFO); }

    WatchMachine machine;
    GetDeviceInfoState *state = machine.add(new GetDeviceInfoState(view, watchData), WatchTag::GETDEVINFO);
    SignalRecorder signals_ { state };
};

} // namespace

TEST_F(GetDeviceInfoStateTest, decidesByRecoveryThenVolumesThenFirstUse)
{
    // The two products differ in how the external volume counts: on the music watch a status of 1
    // means broken, on the plain one it is ignored.
    const unsigned int plain = 2012, music = 2001;
    struct Case
    {
        const char *name;
        unsigned int product;
        bool recovery;
        bool firstUse;
        unsigned int internal;
        unsigned int external;
        const char *signal;
        const char *decision;
    };
    // Recovery wins over broken volumes, the internal volume over the external one, and first use
    // is looked at last. With internal 18 and external 1 on the music watch the result is
    // therefore TryReboot, not VolumeBroken. Internal status 2 leads to DeviceOK.
    const Case cases[] = {
        { "healthy", plain, false, false, 0, 0, "DeviceOK", "DeviceOK" },
        { "new", plain, false, true, 0, 0, "FirstTimeUse", "FirstTimeUse" },
        { "recovery with broken volumes", music, true, true, 1, 1, "RecoveryMode", "RecoveryMode" },
        { "internal 1", plain, false, false, 1, 0, "VolumeBroken", "Internal BROKEN" },
        { "internal 18", plain, false, false, 18, 0, "TryReboot", "Internal TryReboot" },
        { "internal 3", plain, false, false, 3, 0, "FormatInternalVolume", "Internal Format" },
        { "internal 9", plain, false, false, 9, 0, "FormatInternalVolume", "Internal Format" },
        { "internal 12", plain, false, false, 12, 0, "FormatInternalVolume", "Internal Format" },
        { "internal 13", plain, false, false, 13, 0, "FormatInternalVolume", "Internal Format" },
        { "internal 15", plain, false, false, 15, 0, "FormatInternalVolume", "Internal Format" },
        { "internal 21", plain, false, false, 21, 0, "FormatInternalVolume", "Internal Format" },
        { "internal 2", plain, false, false, 2, 0, "DeviceOK", "DeviceOK" },
        { "new with a broken internal volume", plain, false, true, 1, 0, "VolumeBroken", "Internal BROKEN" },
        { "internal before external", music, false, false, 18, 1, "TryReboot", "Internal TryReboot" },
        { "external 1 on a music watch", music, false, false, 0, 1, "VolumeBroken", "External BROKEN" },
        { "external 3 on a music watch", music, false, true, 0, 3, "FormatExternalVolume", "External Format" },
        { "external 18 on a music watch", music, false, false, 0, 18, "TryReboot", "External TryReboot" },
        { "external 1 without a disk", plain, false, false, 0, 1, "DeviceOK", "DeviceOK" },
        { "new, external 1 without a disk", plain, false, true, 0, 1, "FirstTimeUse", "FirstTimeUse" },
    };
    // Entered once for the whole table: the state stays connected after an answer and decides anew
    // for each further one.
    ASSERT_TRUE(enter());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        signals_.names.clear();
        log.clear();
        FitnessDeviceInfo info = device(c.product);
        info.setInRecoveryMode(c.recovery);
        info.setIsFirstUse(c.firstUse);
        info.setIntVolStatus(c.internal);
        info.setExtVolStatus(c.external);
        view->answerDeviceInfo(info);
        EXPECT_EQ(signals_.text(), std::string(c.signal) + ",GotDeviceInfo");
        // value(0) gives an empty string when nothing was logged, so a missing line fails the
        // check instead of stopping the run.
        EXPECT_EQ(log.linesOf(kInfo).value(0).toStdString(), std::string("Information|SYSTEST-1: ") + c.decision);
    }
    // Nineteen answers, but a single request, made on entry.
    EXPECT_EQ(lines(view->requests), "deviceinfo");
}

TEST_F(GetDeviceInfoStateTest, storesTheInfoBeforeDecidingAndReportsItOnce)
{
    // Set up before the entry because the entry itself already reports progress once.
    QSignalSpy progress(state, &HandlerState::progress);
    ASSERT_TRUE(enter());
    EXPECT_EQ(state->getProgress(), -1);
    EXPECT_EQ(progress.count(), 1);

    FitnessDeviceInfo info = device(2001);
    info.setBLEVersion(7);
    info.setIntVolStatus(0);
    info.setExtVolStatus(21);
    info.setInRecoveryMode(false);
    QStringList seen;
    // Called inside the emission, so it records how things stand at that moment. The recorder was
    // connected earlier, in the fixture, and has already noted FormatExternalVolume; GotDeviceInfo
    // has not been sent yet.
    QObject::connect(state, &GetDeviceInfoState::FormatExternalVolume, state, [&] {
        const QSharedPointer<FitnessDeviceInfo> stored = watchData->getFitnessDeviceInfo().toStrongRef();
        seen << QString::fromLatin1(stored && *stored == info ? "stored" : "not stored");
        seen << QString::number(state->getProgress());
        seen << signals_.names;
    });
    view->answerDeviceInfo(info);

    EXPECT_EQ(lines(seen), "stored\n100\nFormatExternalVolume");
    EXPECT_EQ(signals_.text(), "FormatExternalVolume,GotDeviceInfo");
    EXPECT_EQ(progress.count(), 2);
    // The product is shown in two forms: 2001 is 0x07d1, and the hexadecimal form puts the low
    // byte first, giving 0xd1070000.
    EXPECT_EQ(logged(kInfo),
        lines({ "Information|SYSTEST-1: External Format", "Information|PID:0xd1070000 (2001)", "Information|HW :0x1",
            "Information|SW :1.2.3", "Information|BLE:7", "Information|INT:0", "Information|EXT:21",
            "Information|1st:0", "Information|REC:0" }));
}

TEST_F(GetDeviceInfoStateTest, sessionErrorsAndTheDisconnectionAreReported)
{
    ASSERT_TRUE(enter());
    const SessionError cannotConnect = view->errorFor(2, QString(), "scripted");
    view->fail(2, QString());
    view->fail(1, QString());
    view->fail(11, QString());
    view->unplug();
    // Code 2 has a signal of its own, while 1 and 11 share SessionError. None of them ends the
    // entry, so the disconnection is still heard.
    EXPECT_EQ(signals_.text(), "CannotConnect,SessionError,SessionError,SessionDisconnected");
    EXPECT_EQ(log.linesOf("GetDeviceInfoState::onSessionError").value(0).toStdString(),
        "Information|SYSTEST-1: Session error: " + cannotConnect.toString().toStdString());
}

TEST_F(GetDeviceInfoStateTest, anAnswerAfterTheExitReachesNothing)
{
    ASSERT_TRUE(enter());
    ASSERT_TRUE(machine.leave());
    const char *const sessionSignals[] = { SIGNAL(sessionDeviceInfo(FitnessDeviceInfo)),
        SIGNAL(sessionError(SessionError)), SIGNAL(sessionDisconnected()) };
    // Counting receivers catches a connection left behind even if its handler would do nothing
    // visible.
    for (const char *signal : sessionSignals)
        EXPECT_EQ(view->receiversOf(signal), 0) << signal;

    view->answerDeviceInfo(device());
    view->fail(2, QString());
    view->unplug();
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(signals_.text(), "");
    // Nothing was seeded in this test, so a stored info could only come from the late answer.
    EXPECT_TRUE(watchData->getFitnessDeviceInfo().isNull());
}

TEST_F(GetDeviceInfoStateTest, withoutSessionOrWatchDataOnlyTheErrorLine)
{
    WatchMachine other;
    auto *noSession = other.add(
        new GetDeviceInfoState(QSharedPointer<IFilteredSessionManager>(), watchData), WatchTag::GETDEVINFO);
    // The second tag just tells the two states apart while waiting; charging plays no part here.
    auto *noData = other.add(new GetDeviceInfoState(view, QSharedPointer<WatchData>()), WatchTag::CHARGING);
    SignalRecorder first(noSession), second(noData);
    other.plainEdge(noSession, &other.commands, SIGNAL(leave()), noData);
    ASSERT_TRUE(other.startInto(noSession, WatchTag::GETDEVINFO));
    emit other.commands.leave();
    ASSERT_TRUE(other.waitFor(WatchTag::CHARGING));
    TestSupport::deliverPostedEvents();

    EXPECT_EQ(first.text(), "");
    EXPECT_EQ(second.text(), "");
    // The second state does have a session, yet without watch data it must not ask for anything.
    EXPECT_TRUE(view->requests.isEmpty());
    EXPECT_EQ(noData->getProgress(), -1);
    EXPECT_EQ(logged("GetDeviceInfoState::onEntry"), "Error|Shared pointer is NULL.\nError|Shared pointer is NULL.");
}

TEST_F(GetDeviceInfoStateTest, aSimulatedWatchWithPreferencesGoesOnToItsStoredName)
{
    TestSupport::SimulatedWatch watch;
    watch.putFile("0x00f20000", document(preferences("Morning Run")));
    ASSERT_TRUE(watch.plugIn(R"({"productId": 2012, "swVer": "1.4.20", "hwRev": 3})", TestSupport::waitBound()));

    WatchMachine road;
    auto *info = road.add(new GetDeviceInfoState(watch.view, watchData), WatchTag::GETDEVINFO);
    auto *prefs = road.add(new GetDevicePrefsState(watch.view, watchData), WatchTag::GETDEVPREFS);
    // The preferences state is entered on DeviceOK, but GotDeviceInfo must still follow from the
    // first state, so both signals are expected from it below.
    road.edge(info, info, SIGNAL(DeviceOK()), prefs);
    SignalRecorder infoSignals(info), prefsSignals(prefs);
    ASSERT_TRUE(road.startInto(info, WatchTag::GETDEVINFO));
    // On a timeout the whole log is printed, which shows how far the two states got.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !prefsSignals.names.isEmpty(); }, TestSupport::waitBound()))
        << lines(log.lines());

    EXPECT_EQ(infoSignals.text(), "DeviceOK,GotDeviceInfo");
    EXPECT_EQ(prefsSignals.text(), "GotPreferenceInfo");
    ASSERT_TRUE(storedPreferences());
    EXPECT_EQ(storedPreferences()->GetWatchName(), "Morning Run");
    ASSERT_TRUE(watchData->getFitnessDeviceInfo());
    EXPECT_EQ(watchData->getFitnessDeviceInfo().toStrongRef()->getProductIdValue(), 2012u);
}
