/*
 * Tests the states that decide whether a watch is registered, show the first-use page and store a
 * declined registration. Each test seeds the watch data, enters a state in a machine and compares
 * the recorded signal, the log and the preferences left behind. The declining state also writes a
 * preferences file through the fake view, which answers at once, through the queue, or when the
 * test calls fail(), confirmWrite() or unplug(). That answer decides between Okay and Error.
 */
#include "CheckKivaloRegistrationState.h"
#include "FakeUpdateManager.h"
#include "FirstTimeUseState.h"
#include "PostedEvents.h"
#include "RegistrationDeclinedState.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <functional>
#include <memory>

using Request = FakeSessionView::Request;

namespace {

// The same id appears in the recorded request "write 0x00f20000"; fail() and confirmWrite() use it
// to answer that write.
const QString kPrefsFile = QStringLiteral("0x00f20000");
const char kCheck[] = "CheckKivaloRegistrationState::onEntry";
const char kDeclined[] = "RegistrationDeclinedState::onEntry";

class RegistrationStatesTest : public WorkflowTest
{
protected:
    RegistrationStatesTest() { writePrefs("[App]\nPreferencesTokenKey=R4T8M2W6Q1Z5\n"); }

    // Storing a token pair is all it takes here to count as registered: the "export on" rows of
    // the check do nothing else. The argument stays unchanged.
    static Preferences registered(const Preferences &prefs)
    {
        Preferences copy(prefs);
        copy.SaveKivaloTokens("token-1", "secret-1");
        return copy;
    }

    // Enters `state`, which the test has made, in a machine of its own.
    template <typename State>
    std::unique_ptr<WatchMachine> enter(State *state, WatchTag::StateTag tag)
    {
        // Returned to the caller, who must keep it for as long as the state is to run; a discarded
        // result would end the machine at once.
        auto machine = std::make_unique<WatchMachine>();
        machine->add(state, tag);
        machine->leaveTo(state);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function returning
        // void.
        EXPECT_TRUE(machine->startInto(state, tag));
        return machine;
    }

    QSharedPointer<QString> configUrl { new QString("https://config.example/watch.json") };
};

} // namespace

TEST_F(RegistrationStatesTest, theCheckTellsRegisteredDeclinedAndNotRegistered)
{
    struct Case
    {
        const char *name;
        bool exporter;
        bool declined;
        const char *signal;
        const char *line;
        bool declinedAfter;
        bool anonymousAfter;
    };
    // The export wins over the declined flag: the first row goes in with declined set and comes
    // out Registered with the flag cleared. Only the third row keeps the flag, and there the
    // anonymous data switch goes from true to false.
    const Case cases[] = {
        { "export on, declined", true, true, "Registered", "Watch SYSTEST-1 registered with Kivalo", false, true },
        { "export on", true, false, "Registered", "Watch SYSTEST-1 registered with Kivalo", false, true },
        { "export off, declined", false, true, "DeclinedRegistration", "Watch SYSTEST-1 declined registration", true,
            false },
        { "neither", false, false, "NotRegistered", "Watch SYSTEST-1 not registered with Kivalo", false, true },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        Preferences prefs = preferences("Harbour");
        if (c.exporter)
            prefs = registered(prefs);
        prefs.SetDeclinedRegistration(c.declined);
        watchData->seedPreferences(prefs);
        // Set again on each pass, because the third row turns it off and the fourth expects it on.
        watchData->setSendAnonymousData(true);

        auto *state = new CheckKivaloRegistrationState(watchData);
        // Attached before the state is entered, since the signal can come during entry.
        SignalRecorder recorded(state);
        const auto machine = enter(state, WatchTag::CHECKREGISTRATION);
        EXPECT_EQ(recorded.text(), c.signal);
        EXPECT_EQ(logged(kCheck), std::string("Information|") + c.line);
        EXPECT_EQ(storedPreferences()->GetDeclinedRegistration(), c.declinedAfter);
        EXPECT_EQ(watchData->getSendAnonymousData(), c.anonymousAfter);
    }
}

// With nothing seeded the weak pointer to the preferences is null. The state logs that as an error
// and still signals NotRegistered, so the machine has a way on.
TEST_F(RegistrationStatesTest, theCheckWithoutPreferencesOffersRegistration)
{
    auto *state = new CheckKivaloRegistrationState(watchData);
    SignalRecorder recorded(state);
    const auto machine = enter(state, WatchTag::CHECKREGISTRATION);
    EXPECT_EQ(recorded.text(), "NotRegistered");
    EXPECT_EQ(logged(kCheck), "Error|Weak pointer is NULL.");
}

TEST_F(RegistrationStatesTest, firstUseTakesTheWatchOutOfUpdateChecksWhileItShows)
{
    const QSharedPointer<FakeUpdateManager> manager(new FakeUpdateManager);
    for (const char *way : { "leave()", "restart()" }) {
        SCOPED_TRACE(way);
        manager->calls.clear();
        log.clear();
        WatchMachine machine;
        auto *state = machine.add(new FirstTimeUseState(watchData, manager), WatchTag::FIRSTTIMEUSE);
        machine.leaveTo(state);
        // A second way out, back to the initial state. Both ways must register the id again, which
        // ties that to leaving the state and not to one particular transition.
        machine.plainEdge(state, &machine.commands, SIGNAL(restart()), machine.initial);
        ASSERT_TRUE(machine.startInto(state, WatchTag::FIRSTTIMEUSE));
        EXPECT_EQ(lines(manager->calls), "unregisterId SYSTEST-1");

        // Wrapped in QByteArray to compare the text; == on two char pointers would compare
        // addresses.
        if (QByteArray(way) == "leave()") {
            ASSERT_TRUE(machine.leave());
        } else {
            emit machine.commands.restart();
            ASSERT_TRUE(machine.waitFor(WatchTag::INITIAL));
        }
        EXPECT_EQ(lines(manager->calls), "unregisterId SYSTEST-1\nregisterId SYSTEST-1");
        EXPECT_EQ(logged("FirstTimeUseState::onEntry"), "Information|SYSTEST-1");
        EXPECT_EQ(logged("FirstTimeUseState::onExit"), "Information|SYSTEST-1");
    }
}

TEST_F(RegistrationStatesTest, decliningWithoutPreferencesWritesNewOnes)
{
    struct Case
    {
        unsigned int product;
        const char *name;
    };
    // Without stored preferences the name comes from the product: 3002 gives "Fitness Tracker",
    // 2012 gives "Marlek GPS Watch".
    const Case cases[] = { { 3002, "Fitness Tracker" }, { 2012, "Marlek GPS Watch" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QSharedPointer<WatchData> data(new WatchData(QString::fromLatin1(kMuid)));
        data->seedFitnessDeviceInfo(device(c.product));
        // A queued answer leaves time to see the write request before the Okay, which is why the
        // test then waits for the signal.
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->requests.clear();
        log.clear();

        auto *state = new RegistrationDeclinedState(view, data, configUrl);
        SignalRecorder recorded(state);
        const auto machine = enter(state, WatchTag::REGISTRATIONDECLINED);
        EXPECT_EQ(lines(view->requests), "write 0x00f20000");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        EXPECT_EQ(recorded.text(), "Okay");

        const Preferences written = parsed(view->lastWrite);
        EXPECT_EQ(written.GetWatchName(), c.name);
        EXPECT_EQ(written.getConfigUrl(), *configUrl);
        EXPECT_TRUE(written.GetDeclinedRegistration());
        EXPECT_FALSE(written.isExporterEnabled(Preferences::KivaloExporter));
        // Looks at the raw file as well, since parsed preferences alone would not show a leftover
        // Kivalo entry.
        EXPECT_FALSE(view->lastWrite.contains("Kivalo"));
        ASSERT_TRUE(data->getPreferences());
        // What the watch data now holds must equal what was sent to the watch, or the two would
        // disagree until the next read.
        EXPECT_EQ(*data->getPreferences().toStrongRef(), written);
        EXPECT_EQ(logged(kDeclined), "Information|\nInformation|Write preferences file");
    }
}

TEST_F(RegistrationStatesTest, decliningARegisteredWatchClearsItsAccount)
{
    watchData->seedFitnessDeviceInfo(device());
    // The stored address differs from the one in `configUrl`, so the test can tell which survives:
    // existing preferences keep their own name and address, and `configUrl` only fills new ones.
    watchData->seedPreferences(registered(preferences("Harbour", "https://config.example/old.json")));
    view->setAnswering(FakeSessionView::Answering::AtOnce);

    auto *state = new RegistrationDeclinedState(view, watchData, configUrl);
    SignalRecorder recorded(state);
    const auto machine = enter(state, WatchTag::REGISTRATIONDECLINED);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(recorded.text(), "Okay");

    const Preferences written = parsed(view->lastWrite);
    EXPECT_EQ(written.GetWatchName(), "Harbour");
    EXPECT_EQ(written.getConfigUrl(), "https://config.example/old.json");
    EXPECT_TRUE(written.GetDeclinedRegistration());
    EXPECT_FALSE(written.isExporterEnabled(Preferences::KivaloExporter));
    EXPECT_FALSE(written.OpenKivaloActivityUrl());
    // Filled with whatever tokens the file still carries; both must come back empty although
    // "token-1" and "secret-1" were seeded.
    QString token, secret;
    written.GetKivaloTokens(token, secret);
    EXPECT_TRUE(token.isEmpty());
    EXPECT_TRUE(secret.isEmpty());
}

TEST_F(RegistrationStatesTest, decliningWithoutDeviceInformationUsesTheWatchDataIdentity)
{
    view->setAnswering(FakeSessionView::Answering::AtOnce);
    // Neither device information nor a configuration address is there. The state must cope with
    // the null pointer: the address stays empty, the name falls back to "Marlek GPS Watch" and the
    // MUID is the watch data's own.
    auto *state = new RegistrationDeclinedState(view, watchData, QSharedPointer<QString>());
    SignalRecorder recorded(state);
    const auto machine = enter(state, WatchTag::REGISTRATIONDECLINED);
    EXPECT_EQ(recorded.text(), "Okay");
    const Preferences written = parsed(view->lastWrite);
    EXPECT_EQ(written.GetWatchName(), "Marlek GPS Watch");
    EXPECT_EQ(written.getConfigUrl(), "");
    EXPECT_EQ(storedPreferences()->getMUID(), "SYSTEST-1");
}

TEST_F(RegistrationStatesTest, aFailedWriteOrALostWatchIsAnError)
{
    struct Case
    {
        const char *name;
        // A function per row lets a failed write and a pulled cable run through the same loop.
        std::function<void(FakeSessionView &)> answer;
    };
    const Case cases[] = {
        { "write error", [](FakeSessionView &v) { v.fail(5, kPrefsFile); } },
        { "disconnected device", [](FakeSessionView &v) { v.fail(3, kPrefsFile); } },
        { "unplugged", [](FakeSessionView &v) { v.unplug(); } },
    };
    watchData->seedPreferences(preferences("Harbour"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *state = new RegistrationDeclinedState(view, watchData, configUrl);
        SignalRecorder recorded(state);
        const auto machine = enter(state, WatchTag::REGISTRATIONDECLINED);
        c.answer(*view);
        EXPECT_EQ(recorded.text(), "Error");
    }
}

TEST_F(RegistrationStatesTest, aWriteConfirmedAfterTheExitReachesNothing)
{
    watchData->seedPreferences(preferences("Harbour"));
    auto *state = new RegistrationDeclinedState(view, watchData, configUrl);
    SignalRecorder recorded(state);
    const auto machine = enter(state, WatchTag::REGISTRATIONDECLINED);
    // No answer has been given yet, so the write is still pending when the state is left.
    ASSERT_EQ(lines(view->requests), "write 0x00f20000");
    ASSERT_TRUE(machine->leave());
    // Leaving must drop the connection itself; an ignored signal would not be enough.
    EXPECT_EQ(view->receiversOf(SIGNAL(sessionWroteFile(QString))), 0);
    view->confirmWrite(kPrefsFile);
    view->unplug();
    // Delivers anything still queued, so that a late Okay or Error would show up in the recorder.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(recorded.text(), "");
}
