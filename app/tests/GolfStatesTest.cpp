/*
 * Covers the golf part of the workflow: the state that chooses between the golf road and the
 * ordinary one, and the state that reads the course summary, asks the course service for a
 * manifest and writes new courses. The course state runs either as a normal step or as a global
 * update, selected by a flag, and the two treat the fix-maps marker differently. enter() builds a
 * new machine around it and records the entry in the same list as the signals, so the tests can
 * check their order. Files, device data and server answers must be set before enter() is called.
 */
#include "ConfigService.h"
#include "HttpServer.h"
#include "IsGolfState.h"
#include "ManifestServiceManager.h"
#include "PostedEvents.h"
#include "ProcessCourseSummaryState.h"
#include "ServedConfigService.h"
#include "SessionMetaTypes.h"
#include "SignalRecorder.h"
#include "TestWait.h"
#include "WatchMachine.h"
#include "WorkflowTest.h"

#include <QCryptographicHash>
#include <QSignalSpy>

using Request = FakeSessionView::Request;
using TestSupport::HttpServer;
using TestSupport::Reply;

namespace {

// Two products on opposite sides of the golf check; configure() uses the golf one unless told
// otherwise.
constexpr unsigned int kGolfWatch = 2011;
constexpr unsigned int kPlainWatch = 2012;
const QString kSummary = QStringLiteral("0x00b00000");
// Its presence on the watch makes a normal entry end in MapsNeedsFixing; a global one passes over
// it.
const QString kMarker = QStringLiteral("0x00f21111");
const char kProgress[] = "ProcessCourseSummaryState::onProgress";

// Adds nothing to the base, but gives these tests a suite name of their own.
class GolfStatesTest : public WorkflowTest
{
};

TEST_F(GolfStatesTest, golfWatchesTakeTheCourseRoadAndAllOthersGoStraightOn)
{
    struct Case
    {
        const char *name;
        unsigned int product;
        bool deviceInfo;
        const char *signal;
        const char *line;
    } cases[] = {
        { "golf watch", 2011, true, "IsGolf", "Information|Is Golf" },
        { "golf watch with version-1 maps", 1100, true, "IsGolf", "Information|Is Golf" },
        { "newer golf watch", 2023, true, "IsGolf", "Information|Is Golf" },
        { "other watch", 2012, true, "NotGolf", "Information|Not Golf" },
        { "no device information", 0, false, "NotGolf", "Information|Not Golf" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New watch data for each row, so the row without device information really has none and
        // does not inherit the previous product.
        QSharedPointer<WatchData> data(new WatchData(QString::fromLatin1(kMuid)));
        if (c.deviceInfo)
            data->seedFitnessDeviceInfo(device(c.product));
        log.clear();
        WatchMachine machine;
        auto *state = machine.add(new IsGolfState(data), WatchTag::ISGOLF);
        SignalRecorder recorded(state);
        ASSERT_TRUE(machine.startInto(state, WatchTag::ISGOLF));
        // Compared without a wait, as the decision is signalled while the state is being entered.
        EXPECT_EQ(recorded.text(), c.signal);
        EXPECT_EQ(logged("IsGolfState::onEntry"), c.line);
    }
}

class CourseSummaryStateTest : public WorkflowTest
{
protected:
    CourseSummaryStateTest()
    {
        // Qt can queue a signal only if its argument types are registered, so this comes before
        // any session is used.
        registerSessionMetaTypes();
        // No retries, so a failing request ends its run at once. The value is process-wide;
        // m_retries saved the old one before this body ran.
        ManifestServiceManager::setNumNetworkRetries(0);
    }
    ~CourseSummaryStateTest() override { ManifestServiceManager::setNumNetworkRetries(m_retries); }

    // The watch's data with its own configuration service, naming the golf course service here.
    void configure(unsigned int product = kGolfWatch)
    {
        watchData->seedFitnessDeviceInfo(device(product));
        watchData->seedPreferences(preferences("Fairway"));
        const QByteArray document = "{\"service:golf_course_index\": \"" + server.url("/golf").toString().toUtf8() + "\"}";
        // The server's address is known only at run time, so the document naming the golf service
        // is built here and served by the same server that later answers it.
        TestSupport::configureServed(server, watchData->getConfigService().toStrongRef(), "/config.json", document);
    }

    // A course state of the given kind in a machine of its own, entered; its signals and the
    // entry itself recorded in order.
    ProcessCourseSummaryState *enter(bool global)
    {
        machine = std::make_unique<WatchMachine>();
        const WatchTag::StateTag tag = global ? WatchTag::GLOBALPROCESSCOURSES : WatchTag::PROCESSCOURSESUMMARY;
        auto *state = machine->add(new ProcessCourseSummaryState(view, watchData, global), tag);
        recorder = std::make_unique<SignalRecorder>(state);
        // QState emits entered after onEntry has returned. A name recorded before "entered" was
        // therefore signalled from inside the entry, one after it from a later event.
        QObject::connect(state, &QState::entered, recorder.get(), [this] { recorder->names << "entered"; });
        progress = std::make_unique<QSignalSpy>(state, &HandlerState::progress);
        // Must be set before the start; the state returned is where leave() ends up and from where
        // a test can come back.
        elsewhere = machine->leaveTo(state);
        EXPECT_TRUE(machine->startInto(state, tag));
        return state;
    }
    bool waitFor(const QString &name)
    {
        return QTest::qWaitFor([&] { return recorder->names.contains(name); }, TestSupport::waitBound());
    }

    HttpServer server;
    std::unique_ptr<WatchMachine> machine;
    std::unique_ptr<SignalRecorder> recorder;
    std::unique_ptr<QSignalSpy> progress;
    HandlerState *elsewhere = nullptr;

private:
    int m_retries = ManifestServiceManager::getNumNetworkRetries();
};

TEST_F(CourseSummaryStateTest, aWatchWithoutGolfPassesWithNothingStarted)
{
    watchData->seedFitnessDeviceInfo(device(kPlainWatch));
    ProcessCourseSummaryState *state = enter(false);
    // Continue stands before the entry: the state gives way inside onEntry and starts no run.
    EXPECT_EQ(recorder->text(), "Continue,entered");
    EXPECT_EQ(logged("ProcessCourseSummaryState::onEntry"), "Information|Not a golf device");
    EXPECT_FALSE(state->progressTimer()->isActive());
    // The value is set without a progress signal, as the empty spy on the next line shows.
    EXPECT_EQ(state->getProgress(), 1);
    EXPECT_EQ(progress->size(), 0);
    EXPECT_EQ(logged(kProgress), "");
    // A run that was merely posted for later would make its first request here, so the check for
    // no requests comes after this.
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(view->requests.isEmpty());
}

TEST_F(CourseSummaryStateTest, mapsToFixReachTheMachineOnlyAfterTheEntryAndItsFirstProgress)
{
    watchData->seedFitnessDeviceInfo(device(kGolfWatch));
    view->putFile(kMarker, QByteArray(1, '\x01'));
    ProcessCourseSummaryState *state = enter(false);
    ASSERT_TRUE(waitFor("MapsNeedsFixing"));

    // The other order from the watch without golf: the signal is held back until the entry is
    // complete and the first progress has been reported.
    EXPECT_EQ(recorder->text(), "entered,MapsNeedsFixing");
    EXPECT_EQ(logged(kProgress), "Trace|Progress 0");
    EXPECT_EQ(progress->size(), 1);
    EXPECT_TRUE(state->progressTimer()->isActive());
    EXPECT_EQ(state->progressTimer()->interval(), ProcessCourseSummaryState::kProgressIntervalMs);
    // The marker is enough to decide, so the course summary is not even read.
    EXPECT_TRUE(view->requests.isEmpty());

    // Leaving stops the reports.
    ASSERT_TRUE(machine->leave());
    EXPECT_FALSE(state->progressTimer()->isActive());
}

// A global update restarts the watch when it wrote courses to it; with nothing new listed, or
// only a file named as the watch's own (refused), the watch is left as it was and the road goes on.
TEST_F(CourseSummaryStateTest, aGlobalUpdateEndsWithARebootOnlyWhenItWroteCourses)
{
    // The file identifiers are decimal in the manifest: 11534337 is 0x00b00001, a course next to
    // the summary, and 15864081 is 0x00f21111, the marker itself. @COURSE@ stands for the download
    // address, which is filled in once the server's address is known.
    const struct
    {
        const char *name;
        const char *files;
        const char *ended;
        bool writes;
    } cases[] = {
        { "nothing new", "", "entered,Done", false },
        { "one course", R"(, "files": [{"fileIdentifier": 11534337, "action": "DOWNLOAD", "url": "@COURSE@"}])",
            "entered,Reboot", true },
        { "only the fix-maps marker",
            R"(, "files": [{"fileIdentifier": 15864081, "action": "DOWNLOAD", "url": "@COURSE@"}])", "entered,Done",
            false },
    };
    configure();
    view->setAnswering(FakeSessionView::Answering::Queued);
    // Downloads are named by the digest of what they hold.
    const QByteArray course("course one");
    // The path ends in the MD5 of the content in hexadecimal, so changing the course bytes changes
    // the path with them.
    const QString coursePath = QStringLiteral("/files/")
        + QString::fromLatin1(QCryptographicHash::hash(course, QCryptographicHash::Md5).toHex());
    server.answer(coursePath, Reply(200, course));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        view->requests.clear();
        // Present in every row, and still no row expects MapsNeedsFixing: a global update does not
        // stop for it.
        view->putFile(kMarker, QByteArray(1, '\x01'));
        view->putFile(kSummary, "summary");
        const QByteArray files = QByteArray(c.files).replace("@COURSE@", server.url(coursePath).toEncoded());
        server.script("/golf", { HttpServer::Step::answer(
            Reply(200, "{\"manifestId\": \"g1\"" + files + "}").contentType("application/json")) });
        // The server lives through all rows, so requests are counted from here and not from zero.
        const int sent = server.requests("/golf").size();
        ProcessCourseSummaryState *state = enter(true);
        // The first name is the entry itself; the outcome is the second.
        ASSERT_TRUE(QTest::qWaitFor([&] { return recorder->names.size() > 1; }, 2 * TestSupport::waitBound()));
        TestSupport::deliverPostedEvents();

        EXPECT_EQ(recorder->text(), c.ended);
        EXPECT_EQ(view->requestsOf(Request::Read), QStringList { kSummary });
        EXPECT_EQ(server.requests("/golf").size(), sent + 1);
        // The two sides are negations of each other: a row that writes needs a non-empty list of
        // writes, the others an empty one.
        EXPECT_EQ(view->requestsOf(Request::Write).isEmpty(), !c.writes);
        EXPECT_EQ(log.linesOf(kProgress).value(0), "Trace|Progress 0");
        EXPECT_TRUE(state->progressTimer()->isActive());
        // Cleared for the next row, whose first progress line is looked up at position 0.
        log.clear();
    }
}

TEST_F(CourseSummaryStateTest, aRunLeftBehindGoesOnUnheardAndTheNextEntryMakesANewOne)
{
    // No preferences: the run fails as soon as the summary is in.
    watchData->seedFitnessDeviceInfo(device(kGolfWatch));
    ProcessCourseSummaryState *state = enter(false);
    // The fake is not told to answer here, so the read stays open until deliver() is called by
    // hand.
    EXPECT_EQ(view->requestsOf(Request::Read), QStringList { kSummary });
    ASSERT_TRUE(machine->leave());

    view->deliver(kSummary, "summary");
    // The abandoned run still received the summary and went on with it; leaving the state does not
    // cancel it.
    EXPECT_EQ(log.linesOf("ProcessGolfCourseSummary::uploadCourseSummary").size(), 1);
    TestSupport::deliverPostedEvents();
    // The run failed for want of preferences, but no Error is recorded, as the state no longer
    // passes it on.
    EXPECT_EQ(recorder->text(), "entered");
    EXPECT_FALSE(state->progressTimer()->isActive());

    // Back in: a new run reads the summary again and is heard.
    machine->plainEdge(elsewhere, &machine->commands, SIGNAL(start()), state);
    emit machine->commands.start();
    // The machine takes the transition through the event loop, so the second read has to be waited
    // for. Two reads in all: one by the abandoned run, one by the new one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestsOf(Request::Read).size() == 2; }, TestSupport::waitBound()));
    view->deliver(kSummary, "summary");
    // The same delivery that went unheard before now ends in Error, because this run belongs to
    // the current entry.
    EXPECT_EQ(recorder->text(), "entered,entered,Error");
}

} // namespace
