/*
 * Drives the reset state inside a small state machine, against a fake watch session and a
 * pending-uploads store in a temporary folder. The enter helper seeds the device information,
 * builds machine, state and recorder anew and starts the machine; the tests then let the session
 * answer, hold its format, or break it off. Each test compares the requests the session saw, the
 * signals the recorder took and the files left in the store. The session and the log are shared by
 * all runs within one test, so a test that resets more than once clears them in between.
 */
#include "ResetDeviceState.h"

#include "PendingUploadsStore.h"
#include "PostedEvents.h"
#include "SessionMetaTypes.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <memory>

using Request = FakeSessionView::Request;

namespace {

constexpr unsigned int kGolfWatch = 2011;
constexpr unsigned int kPlainWatch = 2012;
// The ids stand for the kinds a reset treats differently. The workout and steps files go to the
// pending uploads when a reset breaks off, the history and scorecard files are only carried across
// the format, and the settings file is not read at all and so is lost.
const QString kWorkout = QStringLiteral("0x00910001");
const QString kSteps = QStringLiteral("0x00b10002");
const QString kHistory = QStringLiteral("0x00930000");
const QString kScorecard = QStringLiteral("0x00940003");
const QString kSettings = QStringLiteral("0x00850000");
const QString kMarker = QStringLiteral("0x00f21111");

class ResetDeviceStateTest : public WorkflowTest
{
protected:
    // Five files lie on the watch, of which a reset reads at most four; the fifth shows that what
    // is not read does not survive the format.
    ResetDeviceStateTest()
    {
        registerSessionMetaTypes();
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->putFile(kWorkout, "workout");
        view->putFile(kSteps, "steps");
        view->putFile(kHistory, "history");
        view->putFile(kScorecard, "scorecard");
        view->putFile(kSettings, "settings");
    }

    // A reset of the given kind in a machine of its own, entered.
    ResetDeviceState *enter(bool user, unsigned int product = kGolfWatch)
    {
        // The device information has to be there before the machine starts, since the state fails
        // during its entry without it. The product number decides whether the golf files and the
        // marker take part.
        watchData->seedFitnessDeviceInfo(device(product));
        machine = std::make_unique<WatchMachine>();
        auto *state = machine->add(new ResetDeviceState(store, view, watchData, user), WatchTag::RESETDEVICE);
        // The recorder is attached before the start, so a signal sent during the entry is recorded
        // too.
        recorder = std::make_unique<SignalRecorder>(state);
        machine->leaveTo(state);
        EXPECT_TRUE(machine->startInto(state, WatchTag::RESETDEVICE));
        return state;
    }
    bool waitSignal()
    {
        // Returns at once when a signal has already been recorded, and false when none comes
        // within the bound.
        return QTest::qWaitFor([this] { return !recorder->names.isEmpty(); }, TestSupport::waitBound());
    }
    // The store's files of the watch, as "id=bytes".
    QStringList stored() const
    {
        // The texts come in the order the store gives its keys, and the tests compare the whole
        // list, so a changed key order shows up as a failure. A key whose file cannot be fetched
        // adds no text.
        QStringList texts;
        for (PendingUploadsStore::Key key : store->getKeysOf(QString::fromLatin1(kMuid))) {
            PendingUploadsStore::File file;
            if (store->getFile(key, file))
                texts << file.fileId + '=' + QString::fromLatin1(file.bytes);
        }
        return texts;
    }
    // Reads done, and the format asked for and held: the moment an unplug hurts most.
    ResetDeviceState *enterAndHoldTheFormat()
    {
        // The hold must be in place before the state is entered; otherwise the format would be
        // answered like the other requests and the reset would run on to its end.
        view->holdRequests(Request::Format);
        ResetDeviceState *state = enter(false);
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return view->requests.contains(QStringLiteral("format")); }, TestSupport::waitBound()));
        return state;
    }

    QSharedPointer<PendingUploadsStore> store { new PendingUploadsStore(dir.path() + "/store") };
    // Members are destroyed in reverse order: the recorder first, then the machine with the state
    // it listens to, and the test's hold on the store last.
    std::unique_ptr<WatchMachine> machine;
    std::unique_ptr<SignalRecorder> recorder;
};

TEST_F(ResetDeviceStateTest, eachResetKeepsItsFilesAcrossTheFormatAndGolfWatchesGetTheMarker)
{
    // One kind of reset on one kind of watch, with the ids expected to be read before the format
    // and written after it, in that order. The marker stands in writes without standing in reads,
    // as it is made by the reset and not copied.
    struct Case
    {
        const char *name;
        bool user;
        unsigned int product;
        QStringList reads;
        QStringList writes;
        const char *entryLine;
    } cases[] = {
        { "system reset of a golf watch", false, kGolfWatch, { kWorkout, kHistory, kScorecard, kSteps },
            { kWorkout, kHistory, kScorecard, kSteps, kMarker }, "Information|SYSTEST-1: System RESET" },
        { "user reset of a golf watch", true, kGolfWatch, {}, { kMarker }, "Information|SYSTEST-1: User RESET" },
        { "system reset of another watch", false, kPlainWatch, { kWorkout, kSteps }, { kWorkout, kSteps },
            "Information|SYSTEST-1: System RESET" },
        { "user reset of another watch", true, kPlainWatch, {}, {}, "Information|SYSTEST-1: User RESET" },
    };
    // Taken before the loop because a reset changes the session's files: the settings file is gone
    // afterwards and the marker may have been added. Each case starts from this copy.
    const QMap<QString, QByteArray> original = view->contents;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view->contents = original;
        view->files.clear();
        for (auto it = original.constBegin(); it != original.constEnd(); ++it)
            view->putFile(it.key(), it.value());
        // Requests and log lines gather across cases; without clearing them the counts of one list
        // and one format would fail from the second case on.
        view->requests.clear();
        log.clear();
        ResetDeviceState *state = enter(c.user, c.product);
        EXPECT_EQ(state->getProgress(), -1);
        ASSERT_TRUE(waitSignal());

        EXPECT_EQ(recorder->text(), "updateFirmware");
        EXPECT_EQ(logged("ResetDeviceState::onEntry"), c.entryLine);
        EXPECT_EQ(view->requestsOf(Request::List).size(), 1);
        EXPECT_EQ(view->requestsOf(Request::Read), c.reads);
        // With four reads the list is request 0, the reads are 1 to 4 and the format is 5; a user
        // reset reads nothing, so its format is request 1.
        EXPECT_EQ(view->requestsOf(Request::Format).size(), 1);
        EXPECT_EQ(view->requestsOf(Request::Write), c.writes);
        // Everything asked for in order: list, reads, format, writes.
        EXPECT_EQ(view->requests.indexOf("format"), 1 + c.reads.size());
        // Files carried across must come back byte for byte. The marker has no original to compare
        // with and must be a single byte of value 1.
        for (const QString &id : c.writes)
            EXPECT_EQ(view->contents.value(id), id == kMarker ? QByteArray(1, '\x01') : original.value(id)) << id.toStdString();
        EXPECT_FALSE(view->contents.contains(kSettings));
        // A reset that runs to its end has put the files back on the watch, so none may wait in
        // the store as well.
        EXPECT_TRUE(stored().isEmpty());
    }
}

TEST_F(ResetDeviceStateTest, anUnplugDuringTheFormatPutsTheReadActivitiesIntoTheStoreAndErrsOnce)
{
    enterAndHoldTheFormat();
    view->unplug();

    // Checked without waiting: the error and the saving both happen within the unplug call.
    EXPECT_EQ(recorder->text(), "resetError");
    EXPECT_EQ(stored(), QStringList({ "0x00910001=workout", "0x00b10002=steps" }));
    // The lines follow the order of the reads, workout, history, scorecard, steps, and account for
    // all four files, including the two that are passed over.
    EXPECT_EQ(lines(log.linesOf("ResetDeviceState::savePreservedFiles")),
        lines({ "Information|4 preserved files", "Information|SYSTEST-1: Save 0x00910001 to pending uploads",
            "Information|SYSTEST-1: Ignore file 0x00930000", "Information|SYSTEST-1: Ignore file 0x00940003",
            "Information|SYSTEST-1: Save 0x00b10002 to pending uploads" }));
    EXPECT_EQ(log.linesOf("ResetDeviceState::sendResetError").size(), 1);
    // The watch going away is heard once more on the way to the error page; nothing follows.
    view->unplug();
    view->fail(9, QString());
    EXPECT_EQ(recorder->text(), "resetError");
    EXPECT_EQ(stored().size(), 2);
}

TEST_F(ResetDeviceStateTest, leavingDuringTheFormatStillKeepsTheReadActivities)
{
    enterAndHoldTheFormat();
    // Leaving is the other way out of a held format: the state saves what it has read as it exits,
    // though it reports neither success nor error.
    ASSERT_TRUE(machine->leave());

    EXPECT_EQ(recorder->text(), "");
    EXPECT_EQ(stored(), QStringList({ "0x00910001=workout", "0x00b10002=steps" }));
    // Nothing of the watch reaches the state any more.
    view->unplug();
    // Gives a signal still waiting in the event queue the chance to arrive, so the silence checked
    // next is not just a matter of timing.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(recorder->text(), "");
    EXPECT_EQ(stored().size(), 2);
    EXPECT_EQ(view->receiversOf(SIGNAL(sessionFormatted())), 0);
}

TEST_F(ResetDeviceStateTest, aMinorErrorDuringTheFormatIsOnlyLogged)
{
    enterAndHoldTheFormat();
    // Code 21 is logged and passed over while the format goes on; code 9, used in the other tests,
    // ends the reset.
    view->fail(21, QString());
    EXPECT_EQ(recorder->text(), "");
    EXPECT_EQ(log.linesOf("ResetDeviceState::onSessionError").filter("Error|Ignore error: ").size(), 1);

    // Plays the held format by hand: the watch is emptied and the signal the request was waiting
    // for is sent. The state must then carry on as if no error had come.
    view->files.clear();
    view->contents.clear();
    emit view->sessionFormatted();
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(recorder->text(), "updateFirmware");
    EXPECT_EQ(view->requestsOf(Request::Write), QStringList({ kWorkout, kHistory, kScorecard, kSteps, kMarker }));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ResetDeviceStateTest, aSeriousErrorDuringTheFormatKeepsTheActivitiesAndAFailureBeforeItKeepsNothing)
{
    enterAndHoldTheFormat();
    view->fail(9, QString(), QStringLiteral("Error formatting device"));
    EXPECT_EQ(recorder->text(), "resetError");
    EXPECT_EQ(log.linesOf("ResetDeviceState::onSessionError").filter("Error|Session Error: ").size(), 1);
    EXPECT_EQ(stored().size(), 2);

    // A read that fails leaves the watch as it was.
    QSharedPointer<PendingUploadsStore> fresh(new PendingUploadsStore(dir.path() + "/fresh"));
    // The first store already holds two files from the broken format. A new one in its own folder
    // makes the empty result below say something about this second reset, and it is set before
    // enter hands it to the new state.
    store = fresh;
    view->requests.clear();
    // The steps file is the last of the four reads, so the failure comes when the other three have
    // been asked for. The watch has not been formatted yet, so nothing needs saving.
    view->failRequests(Request::Read, 4, kSteps);
    enter(false);
    ASSERT_TRUE(waitSignal());
    EXPECT_EQ(recorder->text(), "resetError");
    EXPECT_TRUE(view->requestsOf(Request::Format).isEmpty());
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(ResetDeviceStateTest, withoutDeviceInformationTheResetFailsAtOnce)
{
    // Built by hand because enter would seed the device information whose absence is tested here.
    machine = std::make_unique<WatchMachine>();
    auto *state = machine->add(new ResetDeviceState(store, view, watchData, false), WatchTag::RESETDEVICE);
    recorder = std::make_unique<SignalRecorder>(state);
    ASSERT_TRUE(machine->startInto(state, WatchTag::RESETDEVICE));
    // No wait is needed, as the error is sent during the entry. The posted events are delivered
    // afterwards to show that no request follows late.
    EXPECT_EQ(recorder->text(), "resetError");
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(view->requests.isEmpty());
}

} // namespace
