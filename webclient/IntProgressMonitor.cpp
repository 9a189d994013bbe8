/*
 * Computes a percentage from an amount and its target, after giving updateProgress() the chance to
 * refresh both.
 */
#include "IntProgressMonitor.h"

#include "Logger.h"

#include <limits>

IntProgressMonitor::IntProgressMonitor(unsigned int weighting, QObject *parent)
    : IProgressMonitor(weighting, parent)
{
}

void IntProgressMonitor::setProgress(qint64 progress)
{
    mProgress = progress;
}

void IntProgressMonitor::setProgressTarget(qint64 target, qint64 progress)
{
    mTargetProgress = target;
    mProgress = progress;
}

int IntProgressMonitor::currentProgressPercent()
{
    updateProgress();
    if (mTargetProgress == 0)
        Logger::LogError(0, "IntProgressMonitor::currentProgressPercent", QStringLiteral("mTargetProgress set to zero"));
    // An amount still at -1, or a target of zero or less, reads as 0 percent; the check also keeps
    // zero out of the division.
    if (mTargetProgress > 0 && mProgress >= 0) {
        if (mProgress > mTargetProgress)
            return 100;
        // Multiplying first keeps the precision: 50 of 200 gives 5000 / 200 = 25.
        if (mProgress <= std::numeric_limits<qint64>::max() / 100)
            return int(mProgress * 100 / mTargetProgress);
        // The product would overflow; the target is then far above 100.
        return int(mProgress / (mTargetProgress / 100));
    }
    return 0;
}

void IntProgressMonitor::updateProgress()
{
}
