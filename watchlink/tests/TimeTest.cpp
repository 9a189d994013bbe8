#include "Time.h"

#include "ScopedTimeZone.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using ScopedZone = TestSupport::ScopedTimeZone;

TEST(Time, addMSecsCarriesUpwardsOnly)
{
    Util::Time up(10, 900);
    up.addMSecs(250);
    EXPECT_EQ(up.getSecs(), 11);
    EXPECT_EQ(up.getMSecs(), 150);

    Util::Time down(10, 900);
    down.addMSecs(-2000);
    EXPECT_EQ(down.getSecs(), 10);
    EXPECT_EQ(down.getMSecs(), -1100);
}

TEST(Time, addSecsMovesSecondsOnly)
{
    Util::Time t(10, 900);
    t.addSecs(-11);
    EXPECT_EQ(t.getSecs(), -1);
    EXPECT_EQ(t.getMSecs(), 900);
}

TEST(Time, isoTextWithAndWithoutMilliseconds)
{
    EXPECT_EQ(Util::Time(0, 5).toISO8601(true), "1970-01-01T00:00:00.005Z");
    EXPECT_EQ(Util::Time(0, 5).toISO8601(false), "1970-01-01T00:00:00Z");
    EXPECT_EQ(Util::Time(0, 250).toISO8601(true), "1970-01-01T00:00:00.250Z");
    EXPECT_EQ(Util::Time(0, 1234).toISO8601(true), "1970-01-01T00:00:00.1234Z");
    EXPECT_EQ(Util::Time(1700000000, 0).toISO8601(false), "2023-11-14T22:13:20Z");
}

TEST(Time, formatTooLongForTheBufferIsEmpty)
{
    EXPECT_EQ(Util::Time(0, 0).toFormat(std::string(499, 'x')), std::string(499, 'x'));
    EXPECT_EQ(Util::Time(0, 0).toFormat(std::string(500, 'x')), "");
    EXPECT_EQ(Util::Time::utcToLocalFormat(0, std::string(500, 'x')), "");
}

TEST(Time, testClockFreezesNow)
{
    Util::Time::setTestTimeNow(Util::Time(1000, 250));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Util::Time::now().getSecs(), 1000);
        EXPECT_EQ(Util::Time::now().getMSecs(), 250);
    }
    Util::Time::clearTestTime();
    const long before = static_cast<long>(std::time(nullptr));
    const Util::Time now = Util::Time::now();
    EXPECT_GE(now.getSecs(), before);
    EXPECT_LE(now.getSecs(), before + 5);
    EXPECT_EQ(now.getMSecs(), 0);
}

TEST(Time, offsetToUtcTwoHoursEast)
{
    ScopedZone zone("<+02>-2");
    EXPECT_EQ(Util::Time::offsetToUTC(), -7200);
    Util::Time::setTestTimeNow(Util::Time(5000, 300));
    EXPECT_EQ(Util::Time::localNow().getSecs(), 5000 + 7200);
    EXPECT_EQ(Util::Time::localNow().getMSecs(), 0);
    Util::Time::clearTestTime();
}

TEST(Time, offsetToUtcFiveHoursWestIgnoresSummerTime)
{
    ScopedZone zone("EST5EDT");
    EXPECT_EQ(Util::Time::offsetToUTC(), 18000);
}

TEST(Time, localAndUtcFormatAgreeInUtc)
{
    ScopedZone zone("UTC");
    const std::string format = "%Y-%m-%d %H:%M:%S";
    EXPECT_EQ(Util::Time(1700000000, 0).toFormat(format), Util::Time::utcToLocalFormat(1700000000, format));
}

} // namespace
