/*
 * Runs the two retry states, for steps and for workouts, over a real store, uploader and retry
 * uploader that talk to a local HTTP server. Files are put into the store, a state is entered, and
 * the test follows the uploads through the server's requests, the state's progress and outcome
 * signals, and what remains in the store. The server answers according to the file's id, so
 * success and failure are chosen by the name a test gives its file. Both states share one retry
 * uploader, which takes up one retry at a time; that shared use is what the last test is about.
 */
#include "RetryUploadStepsState.h"
#include "RetryUploadWorkoutsState.h"

#include "PostedEvents.h"
#include "QProxyTimer.h"
#include "RetryUploader.h"
#include "UploadStoreTest.h"
#include "WatchMachine.h"

#include <QSignalSpy>
#include <functional>

using Step = TestSupport::HttpServer::Step;
using TestSupport::RecordedRequest;
using TestSupport::Reply;

namespace {

// Both kinds of state log under the name of their common base class, so the same two categories
// serve all tests here.
const char kEntry[] = "RetryUploadState::onEntry";
const char kFinished[] = "RetryUploadState::onFinishedRetry";

const QByteArray kSuccess = R"({"activityProcessingState": "FINISHED", "activityProcessingStatus": "SUCCESS"})";

// A retry state on the watch's own retry uploader, over the real store and uploader; the second
// file of each kind fails.
class RetryUploadStatesTest : public UploadStoreTest
{
protected:
    RetryUploadStatesTest()
    {
        // A single scripted step answers all uploads. An id ending in "0002" gets a 500 and
        // anything else the success reply, so 0x00910001 succeeds and 0x00910002 fails.
        server.script("/upload", { Step::respond([](const RecordedRequest &request) {
            const QString id = uploadedId(request);
            return id.endsWith("0002") ? Reply(500, "broken") : Reply(200, kSuccess);
        }) });
        configure();
        // No gaps: nothing is retried by the timer, only on request.
        retryUploader.reset(new RetryUploader(store, uploader, QString::fromLatin1(kMuid), {},
                                QSharedPointer<Util::IProxyTimer>(new Util::QProxyTimer)),
            &QObject::deleteLater);
        EXPECT_TRUE(retryUploader->setDevice(*watchData));
    }

    void put(const QString &id)
    {
        // Key 0 is what the store returns for a file it did not take. The helper returns void
        // because the ASSERT macros leave a function by a plain return.
        ASSERT_NE(store->addFile(PendingUploadsStore::File(QString::fromLatin1(kMuid), id, "bytes of " + id.toUtf8())), 0u);
    }

    // Builds a state, adds it under its tag, gives it a way out and records its signals. The
    // connections are made before the machine can enter the state, so outcomes sent during the
    // entry are recorded as well.
    RetryUploadState *make(std::function<RetryUploadState *()> create, WatchTag::StateTag tag)
    {
        RetryUploadState *state = machine.add(create(), tag);
        elsewhere = machine.leaveTo(state);
        QObject::connect(state, &RetryUploadState::finishedWithoutErrors, state, [this] { outcomes << "finishedWithoutErrors"; });
        QObject::connect(state, &RetryUploadState::finishedWithErrors, state, [this] { outcomes << "finishedWithErrors"; });
        QObject::connect(state, &RetryUploadState::fatalError, state, [this] { outcomes << "fatalError"; });
        QObject::connect(state, &HandlerState::progress, state, [this, state] { progress << state->getProgress(); });
        // What had been emitted when the entry was over.
        QObject::connect(state, &QState::entered, state, [this] { atEntry = outcomes; });
        return state;
    }
    RetryUploadState *steps()
    {
        return make([this] { return new RetryUploadStepsState(retryUploader); }, WatchTag::UPLOADSTEPS);
    }
    RetryUploadState *workouts()
    {
        return make([this] { return new RetryUploadWorkoutsState(retryUploader); }, WatchTag::UPLOADWORKOUTS);
    }
    bool waitOutcome()
    {
        return QTest::qWaitFor([this] { return !outcomes.isEmpty(); }, TestSupport::waitBound());
    }
    QStringList uploadedIds() const
    {
        QStringList ids;
        // The ids come in the order the server received the uploads, which lets a test check the
        // order too.
        for (const RecordedRequest &request : server.requests("/upload"))
            ids << uploadedId(request);
        return ids;
    }

    // Its deleter is deleteLater, so the object is destroyed by the event loop and not at the
    // moment the last reference goes.
    QSharedPointer<RetryUploader> retryUploader;
    WatchMachine machine;
    // The state the machine goes to on leave, as set by the latest call of make.
    HandlerState *elsewhere = nullptr;
    QStringList outcomes;
    // A copy of the outcomes taken when QState reports entered, which comes after onEntry has
    // returned. Comparing it with outcomes tells what was sent during the entry from what came
    // later.
    QStringList atEntry;
    QList<int> progress;
};

} // namespace

TEST_F(RetryUploadStatesTest, nothingStoredFinishesDuringTheEntry)
{
    // A workout and not a steps file, so the store is not empty: the steps state must find nothing
    // of its own kind.
    put("0x00910001");
    RetryUploadState *state = steps();
    ASSERT_TRUE(machine.startInto(state, WatchTag::UPLOADSTEPS));
    EXPECT_EQ(lines(atEntry), "finishedWithoutErrors");
    EXPECT_EQ(lines(outcomes), "finishedWithoutErrors");
    // With nothing to upload no progress is signalled, though the state's own progress value reads
    // 1.
    EXPECT_TRUE(progress.isEmpty());
    EXPECT_EQ(state->getProgress(), 1);
    EXPECT_EQ(logged(kEntry), "Information|Starting retries");
    EXPECT_EQ(logged(kFinished), "Information|Finished uploads without errors");
    EXPECT_EQ(server.requestCount("/upload"), 0);
}

TEST_F(RetryUploadStatesTest, eachStateRetriesItsOwnKindAndOneFailingAgainEndsWithErrors)
{
    struct Case
    {
        const char *name;
        // The states are made inside the loop and not in the table, so each is connected and given
        // its exit just before it is entered.
        std::function<RetryUploadState *()> make;
        WatchTag::StateTag tag;
        QStringList ids;
    };
    const Case cases[] = {
        { "steps", [this] { return steps(); }, WatchTag::UPLOADSTEPS, { "0x00b10001", "0x00b10002" } },
        { "workouts", [this] { return workouts(); }, WatchTag::UPLOADWORKOUTS, { "0x00910001", "0x00910002" } },
    };
    // All four files are stored before either state runs, so each run also proves that it leaves
    // the other kind alone.
    for (const Case &c : cases) {
        for (const QString &id : c.ids)
            put(id);
    }
    // The state the machine will be in when the next start signal comes: the initial one at first,
    // and later the one the previous run left to.
    HandlerState *from = machine.initial;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        outcomes.clear();
        progress.clear();
        server.clearRequests();
        log.clear();
        RetryUploadState *state = c.make();
        machine.edge(from, &machine.commands, SIGNAL(start()), state);
        // The machine is started once; the second state is added and linked while the machine is
        // already running.
        if (from == machine.initial) {
            ASSERT_TRUE(machine.start());
        }
        emit machine.commands.start();
        ASSERT_TRUE(machine.waitFor(c.tag));
        // With files to send the outcome cannot be there yet when the entry ends, unlike in the
        // test with nothing stored.
        EXPECT_TRUE(atEntry.isEmpty());
        ASSERT_TRUE(waitOutcome());
        // Delivers what is still queued, so that a second outcome would be seen by the exact
        // comparison below.
        TestSupport::deliverPostedEvents();

        EXPECT_EQ(lines(outcomes), "finishedWithErrors");
        // Two files make two steps, 1 of 2 and 2 of 2. The failing file counts as well, since
        // progress measures files dealt with and not files sent.
        EXPECT_EQ(progress, (QList<int> { 50, 100 }));
        EXPECT_EQ(lines(uploadedIds()), lines(c.ids));
        EXPECT_EQ(logged(kFinished), "Information|Finished uploads but had errors");
        ASSERT_TRUE(machine.leave());
        from = elsewhere;
    }
    // The failed ones stay with an attempt counted.
    QStringList left;
    for (const PendingUploadsStore::Key key : store->getKeys()) {
        PendingUploadsStore::File file;
        ASSERT_TRUE(store->getFile(key, file));
        left << QStringLiteral("%1 %2").arg(file.fileId).arg(file.attempts);
    }
    // Sorted because the steps files were stored first, while the expected list starts with the
    // workout.
    left.sort();
    EXPECT_EQ(lines(left), lines({ "0x00910002 1", "0x00b10002 1" }));
}

TEST_F(RetryUploadStatesTest, enteringAgainBeforeTheQueuedFilesEndIsFatal)
{
    // Replaces the script with a slow success, so the first upload is still open while the state
    // is left and entered again.
    server.script("/upload", { Step::answer(Reply(200, kSuccess)).delayed(TestSupport::waitBound()) });
    put("0x00910001");
    RetryUploadState *state = workouts();
    ASSERT_TRUE(machine.startInto(state, WatchTag::UPLOADWORKOUTS));
    // The request has to reach the server before the state is left; only then is a retry surely
    // under way.
    ASSERT_TRUE(server.waitForRequests("/upload", 1));
    ASSERT_TRUE(machine.leave());

    log.clear();
    machine.edge(elsewhere, &machine.commands, SIGNAL(start()), state);
    emit machine.commands.start();
    ASSERT_TRUE(machine.waitFor(WatchTag::UPLOADWORKOUTS));
    // Outcomes are not cleared between the two entries, so the single entry also shows that the
    // first run had reported nothing.
    EXPECT_EQ(lines(outcomes), "fatalError");
    EXPECT_EQ(logged(kEntry), lines({ "Information|Starting retries", "Error|Failed to start retries" }));

    // The first retry still ends, on the watch's queue.
    ASSERT_TRUE(machine.leave());
    // Ends the held reply. The uploaded file then leaves the store, which shows that the refused
    // second entry did not disturb the first retry.
    server.releaseHolds();
    ASSERT_TRUE(QTest::qWaitFor([&] { return store->getKeys().isEmpty(); }, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    // The state was left before the retry ended, so that end must not be reported as an outcome of
    // the state.
    EXPECT_EQ(lines(outcomes), "fatalError");
}

