/*
 * Passes tasks from inserting threads to an extracting one, with a semaphore for the waiting and a
 * mutex for the list. Insert adds the task before its permit, so a permit never precedes its task.
 */
#include "SessionTaskList.h"

#include "ISessionTask.h"

#include <QMutexLocker>

SessionTaskList::SessionTaskList()
    : mCount(0)
{
}

SessionTaskList::~SessionTaskList()
{
    QMutexLocker locker(&mLock);
    deleteTasks();
}

void SessionTaskList::deleteTasks()
{
    for (ISessionTask *task : mTasks)
        delete task;
    mTasks.clear();
}

void SessionTaskList::Clear()
{
    QMutexLocker locker(&mLock);
    // Withdraws the permits of the tasks about to be deleted; left in place, they would wake later
    // Extract calls for an empty list.
    mCount.tryAcquire(mCount.available());
    deleteTasks();
}

void SessionTaskList::Insert(ISessionTask *task)
{
    QMutexLocker locker(&mLock);
    mTasks.push_back(task);
    mCount.release();
}

ISessionTask *SessionTaskList::Extract(IScheduleStrategy *strategy)
{
    // Wait outside the lock, so Insert never waits for a sleeping scheduler.
    mCount.acquire();
    QMutexLocker locker(&mLock);
    const auto next = strategy->GetNextTask(mTasks);
    if (next == mTasks.cend())
        return nullptr;
    ISessionTask *task = *next;
    mTasks.erase(next);
    return task;
}
