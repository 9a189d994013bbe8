/*
 * Drives GetDevicePrefsState against a scripted session view and checks which signal it ends with
 * and what it logs. The state asks for the file list, reads the preferences file if it is listed,
 * and then hands over to onGotPreferences, which fills in a blank watch name. Tests either let the
 * fake answer by itself (queued answering) or play each answer by hand with list, deliver, fail
 * and unplug. The order matters: the state must be entered before an answer is played, and the
 * listing must come before the file, because the state changes what it listens to between the two
 * steps.
 */
#include "GetDevicePrefsState.h"
#include "PostedEvents.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <functional>

using Request = FakeSessionView::Request;

namespace {

// The identifier the state looks for in a listing. Leaving it out of the list gives
// NoPreferenceFile, putting it in starts the read.
const QString kPrefsFile = QStringLiteral("0x00f20000");
const char kListed[] = "GetDevicePrefsState::onSessionFilesListed";

// The view, the watch data and the log come from WorkflowTest. Tests that need several entries
// build a local machine named road instead of using the members here.
class GetDevicePrefsStateTest : public WorkflowTest
{
protected:
    // Gives the state an exit, which machine.leave() needs later. It has to be set up before the
    // machine is started.
    GetDevicePrefsStateTest() { machine.leaveTo(state); }

    bool enter() { return machine.startInto(state, WatchTag::GETDEVPREFS); }
    bool waitSignal()
    {
        return QTest::qWaitFor([this] { return !signals_.names.isEmpty(); }, TestSupport::waitBound());
    }

    WatchMachine machine;
    // Declaration order is part of the set-up: the machine must exist before the state is added to
    // it, and the recorder below takes the finished state pointer. Moving either line up would use
    // a member that is not initialised yet.
    GetDevicePrefsState *state = machine.add(new GetDevicePrefsState(view, watchData), WatchTag::GETDEVPREFS);
    SignalRecorder signals_ { state };
};

} // namespace

TEST_F(GetDevicePrefsStateTest, aListWithoutThePreferencesFileIsANewWatchAndAnEmptyOneAnError)
{
    ASSERT_TRUE(enter());
    EXPECT_EQ(lines(view->requests), "list");
    EXPECT_EQ(logged("GetDevicePrefsState::onEntry"), "Information|Get list of files");

    // Listed in descending order on purpose: the expected log has 0x00100003 first, so the
    // identifiers are reported sorted.
    view->list({ "0x00850000", "0x00100003" });
    EXPECT_EQ(signals_.text(), "NoPreferenceFile");
    EXPECT_EQ(logged(kListed), "Information|0x00100003,0x00850000\nInformation|No preferences file");

    // The second listing goes to the same entry of the state, so the log and the recorded signals
    // are emptied to keep the first outcome out of the comparison.
    log.clear();
    signals_.names.clear();
    view->list({});
    EXPECT_EQ(signals_.text(), "PreferenceError");
    // The identifiers are logged before the list is judged, so an empty listing leaves a first
    // line with nothing after the bar.
    EXPECT_EQ(logged(kListed), "Information|\nInformation|ERROR: No files on watch!");
}

TEST_F(GetDevicePrefsStateTest, aBlankNameBecomesTheDefaultOfTheWatchKind)
{
    struct Case
    {
        unsigned int product;
        const char *name;
    };
    // Two products share one default and the third has another, so a single fixed name could not
    // pass all three rows.
    const Case cases[] = { { 3001, "Fitness Tracker" }, { 3004, "Fitness Tracker" }, { 2012, "Marlek GPS Watch" } };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.product);
        WatchMachine road;
        auto *prefs = road.add(new GetDevicePrefsState(view, watchData), WatchTag::GETDEVPREFS);
        SignalRecorder recorded(prefs);
        watchData->seedFitnessDeviceInfo(device(c.product));
        // Three spaces, not an empty element: a name of nothing but white space counts as blank.
        view->putFile(kPrefsFile, "<preferences version=\"1\"><watchName>   </watchName></preferences>");
        view->putFile("0x00850000", "settings");
        // With queued answers the fake replies to the list and the read on its own through the
        // event loop, hence the wait after the start.
        view->setAnswering(FakeSessionView::Answering::Queued);
        view->requests.clear();
        log.clear();

        ASSERT_TRUE(road.startInto(prefs, WatchTag::GETDEVPREFS));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !recorded.names.isEmpty(); }, TestSupport::waitBound()));
        EXPECT_EQ(recorded.text(), "GotPreferenceInfo");
        // 0x00850000 is on the watch too, but just the preferences file is read.
        EXPECT_EQ(lines(view->requests), "list\nread 0x00f20000");
        ASSERT_TRUE(storedPreferences());
        EXPECT_EQ(storedPreferences()->GetWatchName(), c.name);
        EXPECT_EQ(logged("GetDevicePrefsState::onGotPreferences"),
            std::string("Information|Setting name to '") + c.name + "'");
        EXPECT_EQ(log.linesOf(kListed).last().toStdString(), "Information|Read preferences file");
    }
}

TEST_F(GetDevicePrefsStateTest, aNamedWatchKeepsItsNameAsStored)
{
    watchData->seedFitnessDeviceInfo(device(3001));
    watchData->seedPreferences(preferences(" Bob "));
    // Called without a machine or an entry, so the outcome depends on the stored preferences
    // alone.
    state->onGotPreferences();
    // The surrounding spaces survive: blankness is tested, but the stored name is not trimmed.
    EXPECT_EQ(storedPreferences()->GetWatchName(), " Bob ");
    EXPECT_EQ(signals_.text(), "GotPreferenceInfo");

    // Nothing read into the watch data: still reported.
    GetDevicePrefsState bare(view, QSharedPointer<WatchData>(new WatchData(QString::fromLatin1(kMuid))));
    SignalRecorder bareSignals(&bare);
    bare.onGotPreferences();
    EXPECT_EQ(bareSignals.text(), "GotPreferenceInfo");
    // The log was not cleared since the first call, so this covers both: neither the named watch
    // nor the missing preferences led to a name being set.
    EXPECT_EQ(logged("GetDevicePrefsState::onGotPreferences"), "");
}

TEST_F(GetDevicePrefsStateTest, sessionErrorsWhileListingByCode)
{
    struct Case
    {
        int code;
        const char *signal;
        const char *line;
    };
    // The log prefix tells apart branches that share a signal: 12 and 4 both end in
    // PreferenceError, but the first is logged as a listing error and the second as a session
    // error. An empty signal means the error is logged and the state keeps waiting.
    const Case cases[] = {
        { 3, "SessionDisconnected", "Session disconnected: " },
        { 24, "SessionDisconnected", "Session disconnected: " },
        { 1, "PreferenceError", "Error listing files: " },
        { 12, "PreferenceError", "Error listing files: " },
        { 20, "", "Ignore error: " },
        { 22, "", "Ignore error: " },
        { 25, "", "Ignore error: " },
        { 4, "PreferenceError", "Session error: " },
        { 11, "PreferenceError", "Session error: " },
    };
    ASSERT_TRUE(enter());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        signals_.names.clear();
        log.clear();
        // The empty file name marks an error of the listing; the reader's errors in the next test
        // carry kPrefsFile.
        view->fail(c.code, QString());
        EXPECT_EQ(signals_.text(), c.signal);
        EXPECT_EQ(logged("GetDevicePrefsState::onSessionError"),
            std::string("Information|") + c.line + view->errorFor(c.code, QString(), "scripted").toString().toStdString());
    }
    signals_.names.clear();
    // An unplugged watch is reported without any error code, and still by the state that has just
    // gone through every code above.
    view->unplug();
    EXPECT_EQ(signals_.text(), "SessionDisconnected");
}

TEST_F(GetDevicePrefsStateTest, onceTheFileIsListedTheReaderAnswersForTheSession)
{
    struct Case
    {
        const char *name;
        std::function<void(FakeSessionView &)> answer;
        const char *signals_;
    };
    // Each answer is played after the file was listed, when the reader is the one listening. Error
    // 4 now needs the file's name to count.
    const Case cases[] = {
        { "unparsable", [](FakeSessionView &v) { v.deliver(kPrefsFile, "not a document"); }, "InvalidPreferenceFile" },
        { "read error", [](FakeSessionView &v) { v.fail(4, kPrefsFile); }, "PreferenceError" },
        { "disconnected device", [](FakeSessionView &v) { v.fail(3, kPrefsFile); }, "SessionDisconnected" },
        { "unplugged", [](FakeSessionView &v) { v.unplug(); }, "SessionDisconnected" },
        // The listing's own error table no longer applies.
        { "listing error", [](FakeSessionView &v) { v.fail(12, QString()); }, "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WatchMachine road;
        auto *prefs = road.add(new GetDevicePrefsState(view, watchData), WatchTag::GETDEVPREFS);
        SignalRecorder recorded(prefs);
        ASSERT_TRUE(road.startInto(prefs, WatchTag::GETDEVPREFS));
        view->list({ kPrefsFile });
        c.answer(*view);
        EXPECT_EQ(recorded.text(), c.signals_);
    }
}

TEST_F(GetDevicePrefsStateTest, leavingDuringTheReadDropsTheLateFile)
{
    ASSERT_TRUE(enter());
    view->list({ kPrefsFile, "0x00850000" });
    // The read request follows the listing at once, and the receiver counts below show the
    // handover: one listener for the file, none left for the list.
    EXPECT_EQ(lines(view->requests), "list\nread 0x00f20000");
    EXPECT_EQ(view->receiversOf(SIGNAL(sessionFileReady(QString, QByteArray))), 1);
    EXPECT_EQ(view->receiversOf(SIGNAL(sessionFilesListed(QFitnessFileMap))), 0);

    ASSERT_TRUE(machine.leave());
    EXPECT_EQ(view->receiversOf(SIGNAL(sessionFileReady(QString, QByteArray))), 0);
    EXPECT_EQ(view->receiversOf(SIGNAL(sessionDisconnected())), 0);
    view->deliver(kPrefsFile, document(preferences("Late")));
    view->unplug();
    // Runs whatever the late answers may have posted; without it a signal still in the queue would
    // go unnoticed and the empty text would prove nothing.
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(signals_.text(), "");
    EXPECT_TRUE(storedPreferences().isNull());
}

TEST_F(GetDevicePrefsStateTest, withoutSessionOrWatchDataAPreferenceError)
{
    WatchMachine road;
    auto *noSession = road.add(
        new GetDevicePrefsState(QSharedPointer<IFilteredSessionManager>(), watchData), WatchTag::GETDEVPREFS);
    SignalRecorder recorded(noSession);
    // No wait follows: with a null session manager the error is emitted during the entry itself.
    ASSERT_TRUE(road.startInto(noSession, WatchTag::GETDEVPREFS));
    EXPECT_EQ(recorded.text(), "PreferenceError");
    EXPECT_EQ(logged("GetDevicePrefsState::onEntry"),
        "Error|Shared pointer is NULL.\nInformation|ERROR: WatchData/SessionManager not set-up");
}
