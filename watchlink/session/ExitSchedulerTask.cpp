#include "ExitSchedulerTask.h"

#include "FitnessTaskScheduler.h"

ExitSchedulerTask::ExitSchedulerTask(FitnessTaskScheduler *scheduler)
    : mScheduler(scheduler)
{
}

void ExitSchedulerTask::Execute() { mScheduler->stopRunning(); }
