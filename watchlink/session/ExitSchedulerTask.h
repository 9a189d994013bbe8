#pragma once

#include "ISessionTask.h"

class FitnessTaskScheduler;

// Ends the scheduler loop; priority 0 so it overtakes everything but connects and disconnects
// queued before it.
class ExitSchedulerTask : public ISessionTask
{
public:
    explicit ExitSchedulerTask(FitnessTaskScheduler *scheduler);
    int GetPriority() const override { return 0; }
    void Execute() override;

private:
    FitnessTaskScheduler *mScheduler;
};
