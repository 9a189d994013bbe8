/*
 * Pins down version comparison, system information and URL opening by return value and by the
 * exact log lines written. Version comparison runs from a table: each VersionCase feeds one test
 * body, which checks the answer and then the whole logged reasoning. Where a log is checked, a
 * LogCapture is made before the calls whose lines are read back from it.
 */
#include "LogCapture.h"
#include "OpenUrl.h"
#include "SysInfo.h"
#include "VersionChecker.h"

#include <gtest/gtest.h>

using TestSupport::LogCapture;

namespace {

struct VersionCase
{
    const char *current;
    const char *latest;
    bool older;
    QStringList lines; // after the "cur %1 latest %2" line
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// VersionCase; failures then show the two versions.
void PrintTo(const VersionCase &c, std::ostream *os)
{
    *os << '"' << c.current << "\" vs \"" << c.latest << '"';
}

class VersionCheckerIsOlder : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(VersionCheckerIsOlder, comparesPartsAsNumbersAndLogsTheDecision)
{
    const VersionCase &c = GetParam();
    LogCapture log;
    EXPECT_EQ(VersionChecker::isOlder(c.current, c.latest), c.older);

    QStringList expected { QStringLiteral("Information|cur %1 latest %2").arg(c.current, c.latest) };
    for (const QString &line : c.lines)
        expected.append("Information|" + line);
    // The whole list is compared, so a missing, extra or reordered line fails too.
    EXPECT_EQ(log.linesOf("VersionChecker::isOlder"), expected);
}

// The first differing part decides: 1.10 against 1.9 stops at part 1 with 10 < 9, so it is not
// older. Empty or non-numeric parts count as 0, and when the shared parts are equal, extra parts
// in the latest version make the current one older.
INSTANTIATE_TEST_SUITE_P(Table, VersionCheckerIsOlder,
    ::testing::Values(VersionCase { "1.3.250", "1.3.251", true, { "Part 2. Is cur (250) < latest(251)" } },
        VersionCase { "1.3.251", "1.3.251", false, { "The versions are the same" } },
        VersionCase { "1.3.300", "1.3.251", false, { "Part 2. Is cur (300) < latest(251)" } },
        VersionCase { "1.10", "1.9", false, { "Part 1. Is cur (10) < latest(9)" } },
        VersionCase { "1.3", "1.3.0", true, { "End of isUpdateAvailable. Is cur Len 2 < latest len 3" } },
        VersionCase { "1.3.0", "1.3", false, { "End of isUpdateAvailable. Is cur Len 2 < latest len 2" } },
        VersionCase { "", "1.0", true, { "Part 0. Is cur (0) < latest(1)" } },
        VersionCase { "1.0", "", false, { "Part 0. Is cur (1) < latest(0)" } },
        VersionCase { "2.x", "2.1", true, { "Part 1. Is cur (0) < latest(1)" } },
        VersionCase { "1..2", "1.0.3", true, { "Part 2. Is cur (2) < latest(3)" } },
        VersionCase { "V1.0", "v1.0", false, { "End of isUpdateAvailable. Is cur Len 2 < latest len 2" } }));

TEST(SysInfo, namesThisPlatform)
{
    EXPECT_EQ(SysInfo::productType(), "linux");
    EXPECT_EQ(SysInfo::OSVersion(), "LINUX");
}

TEST(SysInfo, onlyNewerIsAboveTheRunningSystem)
{
    LogCapture log;
    EXPECT_FALSE(SysInfo::SystemIsOrNewer("NEWER"));
    EXPECT_TRUE(SysInfo::SystemIsOrNewer("LINUX"));
    // The match is exact: neither an empty requirement nor lower-case newer is refused as NEWER
    // is.
    EXPECT_TRUE(SysInfo::SystemIsOrNewer(""));
    EXPECT_TRUE(SysInfo::SystemIsOrNewer("newer"));
    EXPECT_EQ(log.linesOf("SysInfo::SystemIsOrNewer"),
        QStringList({ "Trace|Running 1, required NEWER", "Trace|Running 1, required LINUX",
            "Trace|Running 1, required ", "Trace|Running 1, required newer" }));
}

TEST(SysInfo, displayNameOnlyForTheExactCode)
{
    EXPECT_EQ(SysInfo::getNameFromOSVersion("NEWER"), "Newer OS");
    EXPECT_EQ(SysInfo::getNameFromOSVersion("newer"), "");
    EXPECT_EQ(SysInfo::getNameFromOSVersion("LINUX"), "");
}

TEST(OpenUrl, refusedUrlReturnsFalseAndIsLoggedOnce)
{
    LogCapture log;
    const QUrl invalid(QStringLiteral("http://[::1"));
    ASSERT_FALSE(invalid.isValid());
    EXPECT_FALSE(OpenUrl::open(invalid));
    const QStringList lines = log.lines();
    // Stops the test on any other count, since lines[0] below needs an element.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(
        lines[0], QStringLiteral("|30|Warning|OpenUrl::Open|Failed to open: %1").arg(invalid.toDisplayString()));
}

} // namespace
