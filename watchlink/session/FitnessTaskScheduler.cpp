/*
 * Takes tasks from a list and runs them in a loop until one of them clears mRunning. The scheduler
 * passes itself to Extract as the strategy, so GetNextTask can choose the task. onExit only queues
 * the task that ends the loop. An std::exception from a task is logged and the loop goes on.
 */
#include "FitnessTaskScheduler.h"

#include "ExitSchedulerTask.h"
#include "FitnessSession.h"
#include "ISessionTask.h"
#include "Logger.h"

#include <exception>
#include <memory>

FitnessTaskScheduler::FitnessTaskScheduler(SessionTaskList *tasks, FitnessSession *session)
    : mTasks(tasks)
    , mSession(session)
{
}

FitnessTaskScheduler::~FitnessTaskScheduler()
{
    delete mTasks;
    mTasks = nullptr;
    // The inner session's last report, SessionDeleted, ends the session's life.
    if (mSession)
        mSession->DeleteLater();
    mSession = nullptr;
}

std::vector<ISessionTask *>::const_iterator FitnessTaskScheduler::GetNextTask(const std::vector<ISessionTask *> &tasks)
{
    if (tasks.empty())
        return tasks.cend();
    auto best = tasks.cbegin();
    for (auto it = best + 1; it != tasks.cend(); ++it) {
        // The strict comparison keeps the earlier of equals: priorities 5, 2, 2 give the second
        // entry.
        if ((*it)->GetPriority() < (*best)->GetPriority())
            best = it;
    }
    return best;
}

void FitnessTaskScheduler::onStart()
{
    while (mRunning) {
        std::unique_ptr<ISessionTask> task(mTasks->Extract(this));
        if (!task)
            continue;
        try {
            task->Execute();
        } catch (const std::exception &e) {
            Logger::LogError(0, "FitnessTaskScheduler::onStart",
                QStringLiteral("Exception: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    emit finished();
}

void FitnessTaskScheduler::onExit() { mTasks->Insert(new ExitSchedulerTask(this)); }
