#pragma once

#include "SessionTaskList.h"
#include "tether_export.h"

#include <QObject>

class FitnessSession;

// The loop on a session's own thread: runs the most urgent queued task, one at a time, until
// an exit task stops it. Owns the task list and ends the inner session when destroyed.
class TETHER_EXPORT FitnessTaskScheduler : public QObject, public SessionTaskList::IScheduleStrategy
{
    Q_OBJECT

public:
    FitnessTaskScheduler(SessionTaskList *tasks, FitnessSession *session);
    ~FitnessTaskScheduler() override;

    // The smallest priority wins; the earliest queued among equals.
    std::vector<ISessionTask *>::const_iterator GetNextTask(const std::vector<ISessionTask *> &tasks) override;

    // Only the exit task stops the loop, on the scheduler's thread.
    void stopRunning() { mRunning = false; }

signals:
    void finished();

public slots:
    void onStart();
    // Safe from any thread.
    void onExit();

private:
    SessionTaskList *mTasks;
    FitnessSession *mSession;
    bool mRunning = true;
};
