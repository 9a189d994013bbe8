#include "ExitSchedulerTask.h"

#include "FitnessTaskScheduler.h"

ExitSchedulerTask::ExitSchedulerTask(FitnessTaskScheduler *scheduler)
    : mScheduler(scheduler)
{
}

// Runs on the scheduler's own thread as its last task: calling back into the scheduler that
// is executing it is what ends its loop.
void ExitSchedulerTask::Execute() { mScheduler->stopRunning(); }
