/*
 * Checks that SessionTaskList owns its tasks until they are extracted and that extracting from an
 * empty list blocks. The tasks raise a counter when they are destroyed, which shows whether the
 * list or the test deleted them, and a simple strategy decides which task comes out next.
 * Extracted tasks go into a unique_ptr, because the caller owns them from then on.
 */
#include "ISessionTask.h"
#include "SessionTaskList.h"
#include "TestWait.h"

#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Counts its own deletions, so a test sees which tasks were dropped unrun.
class CountingTask : public ISessionTask
{
public:
    // The destructor writes through deleted, so the counter must outlive the task. The tests
    // declare it before the list and the pointers for that reason.
    CountingTask(int priority, int *deleted)
        : mPriority(priority)
        , mDeleted(deleted)
    {
    }
    ~CountingTask() override { ++*mDeleted; }
    int GetPriority() const override { return mPriority; }
    void Execute() override { }

private:
    int mPriority;
    int *mDeleted;
};

// Ignores the priority and takes the oldest task, so the priorities in the tests merely tell the
// tasks apart. An empty vector would have no task at cbegin.
class FirstQueued : public SessionTaskList::IScheduleStrategy
{
public:
    std::vector<ISessionTask *>::const_iterator GetNextTask(const std::vector<ISessionTask *> &tasks) override
    {
        return tasks.cbegin();
    }
};

TEST(SessionTaskList, extractGivesTasksInStrategyOrderAndOwnership)
{
    int deleted = 0;
    SessionTaskList list;
    FirstQueued strategy;
    list.Insert(new CountingTask(5, &deleted));
    list.Insert(new CountingTask(1, &deleted));
    std::unique_ptr<ISessionTask> first(list.Extract(&strategy));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->GetPriority(), 5);
    std::unique_ptr<ISessionTask> second(list.Extract(&strategy));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->GetPriority(), 1);
    // Both tasks are still held by the test, so a count above 0 would mean that the list deleted a
    // task it had given away.
    EXPECT_EQ(deleted, 0);
}

TEST(SessionTaskList, clearDeletesQueuedTasksAndLaterInsertsWork)
{
    int deleted = 0;
    SessionTaskList list;
    FirstQueued strategy;
    list.Clear(); // an empty list stays empty
    list.Insert(new CountingTask(1, &deleted));
    list.Insert(new CountingTask(2, &deleted));
    list.Clear();
    EXPECT_EQ(deleted, 2);
    list.Insert(new CountingTask(3, &deleted));
    std::unique_ptr<ISessionTask> task(list.Extract(&strategy));
    ASSERT_TRUE(task);
    EXPECT_EQ(task->GetPriority(), 3);
}

TEST(SessionTaskList, destructorDeletesQueuedTasks)
{
    // The inner block ends the list before the count is checked, while the counter still exists.
    int deleted = 0;
    {
        SessionTaskList list;
        list.Insert(new CountingTask(1, &deleted));
        list.Insert(new CountingTask(1, &deleted));
    }
    EXPECT_EQ(deleted, 2);
}

TEST(SessionTaskList, extractBlocksUntilAnInsert)
{
    int deleted = 0;
    SessionTaskList list;
    FirstQueued strategy;
    // Atomic because the test reads it while the consumer thread may be writing it.
    std::atomic<bool> returned { false };
    std::unique_ptr<ISessionTask> got;
    std::unique_ptr<QThread> consumer(QThread::create([&] {
        got.reset(list.Extract(&strategy));
        returned = true;
    }));
    consumer->start();
    // Gives the consumer time to reach Extract. If that returned on an empty list, returned would
    // be true by now.
    QThread::msleep(50);
    EXPECT_FALSE(returned.load());
    list.Insert(new CountingTask(7, &deleted));
    // The thread must have ended before got is read, since got is a plain pointer that the
    // consumer writes.
    ASSERT_TRUE(consumer->wait(TestSupport::waitBound()));
    ASSERT_TRUE(got);
    EXPECT_EQ(got->GetPriority(), 7);
}

} // namespace
