/*
 * Tests the session that works on its own thread, run against a simulated watch folder, and the
 * store that keeps one session per watch. Many tests hold the session thread inside a listener
 * report, queue calls meanwhile, let it go and compare the recorded reports, so the outcome does
 * not hang on timing. A session ends through DeleteLater and its "Deleted" report comes last, so a
 * test has to wait for that before the recorder and the connection factory go away.
 */
#include "AsyncFitnessSession.h"
#include "SessionFactory.h"
#include "SessionStore.h"
#include "SessionTestSupport.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <atomic>
#include <set>
#include <gtest/gtest.h>

namespace {

// The thread ids of this process's session threads.
std::set<QString> schedulerThreads()
{
    std::set<QString> found;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        // Linux cuts a thread's name to 15 characters, so "AsyncFitSessScheduler" shows as
        // "AsyncFitSessSch" and a prefix is compared. A thread that ends after the listing has no
        // file to open and is left out.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed().startsWith("AsyncFitSess"))
            found.insert(tid);
    }
    return found;
}

class AsyncSession : public testing::Test
{
protected:
    // The folder name under the root is the watch id that start() connects, and its files are the
    // ones the tests read.
    AsyncSession()
    {
        factory->setSystemTestDir(root.path().toStdString());
        root.write("SYSTEST-1/devinfo", R"({"swVer": "1.3.251"})");
        root.write("SYSTEST-1/0x00910003", "workout");
        root.write("SYSTEST-1/0x00a60001", "lifeq");
    }

    // The order matters: a held thread must be let go before it can reach its exit, and the
    // session must have reported "Deleted" before the factory it points to is ended. The wait
    // expects exactly one ended session, so each test of this fixture has to start one.
    ~AsyncSession() override
    {
        release.release(100); // a failed test may have left the session thread held
        if (session)
            session->DeleteLater();
        EXPECT_TRUE(waitSessionsEnded(recorder, 1));
        endFactory(factory);
    }

    void start()
    {
        session = new AsyncFitnessSession(WatchID(L"SYSTEST-1"), &recorder, factory.get());
        session->UpdateConnectionIfNeeded(usbWatch(L"SYSTEST-1"));
        // A simulated watch opens only the files it has listed.
        session->ListFiles();
        // Leaves two reports behind, "Connected" and "FilesListed", which laterEvents() skips. A
        // failed ASSERT here returns from start() but does not stop the calling test.
        ASSERT_TRUE(recorder.waitFor("FilesListed"));
    }

    // The reports after the connect and the first listing.
    QStringList laterEvents() const { return recorder.events().mid(2); }

    // Holds the session thread inside the first report starting with `prefix`.
    void holdIn(const QString &prefix)
    {
        // `entered` tells the test that the thread is inside the report; `release` lets it go on.
        // The wait is bounded, so a test that fails before releasing cannot hang the thread for
        // good.
        recorder.onReport(prefix, [this] {
            entered.release();
            release.tryAcquire(1, TestSupport::waitBound());
        });
    }

    void endSession()
    {
        session->DeleteLater();
        session = nullptr;
        ASSERT_TRUE(recorder.waitFor("Deleted"));
    }

    TestSupport::TempDir root;
    std::unique_ptr<WatchConnectionFactory> factory = std::make_unique<WatchConnectionFactory>();
    SessionRecorder recorder;
    // A plain pointer because the session deletes itself. Tests set it to null after DeleteLater,
    // which keeps the fixture's destructor from calling a session that may be gone.
    AsyncFitnessSession *session = nullptr;
    QSemaphore entered;
    QSemaphore release;
    // Written on the session thread inside a report.
    QString threadName;
    std::atomic<bool> rebootedFirst { false };
};

TEST_F(AsyncSession, relaysReportsAsItselfFromItsOwnThread)
{
    // Installed before start(), because "Connected" is the first report to come.
    recorder.onReport("Connected", [&] { threadName = QThread::currentThread()->objectName(); });
    start();
    EXPECT_EQ(threadName, "AsyncFitSessScheduler");
    session->ReadFile("0x00910003");
    ASSERT_TRUE(recorder.waitFor("FileRead")) << recorder.events().join("\n").toStdString();
    for (ISession *reporter : recorder.reporters())
        EXPECT_EQ(reporter, session);
}

TEST_F(AsyncSession, operationsAfterDeleteLaterAreIgnored)
{
    start();
    // The session deletes itself once its thread reaches the exit task, so the thread is
    // held in a report while the deleted session is still being called.
    holdIn("FileRead");
    session->ReadFile("0x00910003");
    ASSERT_TRUE(entered.tryAcquire(1, TestSupport::waitBound()));
    session->DeleteLater();
    session->ReadFile("0x00a60001");
    session->ClearPendingCommands();
    session->DeleteLater();
    session = nullptr;
    release.release();
    ASSERT_TRUE(recorder.waitFor("Deleted"));
    // The second read and the second DeleteLater leave no trace: one file and a single "Deleted".
    EXPECT_EQ(laterEvents(), (QStringList { "FileRead 0x00910003 workout", "Deleted" }));
}

TEST_F(AsyncSession, deleteDuringAReadFinishesItDropsQueuedWorkAndReportsDeletedLast)
{
    start();
    holdIn("FileRead");
    session->ReadFile("0x00910003");
    ASSERT_TRUE(entered.tryAcquire(1, TestSupport::waitBound()));
    // Queued before the delete but not yet begun, so it must be dropped: no "FilesListed" may show
    // up among the later reports.
    session->ListFiles();
    session->DeleteLater();
    session = nullptr;
    release.release();
    ASSERT_TRUE(recorder.waitFor("Deleted"));
    EXPECT_EQ(laterEvents(), (QStringList { "FileRead 0x00910003 workout", "Deleted" }));
}

TEST_F(AsyncSession, clearDuringAReadDropsOnlyTheQueuedTasks)
{
    start();
    holdIn("FileRead");
    session->ReadFile("0x00910003");
    ASSERT_TRUE(entered.tryAcquire(1, TestSupport::waitBound()));
    session->ListFiles();
    session->GetDeviceInfo();
    // Drops the listing and the device info still waiting. The read in progress ends normally, and
    // the read queued after the clear runs as usual.
    session->ClearPendingCommands();
    release.release();
    session->ReadFile("0x00a60001");
    ASSERT_TRUE(recorder.waitFor("FileRead 0x00a60001"));
    EXPECT_EQ(laterEvents(), (QStringList { "FileRead 0x00910003 workout", "FileRead 0x00a60001 lifeq" }));
}

TEST_F(AsyncSession, uncataloguedReadRunsAfterAReboot)
{
    start();
    holdIn("FileRead 0x00910003");
    session->ReadFile("0x00910003");
    ASSERT_TRUE(entered.tryAcquire(1, TestSupport::waitBound()));
    session->ReadFile("0x00a60001"); // priority 10000000
    session->Reboot(); // 999999, reports nothing on success
    // Installed while the session thread is held, so the second read cannot report before the hook
    // is there. The lower priority number runs first: the reboot overtakes the read queued before
    // it, and the simulated watch's "REBOOT" file proves it by existing at the moment of the
    // report.
    recorder.onReport("FileRead 0x00a60001", [this] {
        rebootedFirst = root.exists("SYSTEST-1/REBOOT");
        entered.release();
    });
    release.release();
    ASSERT_TRUE(entered.tryAcquire(1, TestSupport::waitBound()));
    EXPECT_TRUE(rebootedFirst);
}

TEST_F(AsyncSession, disconnectQueuedDuringAListingRunsNext)
{
    start();
    holdIn("FilesListed");
    session->ListFiles();
    ASSERT_TRUE(entered.tryAcquire(1, TestSupport::waitBound()));
    session->ReadFile("0x00910003");
    session->GetDeviceInfo();
    session->ConnectionRemoved(usbWatch(L"SYSTEST-1"));
    release.release();
    // Six reports: "Connected", two of "FilesListed", then the three compared below. The
    // disconnect overtakes both waiting tasks, which then fail for want of a connection. The
    // device info goes before the read although it was queued after it.
    ASSERT_TRUE(recorder.waitForCount(6));
    EXPECT_EQ(recorder.events().mid(3),
        (QStringList { "Disconnected", "Error 3|GetDeviceInfo to disconnected session|",
            "Error 3|ReadFile from disconnected session|0x00910003" }));
}

TEST_F(AsyncSession, replacedListenerGetsTheLaterReports)
{
    start();
    SessionRecorder other;
    session->SetListener(&other);
    EXPECT_EQ(session->GetListener(), &other);
    session->ReadFile("0x00910003");
    ASSERT_TRUE(other.waitFor("FileRead"));
    // `other` lives on this function's stack, so the recorder has to be put back before it goes;
    // the fixture also waits for "Deleted" there.
    session->SetListener(&recorder);
    EXPECT_TRUE(laterEvents().isEmpty());
}

// --- Session store -----------------------------------------------------------------------------

class Store : public testing::Test
{
protected:
    ~Store() override { endFactory(factory); }

    std::unique_ptr<WatchConnectionFactory> factory = std::make_unique<WatchConnectionFactory>();
    SessionRecorder recorder;
    // Declared last because it takes pointers to the two members above, which must exist first and
    // outlive it.
    SessionFactory sessions { &recorder, factory.get() };
};

TEST_F(Store, oneSessionPerWatch)
{
    SessionStore store(&sessions);
    ISession *first = store.NewSession(WatchID(L"A"));
    EXPECT_EQ(store.NewSession(WatchID(L"A")), first);
    EXPECT_EQ(store.FindSession(WatchID(L"A")), first);
    EXPECT_EQ(first->GetWatchID(), WatchID(L"A"));
    ISession *second = store.NewSession(WatchID(L"B"));
    EXPECT_NE(second, first);
    // With a null listener the sessions keep the one they have, so both "Deleted" reports reach
    // the recorder.
    store.DeleteAll(nullptr);
    EXPECT_TRUE(waitSessionsEnded(recorder, 2));
    EXPECT_EQ(recorder.events(), (QStringList { "Deleted", "Deleted" }));
}

TEST_F(Store, deletedSessionIsGoneAtOnce)
{
    SessionStore store(&sessions);
    EXPECT_FALSE(store.DeleteSession(WatchID(L"A")));
    store.NewSession(WatchID(L"A"));
    EXPECT_TRUE(store.DeleteSession(WatchID(L"A")));
    // The store forgets the session at once, while its thread may still be ending; hence the
    // separate wait at the end. Deleting gives false both for an unknown watch and for one already
    // deleted.
    EXPECT_EQ(store.FindSession(WatchID(L"A")), nullptr);
    EXPECT_FALSE(store.DeleteSession(WatchID(L"A")));
    EXPECT_TRUE(waitSessionsEnded(recorder, 1));
}

TEST_F(Store, deleteAllHandsEverySessionTheGivenListener)
{
    SessionRecorder last;
    {
        // The inner scope runs the store's destructor before the waits. `last` is declared outside
        // it, as sessions may still report to it after the store is gone.
        SessionStore store(&sessions);
        store.NewSession(WatchID(L"A"));
        store.NewSession(WatchID(L"B"));
        store.DeleteAll(&last);
        EXPECT_EQ(store.FindSession(WatchID(L"A")), nullptr);
        store.NewSession(WatchID(L"C")); // ended by the store's destructor
    }
    EXPECT_TRUE(waitSessionsEnded(last, 2));
    EXPECT_TRUE(waitSessionsEnded(recorder, 1));
    EXPECT_EQ(last.events(), (QStringList { "Deleted", "Deleted" }));
    EXPECT_EQ(recorder.events(), QStringList { "Deleted" });
}

} // namespace

TEST_F(AsyncSession, itsThreadEndsWithoutTheMainThreadTurningItsEventLoop)
{
    // A snapshot from before the start, so that a session thread of another test that is still
    // ending is not taken for this one's.
    const std::set<QString> before = schedulerThreads();
    start();
    std::set<QString> mine;
    for (const QString &tid : schedulerThreads()) {
        if (!before.count(tid))
            mine.insert(tid);
    }
    ASSERT_EQ(mine.size(), 1u);
    const QString tid = *mine.begin();
    session->DeleteLater();
    session = nullptr;
    ASSERT_TRUE(recorder.waitFor("Deleted"));
    // No event of the main thread is processed here: an application at its end turns no
    // loop, and the session's thread must still end.
    QElapsedTimer waited;
    waited.start();
    // "Deleted" is reported before the thread is gone, so its entry in /proc is polled up to a
    // limit. Sleeping, unlike waiting in an event loop, handles no events of the main thread.
    while (QDir(QStringLiteral("/proc/self/task/") + tid).exists() && waited.elapsed() < TestSupport::waitBound())
        QThread::msleep(5);
    EXPECT_FALSE(QDir(QStringLiteral("/proc/self/task/") + tid).exists());
}
