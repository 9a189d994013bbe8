/*
 * Checks that an offset in seconds gives a zone id with the expected standard offset. Most cases
 * read the id back through ICU instead of comparing spellings, so they hold whichever zone of that
 * offset is picked.
 */
#include "TimeZones.h"

#include <gtest/gtest.h>
#include <memory>
#include <unicode/strenum.h>
#include <unicode/timezone.h>

namespace {

int rawOffsetSeconds(const std::string &id)
{
    // ICU answers an unknown id with a zone of offset 0, not null. The raw offset is in
    // milliseconds and leaves out daylight saving.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id)));
    return zone->getRawOffset() / 1000;
}

TEST(TimeZones, oneHourPrefersAnEtcZone)
{
    const std::string name = TimeZones::getTimeZoneName(3600);
    EXPECT_EQ(name.rfind("Etc/", 0), 0u) << name;
    EXPECT_EQ(rawOffsetSeconds(name), 3600);
}

struct OffsetCase
{
    int offset;
    int expectedRawOffset;
};

class TimeZonesRounding : public ::testing::TestWithParam<OffsetCase>
{
};

TEST_P(TimeZonesRounding, findsAZoneOfTheRoundedOffset)
{
    const std::string name = TimeZones::getTimeZoneName(GetParam().offset);
    // An empty id would read back as offset 0 and so pass the cases that expect 0.
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(rawOffsetSeconds(name), GetParam().expectedRawOffset) << name;
}

INSTANTIATE_TEST_SUITE_P(Offsets, TimeZonesRounding,
    ::testing::Values(OffsetCase { 19800, 19800 }, OffsetCase { 19790, 19800 }, OffsetCase { -1, 0 },
        OffsetCase { 1, 0 }, OffsetCase { 29, 0 },
        // No zone sits at -1 min or +37 min: the coarser steps find one.
        OffsetCase { -30, 0 }, OffsetCase { 2220, 3600 }));

TEST(TimeZones, halfHourZoneWithoutEtcTakesTheFirstRegionZone)
{
    // No "Etc/" zone has +5:30; the first zone of the listed regions wins.
    const std::string name = TimeZones::getTimeZoneName(19800);
    EXPECT_EQ(name.rfind("Asia/", 0), 0u) << name;
}

TEST(TimeZones, impossibleOffsetGivesEmptyText)
{
    // 30 hours is 108000 s, further than the offset of any zone.
    EXPECT_EQ(TimeZones::getTimeZoneName(30 * 3600), "");
    EXPECT_EQ(TimeZones::getTimeZoneName(-30 * 3600), "");
}

} // namespace
