/*
 * Pins down how a watch file id becomes a priority and a file kind. A table drives the priority
 * lookup by text, and single cases drive the lookup by number. Because the lookup tables fill up
 * during a process, the race between first calls runs in a child process of its own. The remaining
 * tests separate predicates that look at the start of an id from those that compare the whole
 * text, then cover the fixed tunnel names and the check of an id's hex form.
 */
#include "FitnessFileInfo.h"
#include "TestWait.h"

#include <QThread>
#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

struct PriorityCase {
    const char *fileId;
    int priority;
};

// googletest finds this by argument type when it prints a parameter; the quotes keep the empty id
// visible.
void PrintTo(const PriorityCase &c, std::ostream *os) { *os << '"' << c.fileId << '"'; }

class FilePriority : public testing::TestWithParam<PriorityCase> {
};

TEST_P(FilePriority, followsTheCatalogue)
{
    // The std::string picks the text overload; the numeric one is tested further down.
    EXPECT_EQ(FitnessFileInfo::GetPriority(std::string(GetParam().fileId)), GetParam().priority);
}

// Ids that share their upper half can still differ: 0x00f20000 gives 1000, 0x00f20001 gives 8020
// and 0x00f21111 gives 2000. The text is read leniently, so a missing "0x" or a trailing ".bak"
// still yields 4100 for 910003. The value 10000000 is also the answer for text that is empty or
// not hex, and for 0x100000000, which no longer fits in 32 bits.
INSTANTIATE_TEST_SUITE_P(Table, FilePriority,
    testing::Values(PriorityCase { "0x00910003", 4100 }, PriorityCase { "0x00b10000", 4101 },
        PriorityCase { "0x00b00005", 2020 }, PriorityCase { "0x00b00007", 2010 },
        PriorityCase { "0x00f20000", 1000 }, PriorityCase { "0x00f20001", 8020 },
        PriorityCase { "0x00a60001", 10000000 }, PriorityCase { "0x00a30000", 7000 },
        PriorityCase { "0x00a10000", 7010 }, PriorityCase { "0x00a10001", 7000 },
        PriorityCase { "0x00800000", 10000000 }, PriorityCase { "0x00810000", 9110 },
        PriorityCase { "0x000000f0", 10000000 }, PriorityCase { "0x00f00000", 9998 },
        PriorityCase { "0x00f00001", 7050 }, PriorityCase { "0x00f10000", 10000000 },
        PriorityCase { "0x00820000", 8020 }, PriorityCase { "0x00850001", 9999 },
        PriorityCase { "0x00010100", 2100 }, PriorityCase { "0x00020005", 1100 },
        PriorityCase { "0x00f21111", 2000 }, PriorityCase { "0x00910003.bak", 4100 },
        PriorityCase { "00910003", 4100 }, PriorityCase { "91", 10000000 }, PriorityCase { "", 10000000 },
        PriorityCase { "zz", 10000000 }, PriorityCase { "0x100000000", 10000000 }));

TEST(FilePriority, exactIdWinsOverItsType)
{
    EXPECT_EQ(FitnessFileInfo::GetPriority(0x00b00005u), 2020);
    // 0x00b00006 has no priority of its own here and gets 2010, while its neighbour 0x00b00005
    // keeps 2020.
    EXPECT_EQ(FitnessFileInfo::GetPriority(0x00b00006u), 2010);
}

// Returns true if eight threads, released together, each get the expected three priorities. A
// thread that outlasts the wait bound counts as a failure.
bool concurrentLookupsAgree()
{
    constexpr int threadCount = 8;
    std::atomic<bool> go { false };
    // Sized before the threads start, so it never reallocates under them. Each thread writes its
    // own three slots: thread 7 fills 21 to 23 of 24.
    std::vector<int> results(threadCount * 3);
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < threadCount; ++t) {
        // The index is captured by value because the loop changes it while threads run; the rest
        // is shared by reference.
        threads.emplace_back(QThread::create([&, t] {
            // Holding the threads here until they have all been started makes their first lookups
            // overlap.
            while (!go.load())
                QThread::yieldCurrentThread();
            results[t * 3] = FitnessFileInfo::GetPriority(0x00a30000u);
            results[t * 3 + 1] = FitnessFileInfo::GetPriority(0x00b00005u);
            results[t * 3 + 2] = FitnessFileInfo::GetPriority(0x00f20001u);
        }));
        threads.back()->start();
    }
    go = true;
    bool finished = true;
    // The wait stands before the &&, so the remaining threads are still waited for after one has
    // timed out.
    for (auto &thread : threads)
        finished = thread->wait(TestSupport::waitBound()) && finished;
    if (!finished)
        return false;
    for (int t = 0; t < threadCount; ++t) {
        if (results[t * 3] != 7000 || results[t * 3 + 1] != 2020 || results[t * 3 + 2] != 8020)
            return false;
    }
    return true;
}

TEST(FilePriority, concurrentFirstCallsAgree)
{
    // The "threadsafe" style re-runs the test binary, so the tables start empty there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child reports its result through the exit code, and _Exit ends it without running static
    // destructors.
    EXPECT_EXIT(std::_Exit(concurrentLookupsAgree() ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(FileCatalogue, prefixPredicatesIgnoreLength)
{
    // The retry file's name has to count as a workout too.
    EXPECT_TRUE(FitnessFileInfo::isWorkoutFile(FitnessFileInfo::getMakeMKBinRetryName()));
    EXPECT_TRUE(FitnessFileInfo::isWorkoutFile("0x00910"));
    // One digit away from the workout prefix; 0x0092 belongs to the heart rate logs below.
    EXPECT_FALSE(FitnessFileInfo::isWorkoutFile("0x0092"));
    EXPECT_TRUE(FitnessFileInfo::isStepFile("0x00b10001"));
    EXPECT_TRUE(FitnessFileInfo::isHeartRateLog("0x00920003"));
    EXPECT_TRUE(FitnessFileInfo::isWatchLog("0x00ab0000"));
    EXPECT_TRUE(FitnessFileInfo::isPaceling("0x00710001"));
    EXPECT_TRUE(FitnessFileInfo::isLifeQ(QStringLiteral("0x00a60002")));
}

TEST(FileCatalogue, comparisonsAreCaseSensitive)
{
    EXPECT_TRUE(FitnessFileInfo::isOHRCSV("0x00a80000"));
    EXPECT_FALSE(FitnessFileInfo::isOHRCSV("0x00A80000"));
    // Unlike the priority lookup, which accepts "00910003", the predicates compare text and need
    // the "0x".
    EXPECT_FALSE(FitnessFileInfo::isOHRCSV("00a80000"));
    EXPECT_FALSE(FitnessFileInfo::isBadActivity("0x00FFFFFF"));
    EXPECT_FALSE(FitnessFileInfo::isWatchLog("0x00AB0000"));
    EXPECT_FALSE(FitnessFileInfo::isWorkoutFile("0X00910003"));
}

TEST(FileCatalogue, exactPredicatesNeedTheWholeText)
{
    EXPECT_TRUE(FitnessFileInfo::isCrashLog("0x00013000"));
    // The crash log id plus one more digit, which a prefix test would wrongly accept.
    EXPECT_FALSE(FitnessFileInfo::isCrashLog("0x000130001"));
    EXPECT_TRUE(FitnessFileInfo::isExtraWatchLog("0x00c10008"));
    EXPECT_TRUE(FitnessFileInfo::isWatchLogConfig("0x00a40001"));
    EXPECT_TRUE(FitnessFileInfo::isSoftwareInfo("0x00020001"));
    EXPECT_TRUE(FitnessFileInfo::isTreadmillCalibration("0x00010099"));
    EXPECT_FALSE(FitnessFileInfo::isTreadmillCalibration("0x0001009"));
}

TEST(FileCatalogue, lifeQByNumberTestsTheType)
{
    // Same upper half as the text id 0x00a60002 above, with a different lower half.
    EXPECT_TRUE(FitnessFileInfo::isLifeQ(0x00a60005u));
    EXPECT_FALSE(FitnessFileInfo::isLifeQ(0x00a50005u));
}

TEST(FileCatalogue, tunnelFilesDiffer)
{
    EXPECT_EQ(FitnessFileInfo::getRestRequestName(), "0x00890000");
    EXPECT_EQ(FitnessFileInfo::getRestResponseName(), "0x00890001");
    // This is also the id that has its own priority, 2020, in the table.
    EXPECT_EQ(FitnessFileInfo::getGolfPayloadName(), "0x00b00005");
}

// The stored-upload names take one to eight digits after a lower-case "0x"; the golf payloads
// exactly eight, after "0x" in either case.
TEST(FitnessFileInfo, hexFileIdTakesTheWidthAndPrefixItIsGiven)
{
    const struct {
        const char *text;
        bool oneToEight;
        bool eightAnyPrefix;
    } cases[] = {
        { "0x00910003", true, true },
        { "0x00B0aBcD", true, true },
        { "0X00910003", false, true },
        { "0x1", true, false },
        { "0x", false, false },
        { "0x123456789", false, false },
        { "00910003", false, false },
        { "0x0091zz03", false, false },
        { "0x0091/../", false, false },
        { "0x\u0660\u0661\u0662\u0663\u0664\u0665\u0666\u0667", false, false },
        { "", false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(FitnessFileInfo::isHexFileId(text, 1, 8), c.oneToEight);
        // The case option concerns the prefix alone: "0x00B0aBcD" passes under both rules, so
        // digits may be of either case.
        EXPECT_EQ(FitnessFileInfo::isHexFileId(text, 8, 8, Qt::CaseInsensitive), c.eightAnyPrefix);
    }
}

} // namespace
