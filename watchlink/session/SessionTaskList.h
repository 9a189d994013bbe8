#pragma once

#include "tether_export.h"

#include <QMutex>
#include <QSemaphore>
#include <vector>

class ISessionTask;

// The queue between the threads that ask for watch operations and the session's own thread.
// It owns the queued tasks; one semaphore permit per queued task.
class TETHER_EXPORT SessionTaskList
{
public:
    class IScheduleStrategy
    {
    public:
        // The task to run next, or tasks.end() for an empty vector.
        virtual std::vector<ISessionTask *>::const_iterator GetNextTask(
            const std::vector<ISessionTask *> &tasks) = 0;

    protected:
        ~IScheduleStrategy() = default;
    };

    SessionTaskList();
    virtual ~SessionTaskList();

    // Deletes every queued task unrun.
    virtual void Clear();
    // Takes ownership.
    virtual void Insert(ISessionTask *task);
    // Blocks until a task is queued; ownership passes to the caller. Null when a Clear
    // emptied the list after the permit was taken.
    virtual ISessionTask *Extract(IScheduleStrategy *strategy);

private:
    SessionTaskList(const SessionTaskList &) = delete;
    SessionTaskList &operator=(const SessionTaskList &) = delete;

    void deleteTasks();

    std::vector<ISessionTask *> mTasks;
    QMutex mLock;
    QSemaphore mCount;
};
