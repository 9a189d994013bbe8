#include "ConnectionManager.h"

#include "Logger.h"

#include <QDir>
#include <QFile>
#include <QThread>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;

namespace {

class CountingCallback : public IConnectionManager::ITimeoutCallback
{
public:
    void ConnectionTimeout() override { ++calls; }
    std::atomic<int> calls {0};
};

// Limits are scaled down from the real 30000 ms.
class ConnectionWatchdog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        thread.setObjectName("ConnectManager");
        thread.start();
        manager = new ConnectionManager(&callback, &thread);
    }
    void TearDown() override
    {
        manager->DeleteLater();
        thread.quit();
        thread.wait();
    }

    // Positive outcomes are awaited with a bound, so that a loaded machine cannot fail them.
    bool waitForCalls(int count)
    {
        for (int i = 0; i < 500 && callback.calls < count; ++i)
            std::this_thread::sleep_for(10ms);
        return callback.calls >= count;
    }

    QThread thread;
    CountingCallback callback;
    ConnectionManager *manager = nullptr;
};

} // namespace

TEST_F(ConnectionWatchdog, steadyProgressNeverTimesOut)
{
    manager->LockConnection(400);
    for (int i = 0; i < 12; ++i) {
        std::this_thread::sleep_for(100ms);
        manager->StillUsingConnection();
    }
    manager->UnlockConnection();
    EXPECT_EQ(callback.calls, 0);
}

TEST_F(ConnectionWatchdog, silenceGivesOneCallbackAndTheTimerStaysStopped)
{
    manager->LockConnection(100);
    ASSERT_TRUE(waitForCalls(1));
    std::this_thread::sleep_for(350ms);
    EXPECT_EQ(callback.calls, 1);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, nothingFiresAfterUnlock)
{
    manager->LockConnection(100);
    manager->StillUsingConnection();
    manager->UnlockConnection();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(callback.calls, 0);
}

TEST_F(ConnectionWatchdog, cancelledTimerWaitsForTheNextProgress)
{
    manager->LockConnection(100);
    manager->CancelTimer();
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(callback.calls, 0);
    manager->StillUsingConnection();
    EXPECT_TRUE(waitForCalls(1));
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, progressWhoseRearmIsStillQueuedGivesARecheck)
{
    if (Logger::GetLoggerFileName().isEmpty())
        Logger::SetLoggerFileName(QDir::temp().filePath("tether-watchdog-" + QUuid::createUuid().toString(QUuid::Id128) + ".txt"));
    manager->LockConnection(100);
    std::promise<void> progressed;
    auto ready = progressed.get_future();
    std::promise<int> callsAfterRecheck;
    auto recheck = callsAfterRecheck.get_future();
    // Runs on the watchdog thread: the progress's queued re-arm cannot run before this ends.
    QMetaObject::invokeMethod(manager, [&] {
        ready.wait();
        manager->onTimeout();
        callsAfterRecheck.set_value(callback.calls);
    });
    std::this_thread::sleep_for(20ms);
    manager->StillUsingConnection();
    progressed.set_value();
    EXPECT_EQ(recheck.get(), 0);
    EXPECT_TRUE(waitForCalls(1));
    manager->UnlockConnection();

    QFile log(Logger::GetLoggerFileName());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("|ConnectionManager::onTimeout|Still using => RECHECK"));
}

TEST_F(ConnectionWatchdog, setTimeoutRestartsOnlyARunningTimer)
{
    manager->LockConnection(100);
    manager->SetTimeout(1000);
    EXPECT_EQ(manager->GetTimeout(), 1000);
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(callback.calls, 0);
    manager->CancelTimer();
    manager->SetTimeout(50);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(callback.calls, 0);
    manager->UnlockConnection();
}

TEST_F(ConnectionWatchdog, secondOperationWaitsForTheLock)
{
    manager->LockConnection(1000);
    std::atomic<bool> second {false};
    auto other = std::async(std::launch::async, [&] {
        manager->LockConnection(1000);
        second = true;
        manager->UnlockConnection();
    });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(second);
    manager->UnlockConnection();
    other.get();
    EXPECT_TRUE(second);
}

TEST_F(ConnectionWatchdog, answersBothNamesWhenCast)
{
    EXPECT_NE(manager->qt_metacast("ConnectionManager"), nullptr);
    EXPECT_EQ(manager->qt_metacast("IConnectionManager"), static_cast<void *>(static_cast<IConnectionManager *>(manager)));
}
