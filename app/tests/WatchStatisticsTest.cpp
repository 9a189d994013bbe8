/*
 * Checks that WatchStatistics adds up amounts per type, makes an entry only on an increment, and
 * drops entries and sums on reset. The second test fixes the enum's numbers, and the loop in the
 * first relies on them running from 0 to 5 without a gap.
 */
#include "WatchStatistics.h"

#include <gtest/gtest.h>

TEST(WatchStatistics, countsAddUpPerTypeAndOnlyIncrementsMakeEntries)
{
    WatchStatistics statistics;
    EXPECT_EQ(statistics.get(WatchStatistics::StepsUploaded), 0);
    EXPECT_TRUE(statistics.counts().isEmpty());

    // An amount of 0 still makes an entry, so the keys tell a type counted as 0 from one not
    // counted.
    statistics.increment(WatchStatistics::StepsUploaded, 0);
    EXPECT_EQ(statistics.get(WatchStatistics::StepsUploaded), 0);
    EXPECT_EQ(statistics.counts().keys(), QList<WatchStatistics::Type>({ WatchStatistics::StepsUploaded }));

    // Two visits of the workout upload: 3, then 2 files.
    statistics.increment(WatchStatistics::WorkoutsUploaded, 3);
    statistics.increment(WatchStatistics::WorkoutsFailed, 1);
    statistics.increment(WatchStatistics::WorkoutsUploaded, 2);
    statistics.increment(WatchStatistics::WorkoutsFailed, 0);
    EXPECT_EQ(statistics.get(WatchStatistics::WorkoutsUploaded), 5);
    EXPECT_EQ(statistics.get(WatchStatistics::WorkoutsFailed), 1);
    // Reading an untouched type gives 0 and must not add a fourth entry.
    EXPECT_EQ(statistics.get(WatchStatistics::RequestedFailed), 0);
    EXPECT_EQ(statistics.counts().size(), 3);

    statistics.reset();
    for (int type = WatchStatistics::StepsUploaded; type <= WatchStatistics::RequestedFailed; ++type)
        EXPECT_EQ(statistics.get(WatchStatistics::Type(type)), 0) << type;
    EXPECT_TRUE(statistics.counts().isEmpty());
}

TEST(WatchStatistics, typeValuesAreThoseTheUploadStatesUse)
{
    EXPECT_EQ(WatchStatistics::StepsUploaded, 0);
    EXPECT_EQ(WatchStatistics::StepsFailed, 1);
    EXPECT_EQ(WatchStatistics::WorkoutsUploaded, 2);
    EXPECT_EQ(WatchStatistics::WorkoutsFailed, 3);
    EXPECT_EQ(WatchStatistics::RequestedUploaded, 4);
    EXPECT_EQ(WatchStatistics::RequestedFailed, 5);
}
