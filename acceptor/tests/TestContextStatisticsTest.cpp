/*
 * Checks which upload counter TestContext::getUploadStat reads for a given type and outcome, with
 * a real WatchHandler behind the context. The fixture builds the handler, hands it out through the
 * lookup, starts the record and then gives the four counters distinct values, so a wrong counter
 * shows in the number read. The tests then read through the context, once with the handler alive
 * and once after its release.
 */
#include "TestContext.h"

#include "WatchHandlerTest.h"
#include "WatchStatistics.h"

#include <gtest/gtest.h>

// The upload counters of a real watch handler as the steps read them.
namespace {

class TestContextOnAWatchHandler : public WatchHandlerTest
{
protected:
    TestContextOnAWatchHandler()
    {
        shared.reset(new WatchHandler(watchData, session, store, queuedUploader, retryUploader, manualRetryUploader,
                                      updateManager, ScriptedStateFactory()));
        // The lookup reads `shared` at the time of the call, so once that is reset it answers null
        // for kMuid too. The second lookup stays empty because no test here asks for a window.
        context.setLookups({[this](const QString &id) {
                                return id == QLatin1String(kMuid) ? shared.staticCast<IDeviceHandler>() : nullptr;
                            },
                            {}});
        context.startRecordWatch(QString::fromLatin1(kMuid));
        // Distinct counts, so that each reading names its counter.
        const QSharedPointer<WatchStatistics> statistics = shared->getWatchStatistics().toStrongRef();
        statistics->increment(WatchStatistics::StepsUploaded, 1);
        statistics->increment(WatchStatistics::StepsFailed, 2);
        statistics->increment(WatchStatistics::WorkoutsUploaded, 3);
        statistics->increment(WatchStatistics::WorkoutsFailed, 4);
    }
    ~TestContextOnAWatchHandler() override
    {
        // Events still posted after the release are delivered while the base fixture's members,
        // which the handler was built from, exist.
        shared.reset();
        TestSupport::deliverPostedEvents();
    }

    QSharedPointer<WatchHandler> shared;
    TestContext context;
};

struct StatCase
{
    const char *type;
    bool successful;
    int expected;
};

// Only "Step" itself reads the step counters; any other type, "step" included, the workouts'.
TEST_F(TestContextOnAWatchHandler, theTypeStepReadsTheStepCountersAndAnyOtherTheWorkoutCounters)
{
    // For example {"step", false} gives 4, the failed workouts, and not 2.
    const StatCase cases[] = {
        {"Step", true, 1},    {"Step", false, 2},    {"Workout", true, 3}, {"Workout", false, 4},
        {"step", true, 3},    {"step", false, 4},    {"STEP", true, 3},    {"", false, 4},
    };
    for (const StatCase &c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.successful ? " uploaded" : " failed"));
        EXPECT_EQ(context.getUploadStat(QString::fromLatin1(kMuid), QString::fromLatin1(c.type), c.successful), c.expected);
    }
    EXPECT_EQ(context.getUploadStat(QStringLiteral("SYSTEST-2"), QStringLiteral("Step"), true), -1);
}

TEST_F(TestContextOnAWatchHandler, aHandlerGoneAnswersMinusOne)
{
    const QWeakPointer<WatchHandler> weak = shared;
    shared.reset();
    TestSupport::deliverPostedEvents();
    // Proves that the record holds no strong reference; otherwise the reading below would come
    // from a living handler.
    ASSERT_TRUE(weak.isNull());
    EXPECT_EQ(context.getUploadStat(QString::fromLatin1(kMuid), QStringLiteral("Workout"), true), -1);
}

} // namespace
