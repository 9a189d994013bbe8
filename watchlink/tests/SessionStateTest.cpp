/*
 * Checks how SessionState keeps track of requested file transfers: what is pending, how many bytes
 * it weighs and which signals announce it. The tests call the state directly, without a watch, and
 * a Recorder logs the signals as text while the call still runs, so the result can be compared
 * right afterwards. A typical test requests a transfer, takes the "started" line, reports the
 * completion and compares the "finished" line. Requests made while others are pending join the
 * same batch, and a new file listing recomputes it.
 */
#include "SessionState.h"

#include "TestPrinters.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <future>

namespace {

const QString kA = QStringLiteral("0x00010000");
const QString kB = QStringLiteral("0x00020000");
const QString kGolfPayload = QStringLiteral("0x00b00005");
// The state adds this entry by itself, so it is present before a listing and stays when a listing
// lacks it.
const QString kEphemeris = QStringLiteral("EphUpdateAtv");

// Records the state's signals as short texts, in the order they were emitted.
struct Recorder
{
    // The connections have no context object, so the lambdas run inside the emitting call and last
    // as long as the state. They use this, so the state must not emit after the recorder is gone.
    explicit Recorder(SessionState& state)
    {
        QObject::connect(&state, &SessionState::sessionStartedJobs, [this](const SessionID& id, size_t total) {
            events << QStringLiteral("started %1").arg(total);
            ids << id;
        });
        QObject::connect(&state, &SessionState::sessionFinishedJobs, [this](const SessionID& id, size_t total) {
            events << QStringLiteral("finished %1").arg(total);
            ids << id;
        });
        QObject::connect(&state, &SessionState::sessionFilesRead, [this](const SessionID& id) {
            events << QStringLiteral("filesRead");
            ids << id;
        });
        QObject::connect(&state, &SessionState::sessionError, [this](const SessionError& e) {
            events << QStringLiteral("error %1 %2 %3").arg(e.mType).arg(e.mInfo, e.mFile);
            ids << e.mSessionId;
        });
    }
    // Clears the texts but keeps ids, so the id of the last signal can still be checked after a
    // take.
    QStringList take()
    {
        QStringList out = events;
        events.clear();
        return out;
    }
    QStringList events;
    QVector<SessionID> ids;
};

class SessionStateTest : public ::testing::Test
{
protected:
    SessionStateTest()
        : id(L"WATCH-1")
        , state(nullptr, id, true)
        , recorder(state)
    {
        // A listing emits a "started" line of its own, so it is taken here and the tests begin
        // with an empty list.
        state.FilesListed({FitnessFile(kA, 1000), FitnessFile(kB, 500)});
        recorder.take();
    }

    std::pair<size_t, size_t> progress() const
    {
        // Both values start at 99 so that a GetJobsProgress that left them untouched could not
        // pass for a result of 0.
        size_t done = 99, total = 99;
        state.GetJobsProgress(done, total);
        return {done, total};
    }

    // Members are built in this order: state needs id, and recorder needs state.
    SessionID id;
    SessionState state;
    Recorder recorder;
};

} // namespace

// The built-in entry has a size of 5000, but without a request it adds nothing to the progress.
TEST(SessionStateFresh, listsOnlyTheEphemerisEntryAndNoProgress)
{
    SessionState state(nullptr, SessionID(L"W"), true);
    const QFitnessFileMap files = state.getFitnessFiles();
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files.firstKey(), kEphemeris);
    EXPECT_EQ(files.first().mId, kEphemeris);
    EXPECT_EQ(files.first().mSize, 5000u);
    size_t done = 1, total = 1;
    state.GetJobsProgress(done, total);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(state.getRequestCount(), 0);
}

// Only the first request of a batch is announced, with its own 1000 bytes. The second adds its 500
// silently, and "finished" comes once nothing is pending, with 1000 + 500 = 1500.
TEST_F(SessionStateTest, readsOfOneBatchAnnounceOnceAndFinishWithTheSum)
{
    state.RequestRead(kA);
    EXPECT_EQ(recorder.take(), QStringList{"started 1000"});
    state.RequestRead(kB);
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(progress(), std::make_pair(size_t(0), size_t(1500)));
    state.FileRead(kA);
    EXPECT_TRUE(recorder.take().isEmpty());
    state.FileRead(kB);
    EXPECT_EQ(recorder.take(), QStringList{"finished 1500"});
    ASSERT_FALSE(recorder.ids.isEmpty());
    EXPECT_TRUE(recorder.ids.last() == id);
}

struct WeightCase
{
    bool verify;
    QString file;
    // The 100 bytes times a factor: 1 for the write, 1 more with verify, and 1 more for
    // kGolfPayload. That gives 300 for kGolfPayload with verify and 100 for kA without.
    size_t announced;
};

class SessionStateWeight : public ::testing::TestWithParam<WeightCase>
{
};

TEST_P(SessionStateWeight, writeOfHundredBytesAnnouncesItsWeight)
{
    const WeightCase c = GetParam();
    SessionState state(nullptr, SessionID(L"W"), c.verify);
    Recorder recorder(state);
    state.RequestWrite(c.file, 100);
    EXPECT_EQ(recorder.take(), QStringList{QStringLiteral("started %1").arg(c.announced)});
    EXPECT_EQ(SessionState::getWriteMultipler(c.file, c.verify), int(c.announced / 100));
}

// The last case is the number of kGolfPayload with a capital B. It gets 200 instead of 300, so the
// extra weight depends on the exact spelling of the id.
INSTANTIATE_TEST_SUITE_P(Weights, SessionStateWeight,
    ::testing::Values(WeightCase{true, kA, 200}, WeightCase{true, kGolfPayload, 300},
        WeightCase{false, kA, 100}, WeightCase{false, kGolfPayload, 200},
        WeightCase{true, QStringLiteral("0x00B00005"), 200}));

// mSize holds the size of the write in progress, and later sizes wait in mQueuedWriteSizes.
// Completing the first write moves 50 from the queue into mSize.
TEST_F(SessionStateTest, secondWriteQueuesBehindTheFirst)
{
    state.RequestWrite(kA, 100);
    state.RequestWrite(kA, 50);
    FitnessFile file = state.getFitnessFiles().value(kA);
    EXPECT_EQ(file.mSize, 100u);
    EXPECT_EQ(file.mWriteRequests, 2);
    EXPECT_EQ(file.mQueuedWriteSizes, std::deque<uint64_t>{50});
    // Verify doubles both writes: 2 x 100 + 2 x 50 = 300. Only the first 200 were announced, but
    // "finished" reports the full sum.
    EXPECT_EQ(progress(), std::make_pair(size_t(0), size_t(300)));
    EXPECT_EQ(recorder.take(), QStringList{"started 200"});

    state.FileWritten(kA);
    file = state.getFitnessFiles().value(kA);
    EXPECT_EQ(file.mSize, 50u);
    EXPECT_TRUE(file.mQueuedWriteSizes.empty());
    EXPECT_TRUE(recorder.take().isEmpty());
    state.FileWritten(kA);
    EXPECT_EQ(recorder.take(), QStringList{"finished 300"});
}

// A write needs no listed file: the entry takes its size from the request, and verify makes the
// weight 2 x 10 = 20. An unlisted read, tested further down, creates no entry.
TEST_F(SessionStateTest, writeOfUnlistedFileAddsItsEntry)
{
    const QString fresh = QStringLiteral("0x00030000");
    state.RequestWrite(fresh, 10);
    const FitnessFile file = state.getFitnessFiles().value(fresh);
    EXPECT_EQ(file.mId, fresh);
    EXPECT_EQ(file.mSize, 10u);
    EXPECT_EQ(file.mWriteRequests, 1);
    state.FileWritten(fresh);
    EXPECT_EQ(recorder.take(), (QStringList{"started 20", "finished 20"}));
}

struct FailureCase
{
    const char* name;
    // A plain function pointer is enough because the lambdas capture nothing; kA is a namespace
    // constant and needs no capture.
    void (*run)(SessionState&);
    int code;
    const char* info;
    const char* file;
};

class SessionStateFailure : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(SessionStateFailure, reportsMinorErrorAndChangesNothing)
{
    const FailureCase c = GetParam();
    SessionState state(nullptr, SessionID(L"W"), true);
    state.FilesListed({FitnessFile(kA, 1000)});
    // Created after the listing, so the line that the listing emits is not recorded and the error
    // stands alone.
    Recorder recorder(state);
    const QFitnessFileMap before = state.getFitnessFiles();
    c.run(state);
    EXPECT_EQ(recorder.take(), QStringList{QStringLiteral("error %1 %2 %3").arg(c.code).arg(c.info, c.file)});
    EXPECT_TRUE(recorder.ids.first() == SessionID(L"W"));
    const QFitnessFileMap after = state.getFitnessFiles();
    EXPECT_EQ(after.keys(), before.keys());
    EXPECT_EQ(after.value(kA).mSize, 1000u);
}

// Code 22 stands for an id that is not in the list, 20 for a listed file without a pending read
// and 21 for one without a pending write. The last argument turns name into a part of the test
// name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Failures, SessionStateFailure,
    ::testing::Values(
        FailureCase{"readUnknown", [](SessionState& s) { s.FileRead("0x00090000"); }, 22, "Read unknown file", "0x00090000"},
        FailureCase{"readUnrequested", [](SessionState& s) { s.FileRead(kA); }, 20, "No request for", "0x00010000"},
        FailureCase{"writeUnknown", [](SessionState& s) { s.FileWritten("0x00090000"); }, 22, "Write unknown file", "0x00090000"},
        FailureCase{"writeUnrequested", [](SessionState& s) { s.FileWritten(kA); }, 21, "No request for", "0x00010000"},
        FailureCase{"readProgressUnknown", [](SessionState& s) { s.ReadProgress("0x00090000", 1, 2); }, 22,
            "Read progress for unknown file", "0x00090000"},
        FailureCase{"writeProgressUnknown", [](SessionState& s) { s.WriteProgress("0x00090000", 1, 2); }, 22,
            "Write progress for unknown file", "0x00090000"},
        FailureCase{"deleteUnknown", [](SessionState& s) { s.FileDeleted("0x00090000"); }, 22,
            "Delete for unknown file", "0x00090000"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// The request itself is ignored without a signal. The error comes only when the completion is
// reported, since the id is still unknown then.
TEST_F(SessionStateTest, readOfUnlistedFileCountsNothingUntilItsCompletionFails)
{
    state.RequestRead(QStringLiteral("0x00090000"));
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(state.getRequestCount(), 0);
    state.FileRead(QStringLiteral("0x00090000"));
    EXPECT_EQ(recorder.take(), QStringList{"error 22 Read unknown file 0x00090000"});
}

// The batch is recomputed from the new list. The 1000 bytes of kA disappear with its entry, so the
// state announces 0, and a completion that arrives late is an error for an unknown file.
TEST_F(SessionStateTest, listingLackingAFileDropsItsPendingRead)
{
    state.RequestRead(kA);
    recorder.take();
    state.FilesListed({FitnessFile(kB, 500)});
    EXPECT_EQ(recorder.take(), QStringList{"started 0"});
    EXPECT_EQ(state.getRequestCount(), 0);
    EXPECT_FALSE(state.getFitnessFiles().contains(kA));
    EXPECT_TRUE(state.getFitnessFiles().contains(kEphemeris));
    state.FileRead(kA);
    EXPECT_EQ(recorder.take(), QStringList{"error 22 Read unknown file 0x00010000"});
}

// The pending read is kept but takes the new size, 800 instead of 1000. A listing that finds reads
// pending opens a listing batch, and such a batch ends with "filesRead" after "finished".
TEST_F(SessionStateTest, listingKeepingAFileCarriesItsReadIntoAListingBatch)
{
    state.RequestRead(kA);
    recorder.take();
    state.FilesListed({FitnessFile(kA, 800), FitnessFile(kB, 500)});
    EXPECT_EQ(recorder.take(), QStringList{"started 800"});
    EXPECT_EQ(state.getFitnessFiles().value(kA).mReadRequests, 1);
    state.FileRead(kA);
    EXPECT_EQ(recorder.take(), (QStringList{"finished 800", "filesRead"}));
}

// The read of kB comes after the listing but still holds back "filesRead". The first completion is
// silent, and the second reports 1000 + 500 = 1500.
TEST_F(SessionStateTest, readRequestedDuringListingBatchJoinsIt)
{
    state.RequestRead(kA);
    state.FilesListed({FitnessFile(kA, 1000), FitnessFile(kB, 500)});
    state.RequestRead(kB);
    recorder.take();
    state.FileRead(kA);
    EXPECT_TRUE(recorder.take().isEmpty());
    state.FileRead(kB);
    EXPECT_EQ(recorder.take(), (QStringList{"finished 1500", "filesRead"}));
}

TEST_F(SessionStateTest, failedReadStillCountsTheListingBatchDown)
{
    state.RequestRead(kA);
    state.FilesListed({FitnessFile(kA, 1000)});
    recorder.take();
    // Code 4 completes the pending read as FileRead would, with its full 1000 bytes. Without that,
    // one failed file would keep "filesRead" from ever coming.
    state.FileError(kA, 4);
    EXPECT_EQ(recorder.take(), (QStringList{"finished 1000", "filesRead"}));
}

// With nothing pending the listing announces 0 and opens no listing batch, so the later read ends
// with "finished" alone and no "filesRead".
TEST_F(SessionStateTest, listingWithoutPendingReadsOpensNoListingBatch)
{
    state.FilesListed({FitnessFile(kA, 1000)});
    state.RequestRead(kA);
    state.FileRead(kA);
    EXPECT_EQ(recorder.take(), (QStringList{"started 0", "started 1000", "finished 1000"}));
}

// Three writes are carried over. The new batch is 3 writes x 100 bytes x 2 for verify = 600.
TEST_F(SessionStateTest, listingCarriesPendingWritesInOrder)
{
    state.RequestWrite(kA, 100);
    state.RequestWrite(kA, 50);
    state.RequestWrite(kA, 25);
    recorder.take();
    state.FilesListed({FitnessFile(kA, 7), FitnessFile(kB, 500)});
    const FitnessFile file = state.getFitnessFiles().value(kA);
    EXPECT_EQ(file.mWriteRequests, 3);
    // The listed size 7 is not used while writes are pending: mSize stays the size of the current
    // write, and the queue keeps its order.
    EXPECT_EQ(file.mSize, 100u);
    EXPECT_EQ(file.mQueuedWriteSizes, (std::deque<uint64_t>{50, 25}));
    // The recomputed batch weighs every carried write at the current size.
    EXPECT_EQ(recorder.take(), QStringList{"started 600"});
}

// The result holds just the ids passed in, without the ephemeris entry, and takes over their
// pending requests. When an id comes twice the later size wins, here 20.
TEST_F(SessionStateTest, mergeLeavesTheCurrentListUnchanged)
{
    state.RequestRead(kA);
    const QFitnessFileMap merged = state.mergeCurrentToNew({FitnessFile(kA, 10), FitnessFile(kA, 20)});
    ASSERT_EQ(merged.size(), 1);
    EXPECT_EQ(merged.value(kA).mSize, 20u);
    EXPECT_EQ(merged.value(kA).mReadRequests, 1);
    EXPECT_EQ(state.getFitnessFiles().value(kA).mSize, 1000u);
    EXPECT_TRUE(state.getFitnessFiles().contains(kB));
}

// The update counts as a read of the ephemeris entry, so its size of 5000 is the weight. The
// checks in between raise only their own counter, which the end of the update sets back to 0.
TEST_F(SessionStateTest, ephemerisUpdateWeighsFiveThousandBytes)
{
    state.StartUpdateEphemeris();
    EXPECT_TRUE(state.IsEphemerisUpdateActive());
    state.CheckedEphemeris();
    state.CheckedEphemeris();
    EXPECT_EQ(state.GetEphemerisCheckCount(), 2u);
    EXPECT_EQ(recorder.take(), QStringList{"started 5000"});
    state.EndUpdateEphemeris();
    EXPECT_EQ(recorder.take(), QStringList{"finished 5000"});
    EXPECT_FALSE(state.IsEphemerisUpdateActive());
    EXPECT_EQ(state.GetEphemerisCheckCount(), 0u);
}

// Unlike the read of a listed file, the read of the ephemeris entry is not carried over by a
// listing. The entry stays with 0 requests, so ending the update gives code 20, the same as a
// FileRead without a request.
TEST_F(SessionStateTest, listingDuringEphemerisUpdateDropsItsRead)
{
    state.StartUpdateEphemeris();
    recorder.take();
    state.FilesListed({FitnessFile(kA, 1000)});
    EXPECT_EQ(recorder.take(), QStringList{"started 0"});
    EXPECT_EQ(state.getFitnessFiles().value(kEphemeris).mReadRequests, 0);
    state.EndUpdateEphemeris();
    EXPECT_EQ(recorder.take(), QStringList{"error 20 No request for EphUpdateAtv"});
}

// Code 6 leaves both requests pending. Code 16 drops the read and the write together and sets the
// size to 0, so the batch closes with a total of 0.
TEST_F(SessionStateTest, deleteFailureChangesNothingButUnusableIdDropsTheRequests)
{
    state.RequestRead(kA);
    state.RequestWrite(kA, 100);
    recorder.take();
    state.FileError(kA, 6);
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(state.getRequestCount(), 2);
    state.FileError(kA, 16);
    EXPECT_EQ(recorder.take(), QStringList{"finished 0"});
    EXPECT_EQ(state.getRequestCount(), 0);
    EXPECT_EQ(state.getFitnessFiles().value(kA).mSize, 0u);
    EXPECT_EQ(progress(), std::make_pair(size_t(0), size_t(0)));
}

// Code 5 ends the write as if it had succeeded, with the full weight of 2 x 100 = 200, so the
// batch can close.
TEST_F(SessionStateTest, failedWriteCompletesItsRequest)
{
    state.RequestWrite(kA, 100);
    recorder.take();
    state.FileError(kA, 5);
    EXPECT_EQ(recorder.take(), QStringList{"finished 200"});
}

// The total passed to ReadProgress replaces the listed size: 1000 becomes 600, both in the entry
// and in the batch total.
TEST_F(SessionStateTest, smallerReadProgressLowersTheTotal)
{
    state.RequestRead(kA);
    state.ReadProgress(kA, 100, 600);
    EXPECT_EQ(progress(), std::make_pair(size_t(100), size_t(600)));
    EXPECT_EQ(state.getFitnessFiles().value(kA).mSize, 600u);
}

// No read is requested here. The write with verify weighs 200, its first 100 come from
// WriteProgress, and ReadProgress adds to the same request: 100 + 40 = 140.
TEST_F(SessionStateTest, writeProgressCountsItsReadBack)
{
    state.RequestWrite(kA, 100);
    state.WriteProgress(kA, 100, 100);
    EXPECT_EQ(progress(), std::make_pair(size_t(100), size_t(200)));
    state.ReadProgress(kA, 40, 100);
    EXPECT_EQ(progress(), std::make_pair(size_t(140), size_t(200)));
}

// The reported 5000 are cut to the 1000 bytes that are left, so done cannot exceed total.
TEST_F(SessionStateTest, progressBeyondTheRemainderReportsDoneEqualToTotal)
{
    state.RequestRead(kA);
    state.ReadProgress(kA, 5000, 1000);
    EXPECT_EQ(progress(), std::make_pair(size_t(1000), size_t(1000)));
}

// Formatting drops the pending read and the ephemeris update without a "finished" line, so a
// receiver gets no signal for the end of that batch.
TEST_F(SessionStateTest, formattedResetsListAndCounters)
{
    state.RequestRead(kA);
    state.StartUpdateEphemeris();
    state.CheckedEphemeris();
    recorder.take();
    state.Formatted();
    EXPECT_TRUE(recorder.take().isEmpty());
    EXPECT_EQ(state.getFitnessFiles().keys(), QStringList{kEphemeris});
    EXPECT_EQ(state.getRequestCount(), 0);
    EXPECT_FALSE(state.IsEphemerisUpdateActive());
    EXPECT_EQ(state.GetEphemerisCheckCount(), 0u);
    EXPECT_EQ(progress(), std::make_pair(size_t(0), size_t(0)));
}

TEST_F(SessionStateTest, signalsAreEmittedWithTheMutexReleased)
{
    // A receiver that asks the state from another thread must not block on the lock.
    // The future outlives the emission, so a held lock would fail the test, not hang it.
    std::future<int> count;
    bool answered = false;
    QObject::connect(&state, &SessionState::sessionStartedJobs, [&](const SessionID&, size_t) {
        // launch::async forces a second thread. A deferred task would not run during wait_for, and
        // the test would fail even with the mutex free.
        count = std::async(std::launch::async, [&] { return state.getRequestCount(); });
        // This waits inside the slot, while RequestRead is still emitting. If the state held its
        // mutex here, getRequestCount could not return in time and answered would stay false.
        answered = count.wait_for(std::chrono::milliseconds(TestSupport::waitBound())) == std::future_status::ready;
    });
    state.RequestRead(kA);
    EXPECT_TRUE(answered);
}
