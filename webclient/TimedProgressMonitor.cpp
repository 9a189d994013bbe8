/*
 * Turns elapsed clock time into a progress value that runs ahead early and slows towards the end.
 * Start() clears the last reading and starts the clock; each updateProgress() then reads the clock
 * afresh and hands the base class a value out of the duration in milliseconds.
 */
#include "TimedProgressMonitor.h"

#include <QElapsedTimer>
#include <cmath>

namespace {

const unsigned int timedWeighting = 500;

class MonotonicClock : public IElapsedClock
{
public:
    void start() override { mTimer.start(); }
    // An unstarted QElapsedTimer has no defined elapsed time, hence the 0.
    qint64 elapsedMs() const override { return mTimer.isValid() ? mTimer.elapsed() : 0; }

private:
    QElapsedTimer mTimer;
};

} // namespace

TimedProgressMonitor::TimedProgressMonitor(int durationSecs, QObject *parent)
    : TimedProgressMonitor(durationSecs, QSharedPointer<IElapsedClock>(new MonotonicClock), parent)
{
}

TimedProgressMonitor::TimedProgressMonitor(int durationSecs, QSharedPointer<IElapsedClock> clock, QObject *parent)
    : IntProgressMonitor(timedWeighting, parent)
    , mDuration(qint64(durationSecs) * 1000)
    , mClock(std::move(clock))
{
}

void TimedProgressMonitor::Start()
{
    resetLastReadValue();
    mClock->start();
}

void TimedProgressMonitor::updateProgress()
{
    const double d = double(mDuration);
    const double x = double(mClock->elapsedMs()) / d;
    // For a 10 s wait read at 5 s, d is 10000 and x is 0.5, which gives 7500 of 10000.
    const double progress = (-d) * x * (x - 2.0);
    // A zero duration gives no number at all, a very late read one beyond 64 bits; both read 0.
    const bool representable = std::isfinite(progress) && std::fabs(progress) < 9.0e18;
    setProgressTarget(mDuration, representable ? qint64(progress) : -1);
}
