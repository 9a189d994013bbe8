/*
 * Runs the steps, workouts and requested-file upload states in a small state machine, against a
 * scripted watch view and a scripted HTTP server, and checks what each run read, deleted, stored,
 * sent, logged and counted. The fixture joins the fake view to a store, an uploader and a queue; a
 * test puts files on the view, builds a state with make(), enters it, and waits for an outcome,
 * which the state's signals append to a list. Outcomes, request lists, log and statistics are
 * shared through the fixture, so a test that enters a state more than once has to clear or replace
 * whatever it compares. The view's answers arrive through the event loop, so checks of a finished
 * run come after a wait.
 */
#include "UploadRequestedState.h"
#include "UploadStepsState.h"
#include "UploadWorkoutsState.h"

#include "OpenedUrls.h"
#include "PostedEvents.h"
#include "QueuedUploader.h"
#include "ReadOnlyFolder.h"
#include "RetryUtils.h"
#include "ScopedTimeZone.h"
#include "StateHelpers.h"
#include "Time.h"
#include "UploadStoreTest.h"
#include "WatchMachine.h"
#include "WatchStatistics.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QSignalSpy>
#include <QUrl>
#include <functional>
#include <memory>

using Request = FakeSessionView::Request;
using Step = TestSupport::HttpServer::Step;
using TestSupport::RecordedRequest;
using TestSupport::Reply;

namespace {

// Log lines are picked by the name of the function that wrote them, so these texts have to match
// the names the states log under. A name that matches nothing yields an empty result, which some
// checks below also expect.
const char kEntry[] = "UploadState::onEntry";
const char kFileRead[] = "UploadState::onFileReadFromWatch";
const char kCompleted[] = "UploadState::onFilesCompleted";
const char kSessionError[] = "UploadState::onSessionError";

// The status is pasted between the quotes as it stands, so it must hold nothing that JSON would
// need escaped. "SUCCESS" gives {"activityProcessingState": "FINISHED",
// "activityProcessingStatus": "SUCCESS"}.
QByteArray finished(const QByteArray &status)
{
    return R"({"activityProcessingState": "FINISHED", "activityProcessingStatus": ")" + status + R"("})";
}

// A finished workout reply with one link expor
QByteArray workoutReply(const QString &link)
{
    // startTime counts milliseconds: 1456826400000 is 2016-03-01 10:00:00 UTC, which the last test
    // finds again in the folder 2016-03-01 and the name Running_10-00-00. Tests that need another
    // type, link kind or hour replace these exact texts in the reply, so a change here has to be
    // followed there.
    return R"({"activityProcessingState": "FINISHED", "activityProcessingStatus": "SUCCESS", )"
           R"("startTime": 1456826400000, "type": "Running", "subtasks": [{"exporterId": "Map", "result": ")"
        + link.toUtf8() + R"(", "status": "SUCCESS"}]})";
}

// What a run's filesNotKept told, as the resting page says it of the files it names.
QString toldOf(const QSignalSpy &notKept)
{
    // The signal must have come at least once, since first() on an empty spy is not allowed;
    // callers assert the count beforehand. Argument 0 is the reason, argument 1 the list of files,
    // whose size decides between "it is kept" and "they are kept".
    const QList<QVariant> &told = notKept.first();
    return StateHelpers::unmarked(
        StateHelpers::leftOnDevice(told.at(0).value<StateHelpers::NotWritten>(), told.at(1).toStringList().size()));
}

// The watch view, which also notes what the store and the queue hold when a delete arrives.
class CheckingView : public FakeSessionView
{
public:
    void onDeleteFile(const QString &aFileID) override
    {
        // The hook runs before the base class acts on the request, so it sees the store and queue
        // as they were when the state asked. An unset hook is skipped, because calling an empty
        // std::function throws.
        if (atDelete)
            atDelete(aFileID);
        FakeSessionView::onDeleteFile(aFileID);
    }

    // The hooks mostly capture locals of a test by reference, so one must be replaced or cleared
    // before a later case makes the view delete again. Setting it to nullptr takes it away.
    std::function<void(const QString &)> atDelete;
};

// The watch's queue, whose connections a test can coun
class CountedQueue : public QueuedUploader
{
public:
    using QueuedUploader::QueuedUploader;
    // receivers() is protected in QObject, so counting connections takes a subclass. The signature
    // is looked up as text; one that did not match the declared signal would count as 0 and so
    // satisfy a check for no receivers.
    int resultReceivers() const { return receivers(SIGNAL(uploadResult(QueuedUploader::Result))); }
};

// An upload state on the queued-answering view, over the real store and uploader and the
// watch's real queue.
class UploadStatesTest : public UploadStoreTest
{
protected:
    UploadStatesTest()
    {
        // The member initializer has already created the object when this body runs. From here the
        // view pointer owns it, and checking is a plain second pointer to the same object for
        // reaching the delete hook.
        view.reset(checking);
        // Queued answers let a state ask for all its reads before the first answer arrives, which
        // is why the expected request lists show the reads first and the deletes after them.
        view->setAnswering(FakeSessionView::Answering::Queued);
        queue.reset(new CountedQueue(uploader, watchData));
        // These are class-wide settings and outlive the fixture, so the destructor sets both again
        // for whatever runs next in the process.
        UploadFilesRequest::setTimeoutSeconds(30);
        UploadFilesRequest::setPollGaps({ 1 });
        configure();
    }
    ~UploadStatesTest() override
    {
        UploadFilesRequest::setTimeoutSeconds(60);
        UploadFilesRequest::setPollGaps({});
    }

    // The state, in the test machine under its tag, with an edge out on commands.leave().
    template <typename State>
    State *make(WatchTag::StateTag tag)
    {
        State *state = machine->add(new State(watchData, view, queue, store, statistics), tag);
        elsewhere = machine->leaveTo(state);
        // The three signals have the same type, which the braced list needs in order to loop over
        // them. The pointer is compared to get a printable name, and the name is a string literal,
        // so the lambda may keep the pointer to it.
        for (auto signal : { &UploadState::finishedWithoutErrors, &UploadState::finishedWithErrors,
                 &UploadState::fatalError }) {
            const char *name = signal == &UploadState::finishedWithoutErrors
                ? "finishedWithoutErrors"
                : signal == &UploadState::finishedWithErrors ? "finishedWithErrors" : "fatalError";
            // The state is both sender and context, so the connection ends with it. Each outcome
            // also notes its time since entry; with several outcomes the last time stays.
            QObject::connect(state, signal, state, [this, name] {
                outcomes << QString::fromLatin1(name);
                outcomeAfterMs = sinceEntry.elapsed();
            });
        }
        // The signal is taken as a hint only: the value is read back from the state at that
        // moment, so the list holds what getProgress() gave each time.
        QObject::connect(state, &HandlerState::progress, state, [this, state] { progress << state->getProgress(); });
        // enter() and reenter() work on the state made last. A test that makes several states has
        // to draw the edges between them itself.
        current = state;
        return state;
    }

    bool enter(WatchTag::StateTag tag)
    {
        // The clock starts before the machine does, so a measured time includes entering and
        // reading. That suits checks for a minimum delay, not for a maximum.
        sinceEntry.start();
        return machine->startInto(current, tag);
    }
    // Into the state again, from where leave() took the machine.
    bool reenter(WatchTag::StateTag tag)
    {
        sinceEntry.start();
        // Needs a state from make() and a machine that leave() has already moved out of it: the
        // new edge starts at the place the machine went to and fires on commands.start().
        machine->edge(elsewhere, &machine->commands, SIGNAL(start()), current);
        emit machine->commands.start();
        return machine->waitFor(tag);
    }
    // The first run enters, every later one leaves and enters again.
    bool run(WatchTag::StateTag tag)
    {
        // The flag belongs to the machine in use. When a new machine is made the flag has to be
        // false again, or run() would try to leave a machine that was never started.
        if (!entered) {
            entered = true;
            return enter(tag);
        }
        return machine->leave() && reenter(tag);
    }
    // A case of a table from nothing: no store folder, no files on the watch, no requests seen.
    void startAfresh()
    {
        // Not everything is reset here: the delete hook, scripted failures and holds of the view,
        // the log, the progress list and the statistics stay. A case that depends on one of those
        // clears it itself.
        QDir(ExportHelper::getBaseDir()).removeRecursively();
        reopenStore();
        // States made earlier belong to the old machine, so current must not be used until make()
        // has been called again.
        machine.reset(new WatchMachine);
        entered = false;
        outcomes.clear();
        server.clearRequests();
        view->files.clear();
        view->contents.clear();
        view->requests.clear();
    }
    // The store, its uploader and queue made again, as a restarted program makes them.
    void reopenStore()
    {
        // The order follows the dependencies: the uploader takes the store and the queue takes the
        // uploader. States made before this keep the old objects, and recordResults() stays
        // connected to the old queue, so both have to be made again after it.
        store.reset(new PendingUploadsStore(ExportHelper::getBaseDir()));
        uploader.reset(new Uploader(store));
        queue.reset(new CountedQueue(uploader, watchData));
    }
    bool waitOutcome()
    {
        // Returns at once when an outcome is already listed, so the list has to be cleared before
        // a second run. False means that the time ran out.
        return QTest::qWaitFor([this] { return !outcomes.isEmpty(); }, TestSupport::waitBound());
    }
    // Releases held uploads until `count` results of the queue have come.
    bool releaseUntilResults(int count)
    {
        // Needs recordResults() first, as nothing else fills the results. Holds are released on
        // every poll, not once, because the next file's upload may reach the server only after the
        // one before it is done.
        return QTest::qWaitFor(
            [&] {
                server.releaseHolds();
                return results.count() >= count;
            },
            TestSupport::waitBound());
    }

    void putSteps(int count)
    {
        // The number is padded to four decimal digits: 1 gives the id 0x00b10001 with the content
        // "steps-1", which is the 7 bytes the log lines name.
        for (int i = 1; i <= count; ++i)
            view->putFile(QStringLiteral("0x00b1%1").arg(i, 4, 10, QLatin1Char('0')), "steps-" + QByteArray::number(i));
    }
    int sessionReceivers() const
    {
        // Sums the listeners of the three session signals. Zero after leaving a state, or when a
        // run has nothing to do, shows that no connection was left behind.
        return view->receiversOf(SIGNAL(sessionFileReady(QString, QByteArray)))
            + view->receiversOf(SIGNAL(sessionError(SessionError)))
            + view->receiversOf(SIGNAL(sessionDisconnected()));
    }
    // Stored names in the watch's store folder.
    QStringList storedNames() const
    {
        // A folder that does not exist gives an empty list, the same as an empty one, so an empty
        // result alone does not tell which of the two it was.
        return QDir(ExportHelper::getBaseDir() + "/" + kMuid).entryList(QDir::Files, QDir::Name);
    }
    std::string storeText() const { return storedNames().join(',').toStdString(); }
    // The files below the export folder of watch "Runner", relative to it, in name order.
    static QStringList exportFiles()
    {
        const QString folder = ExportHelper::getBaseDir() + "/Runner";
        QStringList found;
        // Hidden files are included so that a leftover under a dotted name would show up in the
        // comparison too.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << it.next().mid(folder.size() + 1);
        // The iterator promises no order, so sorting is what makes the list comparable.
        found.sort();
        return found;
    }
    // The copies kept there, by the file id that begins their names.
    static QMap<QString, QByteArray> keptCopies()
    {
        QMap<QString, QByteArray> kept;
        for (const QString &path : exportFiles()) {
            QFile file(ExportHelper::getBaseDir() + "/Runner/" + path);
            // Copies kept without an upload are named by file id, so 0x00910001_07-25-12.mkbin is
            // entered under 0x00910001. A copy named by activity type would be entered under that
            // type. A file that cannot be opened is left out, and so counts as not kept.
            if (path.endsWith(".mkbin") && file.open(QIODevice::ReadOnly))
                kept.insert(QFileInfo(path).fileName().section('_', 0, 0), file.readAll());
        }
        return kept;
    }

    CheckingView *checking = new CheckingView;
    QSharedPointer<CountedQueue> queue;
    QSharedPointer<WatchStatistics> statistics { new WatchStatistics };
    std::unique_ptr<WatchMachine> machine { new WatchMachine };
    UploadState *current = nullptr;
    HandlerState *elsewhere = nullptr;
    bool entered = false;
    QStringList outcomes;
    qint64 outcomeAfterMs = -1;
    QElapsedTimer sinceEntry;
    QList<int> progress;
    QList<QueuedUploader::Result> results;
    // Declared after the results list and therefore destroyed before it, which cuts the connection
    // of recordResults() while the list still exists.
    QObject context;

    void recordResults()
    {
        // Connects to the queue that exists now, and each call adds a connection, so a second call
        // on the same queue would list each result twice.
        QObject::connect(queue.data(), &QueuedUploader::uploadResult, &context,
            [this](const QueuedUploader::Result &result) { results << result; });
    }
};

} // namespace

// Covers the order that protects a file: its bytes are on disk before the watch is asked to delete
// it, and it enters the queue only after that request.
TEST_F(UploadStatesTest, threeStepFilesAreStoredThenDeletedThenQueuedAndAllUploaded)
{
    server.answer("/upload", 200, finished("SUCCESS"));
    putSteps(3);
    // A different kind of file beside the three steps. It must appear neither in the requests nor
    // among the uploads.
    view->putFile("0x00910001", "a workout, not this run's");
    // At each delete: the file is on disk, and not yet queued.
    QStringList atDelete;
    checking->atDelete = [&](const QString &id) {
        const PendingUploadsStore::Key key = store->getKeyById(QString::fromLatin1(kMuid), id);
        // Key 0 stands for "not in the store". A stored name is the file id, a dash and more,
        // hence the pattern with the wildcard; the disk is looked at as well, so a key held in
        // memory alone would not pass.
        const bool onDisk = key != 0 && !QDir(ExportHelper::getBaseDir() + "/" + kMuid).entryList({ id + "-*" }).isEmpty();
        atDelete << QStringLiteral("%1 stored=%2 queued=%3").arg(id).arg(onDisk).arg(queue->isQueued(key));
    };
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    ASSERT_TRUE(enter(WatchTag::UPLOADSTEPS));
    ASSERT_TRUE(waitOutcome());

    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
    EXPECT_EQ(lines(view->requests),
        lines({ "read 0x00b10001", "read 0x00b10002", "read 0x00b10003", "delete 0x00b10001", "delete 0x00b10002",
            "delete 0x00b10003" }));
    EXPECT_EQ(lines(atDelete),
        lines({ "0x00b10001 stored=1 queued=0", "0x00b10002 stored=1 queued=0", "0x00b10003 stored=1 queued=0" }));
    // Whole percent, rounded down, of the files whose upload has ended: 1 of 3 gives 33 and 2 of 3
    // gives 66. The 0 comes at entry.
    EXPECT_EQ(progress, (QList<int> { 0, 33, 66, 100 }));
    QStringList uploaded;
    for (const RecordedRequest &request : server.requests("/upload"))
        uploaded << uploadedId(request);
    EXPECT_EQ(lines(uploaded), lines({ "0x00b10001", "0x00b10002", "0x00b10003" }));
    // Uploaded step files leave the store at once.
    EXPECT_EQ(storeText(), "");
    EXPECT_EQ(lines(log.linesOf(kFileRead).filter("QUEUE UPLOAD")),
        lines({ "Information|QUEUE UPLOAD: 1 => 0x00b10001 (7 bytes)", "Information|QUEUE UPLOAD: 2 => 0x00b10002 (7 bytes)",
            "Information|QUEUE UPLOAD: 3 => 0x00b10003 (7 bytes)" }));
    EXPECT_EQ(logged(kCompleted),
        lines({ "Information|Still exporting 2 files", "Information|Still exporting 1 files",
            "Information|Finished uploads without errs." }));

    // Leaving is part of what is tested: afterwards the state must hold no connection to the
    // session or the queue, and the counts must have reached the statistics.
    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::StepsUploaded), 3);
    EXPECT_EQ(statistics->get(WatchStatistics::StepsFailed), 0);
    EXPECT_EQ(sessionReceivers(), 0);
    EXPECT_EQ(queue->resultReceivers(), 0);
}

// The upload host asks to come back in 2 s: the run waits without a failure (no outcome, the
// progress where it was), then sends each file once and ends without errors.
TEST_F(UploadStatesTest, aServiceUnavailableAnswerHoldsTheRunWithoutAFailureUntilItsRetryAfter)
{
    UploadFilesRequest::setRetryCount(1);
    const Step success = Step::answer(Reply(200, finished("SUCCESS")));
    // Three answers for two files: the first file gets the 503 and then a success, the second a
    // success. Retry-After is in seconds, so 2 becomes the 2000 ms checked below.
    server.script("/upload", { Step::answer(Reply(503, "busy").header("Retry-After", "2")), success, success });
    putSteps(2);
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    ASSERT_TRUE(enter(WatchTag::UPLOADSTEPS));
    // Waiting for this log line pins the moment: the 503 has been handled and the wait has begun,
    // so the empty outcome list below means "still waiting" rather than "not there yet".
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.linesOf("UploadFilesRequest::waitsForService").isEmpty(); },
        TestSupport::waitBound()));
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_EQ(progress, QList<int> { 0 });
    ASSERT_TRUE(waitOutcome());

    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
    EXPECT_GE(outcomeAfterMs, 2000);
    EXPECT_EQ(progress, (QList<int> { 0, 50, 100 }));
    QStringList uploaded;
    for (const RecordedRequest &request : server.requests("/upload"))
        uploaded << uploadedId(request);
    // The first id twice and the second once: the hold covers the host, so the second file is not
    // tried while the first one waits.
    EXPECT_EQ(lines(uploaded), lines({ "0x00b10001", "0x00b10001", "0x00b10002" }));
    EXPECT_EQ(storeText(), "");
    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::StepsUploaded), 2);
    EXPECT_EQ(statistics->get(WatchStatistics::StepsFailed), 0);
    // The hold is kept by the class and not by this fixture, so it is taken back here for the
    // tests that follow.
    UploadFilesRequest::releaseServiceHolds();
}

// A run killed after storing its files and before the watch deleted them; the next start
// reloads the store and reads the same files again.
TEST_F(UploadStatesTest, aFileWhoseBytesAreStoredAlreadyIsDeletedAndUploadedOnceWithoutASecondCopy)
{
    struct Case
    {
        // storedAfterRead counts the activity files in the store folder at the moment of the
        // delete: 1 when the bytes read were there already, 2 when the stored file had the same id
        // but other bytes. Either way one upload is expected, since this run queues just the file
        // it read.
        const char *name;
        QByteArray stored;
        int storedAfterRead;
        QStringList uploaded;
    };
    const Case cases[] = {
        { "same bytes", "steps-1", 1, { "0x00b10001" } },
        // The id used again for another activity: a file of its own.
        { "other bytes", "steps-from-before", 2, { "0x00b10001" } },
    };
    server.answer("/upload", 200, finished("SUCCESS"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        {
            // A separate store object on the same folder plays the earlier run. Its scope ends
            // before the reload, so the fixture's store learns of the file from disk alone.
            PendingUploadsStore before(ExportHelper::getBaseDir());
            ASSERT_NE(before.addFile(PendingUploadsStore::File(QString::fromLatin1(kMuid), "0x00b10001", c.stored)), 0u);
            const QString folder = ExportHelper::getBaseDir() + "/" + kMuid + "/";
            ASSERT_TRUE(RetryUtils::saveFitnessDeviceInfo(folder + RetryUtils::devInfoFilename(), device()));
            ASSERT_TRUE(RetryUtils::savePreferences(folder + RetryUtils::prefsDataFilename(), preferences("Runner")));
        }
        store->reload(QString::fromLatin1(kMuid));
        ASSERT_EQ(store->getKeys().size(), 1);
        putSteps(1);
        int storedAtDelete = -1;
        // The folder also holds the device info and preferences written above, so only names that
        // begin with 0x are counted. The hook captures a local of this case and is therefore set
        // anew in each.
        checking->atDelete = [&](const QString &) { storedAtDelete = storedNames().filter(QRegularExpression("^0x")).size(); };

        make<UploadStepsState>(WatchTag::UPLOADSTEPS);
        ASSERT_TRUE(run(WatchTag::UPLOADSTEPS));
        ASSERT_TRUE(waitOutcome());
        // Runs whatever was still posted when the outcome came, so that a late extra request or
        // upload would show up in the checks below.
        TestSupport::deliverPostedEvents();

        EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
        EXPECT_EQ(lines(view->requests), lines({ "read 0x00b10001", "delete 0x00b10001" }));
        EXPECT_EQ(storedAtDelete, c.storedAfterRead);
        QStringList uploaded;
        for (const RecordedRequest &request : server.requests("/upload"))
            uploaded << uploadedId(request);
        EXPECT_EQ(lines(uploaded), lines(c.uploaded));
        ASSERT_TRUE(machine->leave());
    }
}

// The watch kept its copy after the upload took the file out of the store (its delete failed,
// or it left before the delete came): the next visit deletes the copy and sends nothing, in
// the same run of the program or after a restart; a reused id with other bytes is sent.
TEST_F(UploadStatesTest, aCopyLeftOnTheWatchAfterItsUploadIsDeletedAtTheNextVisitAndNotSentAgain)
{
    struct Case
    {
        // uploads is the total over both visits, as the server's list is not cleared between them:
        // 1 means that the second visit sent nothing, 2 that it sent the new bytes.
        const char *name;
        bool restart;
        QByteArray onWatchAfter;
        int uploads;
    };
    const Case cases[] = {
        { "same run", false, "steps-1", 1 },
        { "after a restart", true, "steps-1", 1 },
        { "reused id, other bytes", false, "steps of another day", 2 },
    };
    server.answer("/upload", 200, finished("SUCCESS"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();

        putSteps(1);
        // Code 6 is the delete error of the table in sessionErrorsByCode. It does not spoil the
        // first visit, which still ends without errors, and the file stays on the watch.
        view->failRequests(Request::Delete, 6, "0x00b10001");
        make<UploadStepsState>(WatchTag::UPLOADSTEPS);
        ASSERT_TRUE(run(WatchTag::UPLOADSTEPS));
        ASSERT_TRUE(waitOutcome());
        TestSupport::deliverPostedEvents();
        ASSERT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
        ASSERT_EQ(server.requestCount("/upload"), 1);
        ASSERT_EQ(storeText(), "");
        ASSERT_TRUE(view->files.contains("0x00b10001"));
        ASSERT_TRUE(machine->leave());
        // The machine is replaced below, so the next run() has to enter from the start instead of
        // leaving first.
        entered = false;

        if (c.restart) {
            reopenStore();
            store->reload(QString());
        }
        machine.reset(new WatchMachine);
        // Fresh statistics let the second visit be counted by itself. They have to be in place
        // before make(), because the state takes them in its constructor.
        statistics.reset(new WatchStatistics);
        // Code 0 takes the scripted delete failure back; otherwise the copy could not leave the
        // watch on this visit either.
        view->failRequests(Request::Delete, 0, "0x00b10001");
        view->putFile("0x00b10001", c.onWatchAfter);
        view->requests.clear();
        outcomes.clear();
        make<UploadStepsState>(WatchTag::UPLOADSTEPS);
        ASSERT_TRUE(run(WatchTag::UPLOADSTEPS));
        ASSERT_TRUE(waitOutcome());
        TestSupport::deliverPostedEvents();

        EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
        EXPECT_EQ(lines(view->requests), lines({ "read 0x00b10001", "delete 0x00b10001" }));
        EXPECT_FALSE(view->files.contains("0x00b10001"));
        EXPECT_EQ(server.requestCount("/upload"), c.uploads);
        EXPECT_EQ(storeText(), "");
        ASSERT_TRUE(machine->leave());
        // One file counts as uploaded in all three cases, including the two in which this visit
        // sent nothing: a copy already sent is a success, not a skipped file.
        EXPECT_EQ(statistics->get(WatchStatistics::StepsUploaded), 1);
        EXPECT_EQ(statistics->get(WatchStatistics::StepsFailed), 0);
    }
}

// The service asked for the file: it is sent again, whatever went up before.
TEST_F(UploadStatesTest, aRequestedFileIsSentAgainThoughItsBytesWentUpBefore)
{
    server.answer("/upload", 200, finished("SUCCESS"));
    const QString muid = QString::fromLatin1(kMuid);
    // Adding the file and taking it out again as uploaded leaves the store without the file but
    // with a memory of its bytes, which the next line confirms. A steps run would delete such a
    // copy without sending it.
    ASSERT_TRUE(store->removeUploaded(store->addFile(PendingUploadsStore::File(muid, "0x00b10001", "steps-1"))));
    ASSERT_TRUE(store->wasUploaded(muid, "0x00b10001", "steps-1"));
    putSteps(1);
    // The second argument says whether the file may be deleted from the watch after it was read.
    watchData->addUploadRequest("0x00b10001", true);
    make<UploadRequestedState>(WatchTag::UPLOADREQUESTED);
    ASSERT_TRUE(enter(WatchTag::UPLOADREQUESTED));
    ASSERT_TRUE(waitOutcome());
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
    EXPECT_EQ(server.requestCount("/upload"), 1);
    ASSERT_TRUE(machine->leave());
}

// Two files of one run with the same bytes: one upload, both deleted, the run ends.
TEST_F(UploadStatesTest, twoFilesOfOneRunWithTheSameBytesAreUploadedOnce)
{
    server.answer("/upload", 200, finished("SUCCESS"));
    view->putFile("0x00b10001", "same steps");
    view->putFile("0x00b10002", "same steps");
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    ASSERT_TRUE(enter(WatchTag::UPLOADSTEPS));
    ASSERT_TRUE(waitOutcome());
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
    // Deletes go by file and uploads by content: two ids with equal bytes give two deletes and one
    // request, and both files count as uploaded.
    EXPECT_EQ(lines(view->requestsOf(Request::Delete)), lines({ "0x00b10001", "0x00b10002" }));
    EXPECT_EQ(server.requestCount("/upload"), 1);
    EXPECT_EQ(storeText(), "");
    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::StepsUploaded), 2);
}

// A file the store refuses stays on the watch, unqueued. One read back empty fails; one this
// computer could not take is told, with why, for the resting page, and is no failed upload.
TEST_F(UploadStatesTest, aFileTheStoreRefusesStaysOnTheWatchUnqueued)
{
    struct Case
    {
        // An empty notKept means that the signal must not come at all; otherwise it must come once
        // with this text. The case that blocks the folder has to stay last, as nothing in the loop
        // removes the blocking file.
        const char *name;
        std::function<void()> arrange;
        const char *outcome;
        QString notKept;
    };
    const Case cases[] = {
        // Listed, but read back empty: nothing to store.
        { "empty file", [this] { view->files.insert("0x00b10001", FitnessFile("0x00b10001", 0)); },
            "finishedWithErrors", QString() },
        // A plain file where the watch's store folder would be; root can write anywhere else.
        { "store folder taken",
            [this] {
                putSteps(1);
                QDir(ExportHelper::getBaseDir() + "/" + kMuid).removeRecursively();
                // The base folder has to exist before the blocking file can be created in it, and
                // the store folder has to be gone, since a file cannot take the name of an
                // existing folder.
                QDir().mkpath(ExportHelper::getBaseDir());
                QFile blocker(ExportHelper::getBaseDir() + "/" + kMuid);
                ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
            },
            "finishedWithoutErrors",
            "a file stands where the folder " + QDir::toNativeSeparators(ExportHelper::getBaseDir() + "/" + kMuid)
                + " should be; move that file away, and it is kept when you plug your device in again" },
    };
    server.answer("/upload", 200, finished("SUCCESS"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view->files.clear();
        view->contents.clear();
        view->requests.clear();
        outcomes.clear();
        log.clear();
        c.arrange();
        // One state serves both cases, and run() leaves and enters it again. The statistics at the
        // end therefore cover both: one failure, from the empty file, and none from the blocked
        // folder.
        if (!current)
            make<UploadStepsState>(WatchTag::UPLOADSTEPS);
        QSignalSpy notKept(current, &UploadState::filesNotKept);
        ASSERT_TRUE(run(WatchTag::UPLOADSTEPS));
        ASSERT_TRUE(waitOutcome());
        EXPECT_EQ(outcomes.join(',').toStdString(), c.outcome);
        ASSERT_EQ(notKept.count(), c.notKept.isEmpty() ? 0 : 1);
        if (!c.notKept.isEmpty()) {
            EXPECT_EQ(toldOf(notKept).toStdString(), c.notKept.toStdString());
        }
        // A read and no delete: a file that was not stored must not be removed from the watch.
        EXPECT_EQ(lines(view->requests), lines({ "read 0x00b10001" }));
        EXPECT_EQ(logged(kFileRead).find("QUEUE UPLOAD"), std::string::npos);
        EXPECT_NE(logged(kFileRead).find("Error|Failed to store file 0x00b10001 => leave on watch"), std::string::npos)
            << logged(kFileRead);
        EXPECT_TRUE(store->getKeys().isEmpty());
    }
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(server.requestCount("/upload"), 0);
    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::StepsFailed), 1);
    EXPECT_EQ(statistics->get(WatchStatistics::StepsUploaded), 0);
}

// Links are opened for the last result of a run only, so three workouts do not open three pages,
// and a failure in the middle changes the outcome without stopping the files after it.
TEST_F(UploadStatesTest, oneFailedWorkoutOfThreeEndsWithErrorsAndOnlyTheLastResultOpensItsLink)
{
    OpenedUrls opened({ QStringLiteral("https"), QStringLiteral("file") });
    // One step answers every upload here, so the reply is chosen by the file id in the request and
    // does not depend on how often or in what order the files are sent.
    server.script("/upload", { Step::respond([](const RecordedRequest &request) {
        const QString id = uploadedId(request);
        if (id == "0x00910002")
            return Reply(500, "broken");
        return Reply(200, workoutReply("https://maps.example/" + id));
    }) });
    for (int i = 1; i <= 3; ++i)
        view->putFile(QStringLiteral("0x0091000%1").arg(i), "workout-" + QByteArray::number(i));
    putSteps(1);
    make<UploadWorkoutsState>(WatchTag::UPLOADWORKOUTS);
    ASSERT_TRUE(enter(WatchTag::UPLOADWORKOUTS));
    ASSERT_TRUE(waitOutcome());
    TestSupport::deliverPostedEvents();

    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithErrors");
    EXPECT_EQ(lines(view->requestsOf(Request::Read)), lines({ "0x00910001", "0x00910002", "0x00910003" }));
    EXPECT_EQ(lines(QUrl::toStringList(opened.urls)), lines({ "https://maps.example/0x00910003" }));
    EXPECT_EQ(lines(log.linesOf("UploadWorkoutsState::onWorkoutExported")),
        lines({ "Information|All worked: YES", "Information|All worked: YES" }));
    // The failed workout stays stored with its attempt counted; the others left for the export folder.
    EXPECT_EQ(storedNames().size(), 1);
    EXPECT_TRUE(storedNames().value(0).startsWith("0x00910002-")) << storeText();
    // The failed workout moves the progress on like the others: the value counts uploads that have
    // ended, not those that succeeded.
    EXPECT_EQ(progress, (QList<int> { 0, 33, 66, 100 }));

    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::WorkoutsUploaded), 2);
    EXPECT_EQ(statistics->get(WatchStatistics::WorkoutsFailed), 1);
}

// A workout alone on the watch is nothing for a steps run. Progress jumps to 100 during entry,
// while the outcome comes later and without the state ever connecting to the session or the queue.
TEST_F(UploadStatesTest, withNothingToUploadTheRunEndsHalfASecondLaterUntouched)
{
    view->putFile("0x00910001", "a workout");
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    ASSERT_TRUE(enter(WatchTag::UPLOADSTEPS));
    EXPECT_EQ(progress, (QList<int> { 0, 100 }));
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_EQ(sessionReceivers(), 0);
    EXPECT_EQ(queue->resultReceivers(), 0);
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
    // A little under the half second, since a Qt timer may fire slightly early and an exact bound
    // would then fail by chance.
    EXPECT_GE(outcomeAfterMs, 450);
    EXPECT_EQ(logged(kEntry), "Information|No files to upload");
    EXPECT_TRUE(view->requests.isEmpty());

    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::StepsUploaded), 0);
    EXPECT_EQ(statistics->get(WatchStatistics::StepsFailed), 0);
}

// Registration declined: nothing goes up and nothing enters the store, yet nothing is lost:
// each step, workout and requested file that leaves the watch is read and lies in the watch's
// dated export folder, byte for byte, before its delete is asked for; a requested file that
// stays on the watch is not read at all.
TEST_F(UploadStatesTest, aDeclinedRegistrationKeepsEachFileInTheExportFolderBeforeItLeavesTheWatch)
{
    const TestSupport::ScopedTimeZone utc("UTC0");
    // 1456817112 seconds is 2016-03-01 07:25:12 UTC. With the zone fixed as well, the folder and
    // file names below are fully known.
    Util::Time::setTestTimeNow(Util::Time(1456817112));
    storedPreferences()->SetDeclinedRegistration(true);
    putSteps(2);
    view->putFile("0x00910001", "a workout");
    view->putFile("0x00910002", "another workout");
    view->putFile("0x00020005", "a manifest");
    view->putFile("0x00f20000", "left on the watch");
    watchData->addUploadRequest("0x00020005", true);
    watchData->addUploadRequest("0x00f20000", false);
    // A copy taken before the run. The view loses its files as they are deleted, so the original
    // bytes have to be kept for the comparison.
    const QMap<QString, QByteArray> onWatch = view->contents;
    QStringList atDelete;
    checking->atDelete = [&](const QString &id) {
        // A copy that is missing yields an empty array, which differs from the content of every
        // file put here, so it is reported as not kept.
        atDelete << id + (keptCopies().value(id) == onWatch.value(id) ? " kept" : " not kept");
    };

    UploadState *steps = make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    UploadState *workouts = make<UploadWorkoutsState>(WatchTag::UPLOADWORKOUTS);
    UploadState *requested = make<UploadRequestedState>(WatchTag::UPLOADREQUESTED);
    // The three states run in a row, each started by the previous one ending without errors. Any
    // other outcome would break the chain, and the wait for three outcomes would run out.
    machine->edge(machine->initial, &machine->commands, SIGNAL(start()), steps);
    machine->edge(steps, steps, SIGNAL(finishedWithoutErrors()), workouts);
    machine->edge(workouts, workouts, SIGNAL(finishedWithoutErrors()), requested);
    ASSERT_TRUE(machine->start());
    emit machine->commands.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcomes.size() == 3; }, TestSupport::waitBound()));
    TestSupport::deliverPostedEvents();
    Util::Time::clearTestTime();

    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors,finishedWithoutErrors,finishedWithoutErrors");
    EXPECT_EQ(lines(view->requestsOf(Request::Read)),
        lines({ "0x00b10001", "0x00b10002", "0x00910001", "0x00910002", "0x00020005" }));
    EXPECT_EQ(lines(atDelete),
        lines({ "0x00b10001 kept", "0x00b10002 kept", "0x00910001 kept", "0x00910002 kept", "0x00020005 kept" }));
    EXPECT_EQ(view->files.keys(), QStringList { "0x00f20000" });
    // Named as an upload's copy, the file id for the activity's type.
    EXPECT_EQ(lines(exportFiles()),
        lines({ "2016-03-01/0x00020005_07-25-12.mkbin", "2016-03-01/0x00910001_07-25-12.mkbin",
            "2016-03-01/0x00910002_07-25-12.mkbin", "2016-03-01/0x00b10001_07-25-12.mkbin",
            "2016-03-01/0x00b10002_07-25-12.mkbin" }));
    EXPECT_EQ(server.requestCount("/upload"), 0);
    EXPECT_TRUE(store->getKeys().isEmpty());
    // The store folder must not even be created: a declined run goes round the store instead of
    // cleaning up after it.
    EXPECT_FALSE(QFileInfo::exists(ExportHelper::getBaseDir() + "/" + kMuid));
    ASSERT_TRUE(machine->leave());
    // Six counts, uploaded and failed for each of the three kinds. A file that was merely kept
    // counts as neither.
    EXPECT_TRUE(statistics->counts().values() == QList<int>({ 0, 0, 0, 0, 0, 0 }));
}

// What cannot be kept stays on the watch for the next visit, and still nothing goes up: the
// export folder refuses the copy, or a file stands where it should be, or the watch fails the
// read, or the watch leaves midway. Why, the run says once at its end.
TEST_F(UploadStatesTest, aDeclinedRegistrationLeavesOnTheWatchWhatTheExportFolderDoesNotHold)
{
    struct Case
    {
        // deleted names the files expected to leave the watch, and the same list is compared with
        // the copies found in the export folder. An empty notKept means that the run must tell
        // nothing.
        const char *name;
        bool readOnly;
        std::function<void()> arrange;
        QStringList deleted;
        const char *outcome;
        QString notKept;
    };
    const QString base = QDir::toNativeSeparators(ExportHelper::getBaseDir());
    const Case cases[] = {
        { "export folder read-only", true, [] {}, {}, "finishedWithoutErrors",
            "the folder " + base + " cannot be written to; make it writable, and they are kept when you plug your "
                                   "device in again" },
        { "a file where the watch's folder should be", false,
            [] {
                QDir().mkpath(ExportHelper::getBaseDir());
                // Opening for writing creates the file, and the temporary object closes it again
                // at the end of the statement.
                QFile(ExportHelper::getBaseDir() + "/Runner").open(QIODevice::WriteOnly);
            },
            {},
            "finishedWithoutErrors",
            "a file stands where the folder " + base
                + "/Runner should be; move that file away, and they are kept when you plug your device in again" },
        { "read error", false, [this] { view->failRequests(Request::Read, 4, "0x00910001"); }, { "0x00910002" },
            "finishedWithoutErrors", "your device did not hand it over; it is read again when you plug your device in again" },
        { "watch gone midway", false,
            [this] {
                // The second read is held, so the watch disappears when the first file is already
                // kept and its delete asked for, with the other still unread. The run is cut short
                // and tells nothing.
                view->holdRequests(Request::Read, "0x00910002");
                checking->atDelete = [this](const QString &) { view->unplug(); };
            },
            { "0x00910001" }, "fatalError", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        log.clear();
        // startAfresh() leaves the hook and the scripted read failure in place, so both are taken
        // back before the case arranges its own.
        checking->atDelete = nullptr;
        view->failRequests(Request::Read, 0, "0x00910001");
        storedPreferences()->SetDeclinedRegistration(true);
        view->putFile("0x00910001", "a workout");
        view->putFile("0x00910002", "another workout");
        c.arrange();
        QDir().mkpath(ExportHelper::getBaseDir());
        std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;
        if (c.readOnly) {
            // holds() confirms that writing is really refused, because a privileged user could
            // write despite the permissions and the case would then prove nothing.
            readOnly.reset(new TestSupport::ReadOnlyFolder(ExportHelper::getBaseDir()));
            ASSERT_TRUE(readOnly->holds());
        }
        UploadState *state = make<UploadWorkoutsState>(WatchTag::UPLOADWORKOUTS);
        QSignalSpy notKept(state, &UploadState::filesNotKept);
        ASSERT_TRUE(run(WatchTag::UPLOADWORKOUTS));
        ASSERT_TRUE(waitOutcome());
        // The folder is made writable again as soon as the run is over; the next case has to be
        // able to delete it.
        readOnly.reset();
        TestSupport::deliverPostedEvents();

        EXPECT_EQ(outcomes.join(',').toStdString(), c.outcome);
        ASSERT_EQ(notKept.count(), c.notKept.isEmpty() ? 0 : 1);
        if (!c.notKept.isEmpty()) {
            EXPECT_EQ(toldOf(notKept).toStdString(), c.notKept.toStdString());
        }
        EXPECT_EQ(lines(view->requestsOf(Request::Delete)), lines(c.deleted));
        const QMap<QString, QByteArray> kept = keptCopies();
        EXPECT_EQ(lines(kept.keys()), lines(c.deleted));
        // Exactly one of the two must be true for each workout: it was deleted, or it is still on
        // the watch. Both would mean a failed delete, neither a lost file.
        for (const QString &id : { QStringLiteral("0x00910001"), QStringLiteral("0x00910002") })
            EXPECT_NE(c.deleted.contains(id), view->files.contains(id)) << id.toStdString();
        if (c.readOnly) {
            EXPECT_EQ(log.linesOf(kFileRead).filter("Failed to keep file").size(), 2) << logged(kFileRead);
        }
        EXPECT_EQ(server.requestCount("/upload"), 0);
        EXPECT_TRUE(store->getKeys().isEmpty());
        ASSERT_TRUE(machine->leave());
    }
}

// Of five files two are read and waiting for their uploads, and three are unread when the
// connection goes. The three fail at once, but the run ends only when the two uploads have
// reported.
TEST_F(UploadStatesTest, aConnectionLostMidwayFailsTheUnreadFilesAndAbortsOnceTheUploadsReport)
{
    // The answer is delayed for as long as a test may wait, so no upload finishes until
    // releaseUntilResults() lets it go.
    server.script("/upload", { Step::answer(Reply(200, finished("SUCCESS"))).delayed(TestSupport::waitBound()) });
    recordResults();
    putSteps(5);
    for (int i = 3; i <= 5; ++i)
        view->holdRequests(Request::Read, QStringLiteral("0x00b1000%1").arg(i));
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    ASSERT_TRUE(enter(WatchTag::UPLOADSTEPS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestsOf(Request::Delete).size() == 2; }, TestSupport::waitBound()));
    ASSERT_TRUE(server.waitForRequests("/upload", 1));

    view->unplug();
    // The state has already given up the three unread files: 5 less 3 leaves the 2 uploads still
    // open.
    EXPECT_EQ(logged(kCompleted), "Information|Still exporting 2 files");
    EXPECT_TRUE(outcomes.isEmpty());
    // A second loss, and a late answer of an unread file, change nothing.
    view->fail(24, QString());
    view->deliver("0x00b10003", "late");
    // Two keys, as before: the late content of the third file must not be stored, because that
    // file has been counted as failed.
    EXPECT_EQ(store->getKeys().size(), 2);

    ASSERT_TRUE(releaseUntilResults(2));
    ASSERT_TRUE(waitOutcome());
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(outcomes.join(',').toStdString(), "fatalError");
    EXPECT_EQ(logged(kCompleted),
        lines({ "Information|Still exporting 2 files", "Information|Still exporting 1 files",
            "Information|Processing aborted." }));
    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::StepsUploaded), 2);
    EXPECT_EQ(statistics->get(WatchStatistics::StepsFailed), 3);
}

// Once every file is read and its delete asked for, the run no longer needs the watch. The loss
// brings no outcome, and the uploads decide the result.
TEST_F(UploadStatesTest, aConnectionLostAfterEveryReadLetsTheRunEndNormally)
{
    server.script("/upload", { Step::answer(Reply(200, finished("SUCCESS"))).delayed(TestSupport::waitBound()) });
    recordResults();
    putSteps(2);
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    ASSERT_TRUE(enter(WatchTag::UPLOADSTEPS));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->requestsOf(Request::Delete).size() == 2; }, TestSupport::waitBound()));
    view->unplug();
    TestSupport::deliverPostedEvents();
    EXPECT_TRUE(outcomes.isEmpty());
    ASSERT_TRUE(releaseUntilResults(2));
    ASSERT_TRUE(waitOutcome());
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
}

// The file with the read error must not be counted again when the connection goes: 1 for the error
// and 2 for the reads still open make 3 failures, not 4.
TEST_F(UploadStatesTest, aReadErrorThenALostConnectionCountEachFileOnce)
{
    putSteps(3);
    view->failRequests(Request::Read, 4, "0x00b10001");
    view->holdRequests(Request::Read, "0x00b10002");
    view->holdRequests(Request::Read, "0x00b10003");
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    ASSERT_TRUE(enter(WatchTag::UPLOADSTEPS));
    // The error has to be handled before the unplug, or the loss alone would explain all three
    // failures.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.linesOf(kSessionError).isEmpty(); }, TestSupport::waitBound()));
    EXPECT_EQ(logged(kSessionError),
        "Error|File read error " + view->errorFor(4, "0x00b10001", "Error during read file").toString().toStdString());
    view->unplug();
    ASSERT_TRUE(waitOutcome());
    TestSupport::deliverPostedEvents();
    EXPECT_EQ(outcomes.join(',').toStdString(), "fatalError");
    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::StepsFailed), 3);
    EXPECT_EQ(statistics->get(WatchStatistics::StepsUploaded), 0);
}

// The session's signals reach every listener, so a state has to recognise the files it asked for.
// Of those it did not, it stores nothing, deletes nothing and logs no error.
TEST_F(UploadStatesTest, anotherReadersFileIsNeitherStoredNorDeleted)
{
    server.answer("/upload", 200, finished("SUCCESS"));
    putSteps(1);
    view->holdRequests(Request::Read, "0x00b10001");
    view->putFile("0x00850000", "settings");
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    ASSERT_TRUE(enter(WatchTag::UPLOADSTEPS));
    // The settings reader's file, a step file of no one's asking, and a read error of another's file.
    view->deliver("0x00850000", "settings");
    view->deliver("0x00b19999", "stray");
    view->fail(4, "0x00850000");
    EXPECT_TRUE(store->getKeys().isEmpty());
    EXPECT_TRUE(view->requestsOf(Request::Delete).isEmpty());
    EXPECT_TRUE(outcomes.isEmpty());
    EXPECT_TRUE(log.linesOf(kSessionError).filter("Error|").isEmpty());
    // One line for each of the two files delivered, showing that the state saw them and let them
    // pass.
    EXPECT_EQ(log.linesOf(kFileRead).size(), 2);

    // Written with a capital B on purpose: ids are matched without regard to case, and the delete
    // then uses the spelling the watch listed.
    view->deliver("0x00B10001", "steps");
    ASSERT_TRUE(waitOutcome());
    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithoutErrors");
    EXPECT_EQ(lines(view->requestsOf(Request::Delete)), lines({ "0x00b10001" }));
}

// A requested id goes on the read list whether or not the watch lists it, so a missing file
// becomes a read error and one failure instead of being dropped silently.
TEST_F(UploadStatesTest, requestedFilesAreTakenOnceAndAMissingOneIsAskedForAndFails)
{
    server.answer("/upload", 200, finished("SUCCESS"));
    view->putFile("0x00020005", "manifest");
    view->putFile("0x00f20000", "kept");
    watchData->addUploadRequest("0x00020005", true);
    watchData->addUploadRequest("0x00f20000", false);
    watchData->addUploadRequest("0x00990001", true);
    make<UploadRequestedState>(WatchTag::UPLOADREQUESTED);
    ASSERT_TRUE(enter(WatchTag::UPLOADREQUESTED));
    // The requests are taken over during entry, before any file is read. That is why the second
    // entry at the end finds nothing to do.
    EXPECT_TRUE(watchData->getUploadRequests().isEmpty());
    ASSERT_TRUE(waitOutcome());
    TestSupport::deliverPostedEvents();

    EXPECT_EQ(outcomes.join(',').toStdString(), "finishedWithErrors");
    EXPECT_EQ(lines(view->requestsOf(Request::Read)), lines({ "0x00020005", "0x00f20000", "0x00990001" }));
    EXPECT_EQ(lines(view->requestsOf(Request::Delete)), lines({ "0x00020005" }));
    EXPECT_NE(logged(kFileRead).find("Information|Leaving file on watch: 0x00f20000"), std::string::npos);
    EXPECT_EQ(log.linesOf(kSessionError).filter("File read error").size(), 1);
    ASSERT_TRUE(machine->leave());
    EXPECT_EQ(statistics->get(WatchStatistics::RequestedUploaded), 2);
    EXPECT_EQ(statistics->get(WatchStatistics::RequestedFailed), 1);

    // Each request is taken up by one run only.
    outcomes.clear();
    ASSERT_TRUE(reenter(WatchTag::UPLOADREQUESTED));
    // Takes the last line of the log. With no line break in it, rfind() gives npos, and adding 1
    // wraps that to 0, so the whole text is taken.
    EXPECT_EQ(logged(kEntry).substr(logged(kEntry).rfind('\n') + 1), "Information|No files to upload");
}

// The state is neither put into a machine nor entered, so its list of requests is empty, and an
// unknown id must be answered with "do not delete".
TEST_F(UploadStatesTest, shouldDeleteFileOfAnUnrequestedIdIsFalse)
{
    UploadRequestedState state(watchData, view, queue, store, statistics);
    EXPECT_FALSE(state.shouldDeleteFile("0x00990001"));
    EXPECT_EQ(logged("UploadRequestedState::shouldDeleteFile"), "Error|File 0x00990001 not found in list");
}

// With one file in the run, a read error is enough to end it, while a delete error or an unknown
// code leaves it open. The codes that mean a lost session end it as fatal.
TEST_F(UploadStatesTest, sessionErrorsByCode)
{
    struct Case
    {
        int code;
        const char *outcome;
        // A null line means that the handler logs nothing; otherwise this text is followed by the
        // text of the error itself.
        const char *line;
    };
    const Case cases[] = {
        { 4, "finishedWithErrors", "Error|File read error " },
        { 16, "finishedWithErrors", "Error|File read error " },
        { 6, "", "Error|File delete error " },
        { 1, "fatalError", nullptr },
        { 3, "fatalError", nullptr },
        { 24, "fatalError", nullptr },
        { 12, "", "Error|Unexpected session error " },
    };
    putSteps(1);
    // Without an id every read is held, so the run stays open until the code under test is sent by
    // hand.
    view->holdRequests(Request::Read);
    make<UploadStepsState>(WatchTag::UPLOADSTEPS);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        ASSERT_TRUE(run(WatchTag::UPLOADSTEPS));
        // Cleared after entering, since leaving the previous case and entering again may add to
        // both lists.
        outcomes.clear();
        log.clear();
        view->fail(c.code, "0x00b10001");
        EXPECT_EQ(outcomes.join(',').toStdString(), c.outcome);
        const std::string expected = c.line
            ? c.line + view->errorFor(c.code, "0x00b10001", "scripted").toString().toStdString()
            : std::string();
        EXPECT_EQ(logged(kSessionError), expected);
    }
}

TEST_F(UploadStatesTest, aMissingPieceOrAnUnconfiguredWatchIsFatalAtEntry)
{
    struct Case
    {
        const char *name;
        // A function rather than a finished state, so that each case creates its state when its
        // own machine is ready to take it.
        std::function<UploadState *()> make;
        const char *line;
    };
    const Case cases[] = {
        { "watch data", [this] { return new UploadStepsState(nullptr, view, queue, store, statistics); },
            "Error|Shared pointer is NULL." },
        { "session", [this] { return new UploadStepsState(watchData, nullptr, queue, store, statistics); },
            "Error|Shared pointer is NULL." },
        { "queue", [this] { return new UploadStepsState(watchData, view, nullptr, store, statistics); },
            "Error|Shared pointer is NULL." },
        { "store", [this] { return new UploadStepsState(watchData, view, queue, nullptr, statistics); },
            "Error|Shared pointer is NULL." },
        { "unconfigured",
            [this] {
                // Every pointer is present here but the watch data was never configured, so the
                // run is fatal without the line about a null pointer.
                return new UploadStepsState(QSharedPointer<WatchData>(new WatchData("SYSTEST-2")), view, queue,
                    store, statistics);
            },
            nullptr },
    };
    // A step file is waiting, so an empty request list below shows that the state stopped, not
    // that it had nothing to read.
    putSteps(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        WatchMachine own;
        UploadState *state = own.add(c.make(), WatchTag::UPLOADSTEPS);
        QSignalSpy fatal(state, &UploadState::fatalError);
        log.clear();
        ASSERT_TRUE(own.startInto(state, WatchTag::UPLOADSTEPS));
        EXPECT_EQ(fatal.count(), 1);
        const QStringList entry = log.linesOf(kEntry);
        ASSERT_FALSE(entry.isEmpty());
        // The reason is logged first and the fatal end last, so the two ends of the list are
        // checked separately.
        EXPECT_EQ(entry.last().toStdString(), "Information|Fatal error");
        if (c.line) {
            EXPECT_EQ(entry.first().toStdString(), c.line);
        }
        EXPECT_TRUE(view->requests.isEmpty());
    }
}


// What the log says of a workout sent whose files this computer did not all keep is what
// happened to it, in its number: its copy kept without its link, or not kept, one or more.
TEST_F(UploadStatesTest, theLogSaysWhatBecameOfWorkoutsSentInTheirNumber)
{
    const TestSupport::ScopedTimeZone utc("UTC0");
    // The run's last result opens its links: here, not by the desktop.
    OpenedUrls opened({ QStringLiteral("https"), QStringLiteral("file") });
    const QString runner = ExportHelper::getBaseDir() + "/Runner";
    const QString day = runner + "/2016-03-01";
    // A type whose copy's name fits, and its Tracker link's name does not.
    const QString longType = QStringLiteral("Running") + QString(231, QLatin1Char('x'));
    const QByteArray tracker = workoutReply("https://tracker.example/a/1")
                                   .replace("\"Map\"", "\"Tracker\"")
                                   .replace("\"Running\"", "\"" + longType.toUtf8() + "\"");
    // Another workout, an hour later.
    const QByteArray later = workoutReply("https://maps.example/a/2").replace("1456826400000", "1456830000000");
    std::unique_ptr<TestSupport::ReadOnlyFolder> readOnly;
    // Kept in the outer pointer so that the folder stays read-only after this function returns,
    // for the whole run. An ASSERT needs a function that returns nothing, which this lambda is.
    const auto runnerReadOnly = [&] {
        ASSERT_TRUE(QDir().mkpath(runner));
        readOnly = std::make_unique<TestSupport::ReadOnlyFolder>(runner);
        ASSERT_TRUE(readOnly->holds());
    };
    const QString cannotBeWritten = "the folder " + runner + " cannot be written to; once it can be, ";
    const struct
    {
        const char *name;
        std::function<void()> prepare;
        QMap<QString, QByteArray> replies;
        // The lines of the workout state, of the parser, and of the run's sentNotKept as the
        // handler logs it.
        QStringList exported;
        QStringList reported;
        QString sentNotKept;
    } cases[] = {
        { "kept, its link's name too long", [] {}, { { "0x00910001", tracker } },
            { "Error|Sent and kept, but not its link: " + day + "/" + longType
                + "_10-00-00_Tracker.url (its link could not be saved beside it: the link's name is longer than the "
                  "disk that holds "
                + day + " allows)" },
            { "Error|Name longer than its disk allows: " + day + "/" + longType
                + "_10-00-00_Tracker.url => the workout is kept on this computer without that link" },
            "Sent and kept, but not its link (its link could not be saved beside it: the link's name is longer than "
            "the disk that holds "
                + day + " allows)" },
        { "one not kept", runnerReadOnly, { { "0x00910001", workoutReply("https://maps.example/a/1") } },
            { "Error|Sent but not kept: " + day + "/Running_10-00-00.mkbin (" + cannotBeWritten
                + "Try again in Settings keeps it)" },
            {}, "Sent but not kept (" + cannotBeWritten + "Try again in Settings keeps it)" },
        { "two not kept", runnerReadOnly,
            { { "0x00910001", workoutReply("https://maps.example/a/1") }, { "0x00910002", later } },
            { "Error|Sent but not kept: " + day + "/Running_10-00-00.mkbin (" + cannotBeWritten
                    + "Try again in Settings keeps it)",
                "Error|Sent but not kept: " + day + "/Running_11-00-00.mkbin (" + cannotBeWritten
                    + "Try again in Settings keeps it)" },
            {}, "2 workouts sent but not kept (" + cannotBeWritten + "Try again in Settings keeps them)" },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        startAfresh();
        c.prepare();
        const QMap<QString, QByteArray> replies = c.replies;
        // The replies are captured by value, since the script stays with the server beyond this
        // pass of the loop. An id without an entry would get an empty body.
        server.script("/upload", { Step::respond([replies](const RecordedRequest &request) {
            return Reply(200, replies.value(uploadedId(request))).contentType("application/json");
        }) });
        // keys() is sorted, so 0x00910001 is put on the watch before 0x00910002. Each file simply
        // contains its own id.
        for (const QString &id : replies.keys())
            view->putFile(id, id.toLatin1());
        make<UploadWorkoutsState>(WatchTag::UPLOADWORKOUTS);
        QSignalSpy sentNotKept(current, &UploadState::sentNotKept);
        log.clear();
        ASSERT_TRUE(enter(WatchTag::UPLOADWORKOUTS));
        ASSERT_TRUE(waitOutcome());
        TestSupport::deliverPostedEvents();
        // Write access has to return before the next case, which begins by deleting the export
        // folder.
        readOnly.reset();

        EXPECT_EQ(lines(log.linesOf("UploadWorkoutsState::onWorkoutExported").filter("Error|")), lines(c.exported));
        EXPECT_EQ(lines(log.linesOf("UploadResultParser::report").filter("Error|")), lines(c.reported));
        // One signal for the run however many workouts it names: two of them give two error lines
        // above but a single text that begins with "2 workouts".
        ASSERT_EQ(sentNotKept.count(), 1);
        const QList<QVariant> told = sentNotKept.first();
        EXPECT_EQ(StateHelpers::notKeptLogged(told.at(0).value<StateHelpers::NotWritten>(), told.at(1).toStringList().size())
                      .toStdString(),
            c.sentNotKept.toStdString());
        ASSERT_TRUE(machine->leave());
    }
}
