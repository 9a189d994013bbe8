#include "ConnectionManager.h"

#include "LogCapture.h"
#include "TestWait.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace std::chrono_literals;

namespace {

class CountingCallback : public IConnectionManager::ITimeoutCallback
{
public:
    void ConnectionTimeout() override
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++calls;
        changed.notify_all();
    }

    bool waitForCalls(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(TestSupport::waitBound()), [&] { return calls >= count; });
    }

    int count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return calls;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
};

// A watchdog on its own "ConnectManager" thread. With `handClock` its time moves only when the
// test says so, and the test fires the timer itself (fire()): what the timer does then, and
// how long it restarts itself for, is read from the manager's state.
class ConnectionWatchdog : public ::testing::Test
{
protected:
    void start(bool handClock)
    {
        thread.setObjectName("ConnectManager");
        thread.start();
        ConnectionManager::Clock clock;
        if (handClock)
            clock = [this] { return clockNs.load(); };
        manager = new ConnectionManager(&callback, &thread, clock);
    }

    // As the factory ends its thread: behind the manager's deferred delete, so that the timer's,
    // which that one posts, runs as the thread finishes. A quit before it leaves the timer.
    void TearDown() override
    {
        manager->DeleteLater();
        auto *end = new QObject;
        end->moveToThread(&thread);
        QMetaObject::invokeMethod(end, [this, end] {
            delete end;
            thread.quit();
        }, Qt::QueuedConnection);
        thread.wait();
    }

    void advance(std::chrono::milliseconds by) { clockNs += std::chrono::nanoseconds(by).count(); }

    // As if the timer fired now; returns once the watchdog thread has acted.
    void fire() { QMetaObject::invokeMethod(manager, &ConnectionManager::onTimeout, Qt::BlockingQueuedConnection); }

    // Runs the watchdog thread's queue up to here (the queued start of a lock or a progress).
    void settle() { QMetaObject::invokeMethod(manager, [] {}, Qt::BlockingQueuedConnection); }

    QThread thread;
    CountingCallback callback;
    std::atomic<std::int64_t> clockNs {1000000000};
    ConnectionManager *manager = nullptr;
};

} // namespace

TEST_F(ConnectionWatchdog, progressWithinEveryLimitNeverTimesOut)
{
    start(true);
    manager->LockConnection(30000);
    settle();
    ASSERT_TRUE(manager->IsTimerActive());
    EXPECT_EQ(manager->TimerInterval(), 30000);
    for (int i = 0; i < 10; ++i) {
        advance(20000ms);
        manager->StillUsingConnection();
        advance(10000ms);
        fire();
        EXPECT_TRUE(manager->IsTimerActive());
        // The next look comes a whole limit after the progress, not after the firing.
        EXPECT_EQ(manager->TimerInterval(), 20000);
        advance(10000ms);
        fire();
    }
    EXPECT_EQ(callback.count(), 0);
    manager->UnlockConnection();
    EXPECT_FALSE(manager->IsTimerActive());
}

TEST_F(ConnectionWatchdog, silenceEndsTheConnectionWhenTheLimitIsUp)
{
    start(true);
    manager->LockConnection(30000);
    settle();
    advance(29999ms);
    fire();
    EXPECT_EQ(callback.count(), 0);
    EXPECT_EQ(manager->TimerInterval(), 1);
    advance(1ms);
    fire();
    EXPECT_EQ(callback.count(), 1);
    // Stopped for good: a stray firing does not report the time-out again.
    EXPECT_FALSE(manager->IsTimerActive());
    fire();
    EXPECT_EQ(callback.count(), 1);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, silenceGivesOneCallbackOnTheRealClock)
{
    start(false);
    manager->LockConnection(50);
    ASSERT_TRUE(callback.waitForCalls(1));
    settle();
    EXPECT_FALSE(manager->IsTimerActive());
    EXPECT_EQ(callback.count(), 1);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, unlockStopsTheTimerBeforeItReturns)
{
    start(false);
    manager->LockConnection(100);
    manager->StillUsingConnection();
    manager->UnlockConnection();
    EXPECT_FALSE(manager->IsTimerActive());
}

TEST_F(ConnectionWatchdog, cancelledTimerWaitsForTheNextProgress)
{
    start(true);
    manager->LockConnection(100);
    manager->CancelTimer();
    advance(1000ms);
    fire();
    // Cancelled: the firing stops the timer instead of ending the connection.
    EXPECT_EQ(callback.count(), 0);
    EXPECT_FALSE(manager->IsTimerActive());
    // A progress after the cancel starts a whole limit afresh.
    manager->StillUsingConnection();
    settle();
    EXPECT_TRUE(manager->IsTimerActive());
    EXPECT_EQ(manager->TimerInterval(), 100);
    advance(100ms);
    fire();
    EXPECT_EQ(callback.count(), 1);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, progressAfterACancelOnARunningTimerKeepsItRunning)
{
    start(true);
    manager->LockConnection(100);
    settle();
    manager->CancelTimer();
    advance(50ms);
    manager->StillUsingConnection();
    advance(60ms);
    fire();
    EXPECT_EQ(callback.count(), 0);
    EXPECT_EQ(manager->TimerInterval(), 40);
    advance(40ms);
    fire();
    EXPECT_EQ(callback.count(), 1);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, progressAfterATimeoutRearmsTheTimer)
{
    start(true);
    manager->LockConnection(100);
    settle();
    advance(100ms);
    fire();
    ASSERT_EQ(callback.count(), 1);
    manager->StillUsingConnection();
    settle();
    EXPECT_TRUE(manager->IsTimerActive());
    advance(100ms);
    fire();
    EXPECT_EQ(callback.count(), 2);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, progressSinceTheLastLookGivesARecheckForTheTimeLeft)
{
    TestSupport::LogCapture log;
    start(true);
    manager->LockConnection(100);
    settle();
    advance(20ms);
    manager->StillUsingConnection();
    advance(80ms);
    fire();
    EXPECT_EQ(callback.count(), 0);
    EXPECT_EQ(manager->TimerInterval(), 20);
    EXPECT_EQ(log.linesOf("ConnectionManager::onTimeout"), QStringList({"Information|Still using => RECHECK"}));
    advance(20ms);
    fire();
    EXPECT_EQ(callback.count(), 1);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, setTimeoutRestartsOnlyARunningTimer)
{
    start(true);
    manager->LockConnection(100);
    settle();
    advance(60ms);
    manager->SetTimeout(1000);
    EXPECT_EQ(manager->GetTimeout(), 1000);
    EXPECT_TRUE(manager->IsTimerActive());
    EXPECT_EQ(manager->TimerInterval(), 1000);
    // The new limit counts from its change.
    advance(999ms);
    fire();
    EXPECT_EQ(callback.count(), 0);
    manager->CancelTimer();
    manager->SetTimeout(50);
    EXPECT_EQ(manager->GetTimeout(), 50);
    EXPECT_EQ(manager->TimerInterval(), 1);
    fire();
    EXPECT_FALSE(manager->IsTimerActive());
    EXPECT_EQ(callback.count(), 0);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, secondOperationWaitsForTheLock)
{
    start(false);
    manager->LockConnection(1000);
    std::atomic<bool> firstEnded {false};
    std::promise<void> trying;
    auto other = std::async(std::launch::async, [&] {
        trying.set_value();
        manager->LockConnection(1000);
        const bool afterFirst = firstEnded;
        manager->UnlockConnection();
        return afterFirst;
    });
    trying.get_future().wait();
    firstEnded = true;
    manager->UnlockConnection();
    EXPECT_TRUE(other.get());
}
