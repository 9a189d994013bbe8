/*
 * Checks how progress estimates are turned into a percentage and combined. A monitor supplies a
 * raw value through currentProgressPercent(); callers use progressPercent(), which limits it to
 * 100 and holds the highest value read until resetLastReadValue(). Groups take the weighted mean
 * of their children and pass a reset down to them. Timed monitors get an elapsed time from a
 * clock, which most of their checks move by hand, so that exact percentages can be expected
 * without waiting.
 */
#include "IntProgressMonitor.h"
#include "LogCapture.h"
#include "NamedProgressGroup.h"
#include "ProgressGroup.h"
#include "TestWait.h"
#include "TimedProgressMonitor.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <gtest/gtest.h>

namespace {

// A clock the test moves by hand.
class ManualClock : public IElapsedClock
{
public:
    void start() override { started = now; }
    // A clock that was never started reads 0 instead of a time counted from the -1 marker.
    qint64 elapsedMs() const override { return started < 0 ? 0 : now - started; }

    qint64 now = 1000;
    qint64 started = -1;
};

// Reads whatever percentage the test sets, negative ones included.
class FixedMonitor : public IProgressMonitor
{
public:
    explicit FixedMonitor(unsigned int weighting, int percent = 0)
        : IProgressMonitor(weighting)
        , percent(percent)
    {
    }
    // Returns the value unlimited, so the tests see how the base class treats values below 0 or
    // above 100.
    int currentProgressPercent() override { return percent; }

    int percent;
};

QSharedPointer<FixedMonitor> fixed(unsigned int weighting, int percent)
{
    return QSharedPointer<FixedMonitor>::create(weighting, percent);
}

// Objects released with deleteLater() go away when their event is delivered. No event loop runs in
// these tests, so the events are sent here by hand.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ProgressMonitor, intMonitorReadsTheShareOfItsTarget)
{
    // A target of -1 means that none is set. Results are cut, not rounded: 2 of 3 gives 66. In the
    // last row, progress times 100 would overflow 64 bits, and a double would round the share up
    // to 100.
    const struct
    {
        qint64 target;
        qint64 progress;
        unsigned int percent;
    } cases[] = {
        { -1, -1, 0 }, { 200, -1, 0 }, { 200, 50, 25 }, { 200, 250, 100 }, { 3, 2, 66 }, { 200, 200, 100 },
        { 1000000000000000000LL, 999999999999999999LL, 99 },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.target << " " << c.progress);
        IntProgressMonitor monitor(1);
        if (c.target >= 0)
            monitor.setProgressTarget(c.target, c.progress);
        EXPECT_EQ(monitor.progressPercent(), c.percent);
    }
    // A weight of 0 is raised to 1, so a group of such monitors still has a total to divide by.
    IntProgressMonitor monitor(0);
    EXPECT_EQ(monitor.weighting(), 1u);
}

TEST(ProgressMonitor, theReadValueOnlyRisesUntilReset)
{
    IntProgressMonitor monitor(1);
    monitor.setProgressTarget(100, 80);
    EXPECT_EQ(monitor.progressPercent(), 80u);
    monitor.setProgress(40);
    EXPECT_EQ(monitor.progressPercent(), 80u);
    monitor.resetLastReadValue();
    EXPECT_EQ(monitor.progressPercent(), 40u);

    // Completing raises the value that is read but leaves the progress at 40, which is why a reset
    // brings 40 back.
    monitor.ensureComplete();
    EXPECT_EQ(monitor.progressPercent(), 100u);
    monitor.resetLastReadValue();
    EXPECT_EQ(monitor.progressPercent(), 40u);

    // Compared unsigned: a negative estimate reads as complete.
    FixedMonitor negative(1, -5);
    // As an unsigned number, -5 is 4294967291, far above 100, so it is cut to 100.
    EXPECT_EQ(negative.progressPercent(), 100u);
    FixedMonitor beyond(1, 250);
    EXPECT_EQ(beyond.progressPercent(), 100u);
}

TEST(ProgressMonitor, aZeroTargetIsLoggedOnEveryRead)
{
    TestSupport::LogCapture log;
    IntProgressMonitor monitor(1);
    monitor.setProgressTarget(0, 5);
    EXPECT_EQ(monitor.progressPercent(), 0u);
    // Read twice to show that the error is not limited to the first read.
    EXPECT_EQ(monitor.progressPercent(), 0u);
    EXPECT_EQ(log.linesOf("IntProgressMonitor::currentProgressPercent"),
        QStringList({ "Error|mTargetProgress set to zero", "Error|mTargetProgress set to zero" }));
}

TEST(ProgressMonitor, groupsReadTheWeightedMean)
{
    ProgressGroup empty(1);
    EXPECT_EQ(empty.progressPercent(), 0u);

    ProgressGroup group(1);
    group.addMonitor(fixed(1, 100));
    group.addMonitor(fixed(3, 0));
    // The null child is kept in the list, so code that walks children() must check for it. It has
    // no share in the mean: (1 × 100 + 3 × 0) / 4 = 25.
    group.addMonitor(static_cast<IProgressMonitor *>(nullptr));
    EXPECT_EQ(group.children().size(), 3);
    EXPECT_EQ(group.progressPercent(), 25u);

    // 0 becomes 1: (1 × 100 + 1 × 0) / 2.
    ProgressGroup zeroWeights(1);
    zeroWeights.addMonitor(fixed(0, 100));
    zeroWeights.addMonitor(fixed(0, 0));
    EXPECT_EQ(zeroWeights.progressPercent(), 50u);

    // Groups nest; children report their own highest value.
    ProgressGroup outer(1);
    QSharedPointer<ProgressGroup> inner = QSharedPointer<ProgressGroup>::create(1);
    QSharedPointer<FixedMonitor> child = fixed(1, 60);
    inner->addMonitor(child);
    outer.addMonitor(inner);
    outer.addMonitor(fixed(1, 20));
    // (60 + 20) / 2 = 40.
    EXPECT_EQ(outer.progressPercent(), 40u);
    child->percent = 10;
    EXPECT_EQ(outer.progressPercent(), 40u);
    // The reset goes through the inner group to the child, which then reads its current 10. The
    // outer mean becomes (10 + 20) / 2 = 15.
    outer.resetLastReadValue();
    EXPECT_EQ(child->progressPercent(), 10u);
    EXPECT_EQ(outer.progressPercent(), 15u);
}

TEST(ProgressMonitor, removingChildrenResetsAndReleasesOwnedOnes)
{
    ProgressGroup group(1);
    // The group takes ownership of a monitor passed as a plain pointer. QPointer turns null when
    // the object is deleted, which makes the release visible.
    QPointer<IProgressMonitor> owned = new FixedMonitor(1, 90);
    QSharedPointer<FixedMonitor> shared = fixed(1, 90);
    group.addMonitor(owned.data());
    group.addMonitor(shared);
    EXPECT_EQ(group.progressPercent(), 90u);

    group.removeChildren();
    EXPECT_TRUE(group.children().isEmpty());
    // Reads 0 without a separate reset, so removing the children also clears the highest value.
    EXPECT_EQ(group.progressPercent(), 0u);
    processDeferredDeletes();
    EXPECT_TRUE(owned.isNull());
    EXPECT_EQ(shared->progressPercent(), 90u);
}

TEST(ProgressMonitor, aNamedReplaceDropsTheOldChild)
{
    NamedProgressGroup group(1);
    QPointer<IProgressMonitor> first = new FixedMonitor(1, 100);
    group.addMonitor("b-download", first.data());
    group.addMonitor("a-write", fixed(1, 0));
    EXPECT_EQ(group.progressPercent(), 50u);

    // The same name replaces the entry instead of adding a third one. The reset is needed because
    // the group would otherwise still report 50.
    group.addMonitor("b-download", fixed(3, 0));
    group.resetLastReadValue();
    EXPECT_EQ(group.progressPercent(), 0u);
    const QList<QSharedPointer<IProgressMonitor>> children = group.children();
    ASSERT_EQ(children.size(), 2);
    EXPECT_EQ(children.at(0)->weighting(), 1u); // "a-write" first
    EXPECT_EQ(children.at(1)->weighting(), 3u);
    processDeferredDeletes();
    EXPECT_TRUE(first.isNull());

    // No reset is needed this time because the value rises: (1 × 100 + 3 × 0) / 4 = 25.
    group.addMonitor("a-write", fixed(1, 100));
    EXPECT_EQ(group.progressPercent(), 25u);
}

// The expected values fit 1 - (1 - t)², with t the elapsed share of the 10 seconds: 2500 ms gives
// 43.75, cut to 43, and 5000 ms gives 75. Past the end the curve falls again, so 15000 ms gives 75
// and 25000 ms gives 0. A first read at 16000 ms would give 64, but the 75 read before it is held.
TEST(ProgressMonitor, timedMonitorFollowsItsCurve)
{
    struct Read
    {
        qint64 atMs;
        unsigned int percent;
    };
    const struct
    {
        const char *name;
        QList<Read> reads;
    } cases[] = {
        { "halfway then done", { { 5000, 75 }, { 10000, 100 } } },
        { "first read late", { { 15000, 75 }, { 16000, 75 } } },
        { "start", { { 0, 0 }, { 2500, 43 } } },
        { "long past", { { 25000, 0 }, { 1000000000000LL, 0 } } },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QSharedPointer<ManualClock> clock = QSharedPointer<ManualClock>::create();
        TimedProgressMonitor monitor(10, clock);
        EXPECT_EQ(monitor.weighting(), 500u);
        monitor.Start();
        for (const Read &read : c.reads) {
            // Relies on Start() having started the clock, which sets the moment the offsets count
            // from.
            clock->now = clock->started + read.atMs;
            EXPECT_EQ(monitor.progressPercent(), read.percent) << read.atMs;
        }
    }

    QSharedPointer<ManualClock> clock = QSharedPointer<ManualClock>::create();
    TimedProgressMonitor monitor(10, clock);
    // Reading before Start() is allowed and gives 0.
    EXPECT_EQ(monitor.progressPercent(), 0u);
    monitor.Start();
    clock->now += 15000;
    EXPECT_EQ(monitor.progressPercent(), 75u);
    monitor.ensureComplete();
    EXPECT_EQ(monitor.progressPercent(), 100u);
    // Start() begins afresh.
    monitor.Start();
    EXPECT_EQ(monitor.progressPercent(), 0u);
}

TEST(ProgressMonitor, aZeroSecondTimedMonitorReadsZero)
{
    TestSupport::LogCapture log;
    QSharedPointer<ManualClock> clock = QSharedPointer<ManualClock>::create();
    TimedProgressMonitor monitor(0, clock);
    monitor.Start();
    EXPECT_EQ(monitor.progressPercent(), 0u);
    clock->now += 500;
    EXPECT_EQ(monitor.progressPercent(), 0u);
    // The errors carry the name of IntProgressMonitor's method, so a timed monitor is read through
    // that code with a target of 0.
    EXPECT_EQ(log.linesOf("IntProgressMonitor::currentProgressPercent").size(), 2);
}

TEST(ProgressMonitor, theMonotonicClockRuns)
{
    TimedProgressMonitor monitor(1);
    monitor.Start();
    QElapsedTimer wait;
    wait.start();
    // The bound ends the loop if the clock never moves, so the test then fails instead of hanging.
    while (monitor.progressPercent() == 0 && wait.elapsed() < TestSupport::waitBound())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Reading again cannot give less than the loop saw, since the highest value is held.
    EXPECT_GT(monitor.progressPercent(), 0u);
}

} // namespace
