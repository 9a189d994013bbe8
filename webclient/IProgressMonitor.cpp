/*
 * Turns the raw estimate of currentProgressPercent() into a reading that is capped at 100.
 */
#include "IProgressMonitor.h"

IProgressMonitor::IProgressMonitor(unsigned int weighting, QObject *parent)
    : QObject(parent)
    , mWeighting(weighting == 0 ? 1 : weighting)
{
}

IProgressMonitor::~IProgressMonitor() = default;

unsigned int IProgressMonitor::progressPercent()
{
    // Compared unsigned, so a negative estimate counts as complete.
    unsigned int current = static_cast<unsigned int>(currentProgressPercent());
    if (current > 100)
        current = 100;
    // Estimates of 40, 30 and 55 are reported as 40, 40 and 55.
    if (current > mLastReadValue)
        mLastReadValue = current;
    return mLastReadValue;
}

void IProgressMonitor::resetLastReadValue()
{
    mLastReadValue = 0;
}

void IProgressMonitor::ensureComplete()
{
    // Later estimates are capped at 100, so none can exceed this value.
    mLastReadValue = 100;
}
