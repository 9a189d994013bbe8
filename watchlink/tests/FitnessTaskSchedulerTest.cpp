/*
 * Checks the order in which the scheduler runs queued tasks, how it stops and when it deletes
 * them. Scripted tasks go into the list shared with the scheduler; onStart() then runs them in a
 * loop until an exit takes its turn. Most tests call onStart() directly, so something must queue
 * an exit first or the call would not return.
 */
#include "FitnessTaskScheduler.h"
#include "ISessionTask.h"
#include "LogCapture.h"
#include "SessionTaskList.h"
#include "TestWait.h"

#include <QSignalSpy>
#include <gtest/gtest.h>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// Records its run and deletion; may do something extra when it runs.
class ScriptedTask : public ISessionTask
{
public:
    ScriptedTask(int priority, int tag, std::vector<int> *ran, int *deleted, std::function<void()> action = {})
        : mPriority(priority)
        , mTag(tag)
        , mRan(ran)
        , mDeleted(deleted)
        , mAction(std::move(action))
    {
    }
    // Counts deletions through a pointer, so the test can still read the count when the task is
    // gone.
    ~ScriptedTask() override { ++*mDeleted; }
    int GetPriority() const override { return mPriority; }
    void Execute() override
    {
        // Recorded before the action, so a task that throws still shows as run.
        mRan->push_back(mTag);
        if (mAction)
            mAction();
    }

private:
    int mPriority;
    int mTag;
    std::vector<int> *mRan;
    int *mDeleted;
    std::function<void()> mAction;
};

class Scheduler : public testing::Test
{
protected:
    Scheduler()
        : mTasks(new SessionTaskList)
        , mScheduler(std::make_unique<FitnessTaskScheduler>(mTasks, nullptr))
    {
    }

    void queue(int priority, int tag, std::function<void()> action = {})
    {
        // The task is handed over with its raw pointer; the test never deletes it.
        mTasks->Insert(new ScriptedTask(priority, tag, &mRan, &mDeleted, std::move(action)));
    }

    // A last task that stops the loop once everything before it has run.
    void queueStop(int priority)
    {
        // Here onExit() is called from within a running task. The tag -1 marks this task in the
        // recorded order.
        queue(priority, -1, [this] { mScheduler->onExit(); });
    }

    // Kept for inserting only; the scheduler disposes of the list and what is left in it.
    SessionTaskList *mTasks;
    std::unique_ptr<FitnessTaskScheduler> mScheduler;
    std::vector<int> mRan;
    int mDeleted = 0;
};

TEST_F(Scheduler, smallestPriorityFirstAndQueueOrderAmongEquals)
{
    queue(5, 5);
    queue(1, 11);
    queue(1, 12);
    queue(0, 0);
    queueStop(6);
    QSignalSpy finished(mScheduler.get(), &FitnessTaskScheduler::finished);
    mScheduler->onStart();
    // The two tasks of priority 1 keep their queue order, 11 before 12, and the stop task at 6
    // comes last.
    EXPECT_EQ(mRan, (std::vector<int> { 0, 11, 12, 5, -1 }));
    EXPECT_EQ(finished.count(), 1);
    // The scheduler still exists, so the five tasks were deleted after running and not during
    // clean-up.
    EXPECT_EQ(mDeleted, 5);
}

TEST_F(Scheduler, exitOvertakesQueuedWorkWhichIsDeletedUnrun)
{
    queue(999999, 1); // a file list
    queue(4100, 2); // a workout read
    mScheduler->onExit();
    mScheduler->onStart();
    EXPECT_TRUE(mRan.empty());
    // Leaving the loop does not delete the waiting tasks; destroying the scheduler does.
    EXPECT_EQ(mDeleted, 0);
    mScheduler.reset();
    EXPECT_EQ(mDeleted, 2);
}

TEST_F(Scheduler, exitRunsAfterConnectsQueuedBeforeIt)
{
    queue(0, 1);
    mScheduler->onExit();
    queue(0, 2);
    mScheduler->onStart();
    // The exit ranks level with priority 0, so queue order decides: task 1 is ahead of it, task 2
    // behind.
    EXPECT_EQ(mRan, (std::vector<int> { 1 }));
}

TEST_F(Scheduler, throwingTaskIsLoggedAndTheNextRuns)
{
    TestSupport::LogCapture log;
    queue(1, 1, [] { throw std::runtime_error("x"); });
    queue(2, 2);
    queueStop(3);
    mScheduler->onStart();
    EXPECT_EQ(mRan, (std::vector<int> { 1, 2, -1 }));
    // The exception ends up as one log line and does not leave the loop.
    EXPECT_EQ(log.lines(), QStringList { "|0|Error|FitnessTaskScheduler::onStart|Exception: x" });
}

TEST_F(Scheduler, runsOnItsThreadUntilExit)
{
    QThread thread;
    // Moved before the thread starts, so that onStart() runs there and not in the test's thread.
    mScheduler->moveToThread(&thread);
    QObject::connect(&thread, &QThread::started, mScheduler.get(), &FitnessTaskScheduler::onStart);
    QSignalSpy finished(mScheduler.get(), &FitnessTaskScheduler::finished);
    thread.start();
    queue(3, 3);
    queue(1, 1);
    mScheduler->onExit();
    ASSERT_TRUE(finished.wait(TestSupport::waitBound()));
    thread.quit();
    // The tasks write mRan on that thread, so it has to end before the loop below reads the list.
    ASSERT_TRUE(thread.wait(TestSupport::waitBound()));
    // Whatever ran before the exit ran in priority order; the rest is dropped with the scheduler.
    for (size_t i = 1; i < mRan.size(); ++i)
        EXPECT_LT(mRan[i - 1], mRan[i]);
}

} // namespace
