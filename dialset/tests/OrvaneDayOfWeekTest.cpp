/*
 * Checks that a day of the week survives the trip to its lower-case text and back, that parsing
 * ignores case, and that text or numbers naming no day fall back to Sunday.
 */
#include "OrvaneDayOfWeek.h"

#include <gtest/gtest.h>

TEST(OrvaneDayOfWeek, sevenDaysRoundTripThroughTheirTexts)
{
    const char *const names[] = { "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday" };
    for (int i = 0; i < 7; ++i) {
        // Relies on the enum running without gaps from SUNDAY in the order of the names, so i = 3
        // has to give "wednesday".
        const OrvaneDayOfWeek day(static_cast<OrvaneDayOfWeek::Day>(OrvaneDayOfWeek::SUNDAY + i));
        EXPECT_EQ(day.ToString(), QLatin1String(names[i]));
        bool ok = false;
        const OrvaneDayOfWeek back = OrvaneDayOfWeek::FromString(day.ToString(), &ok);
        EXPECT_TRUE(ok) << names[i];
        EXPECT_EQ(back, day) << names[i];
        EXPECT_EQ(back.getDay(), OrvaneDayOfWeek::SUNDAY + i);
    }
}

TEST(OrvaneDayOfWeek, textsAreTakenInAnyCase)
{
    bool ok = false;
    EXPECT_EQ(OrvaneDayOfWeek::FromString("MONDAY", &ok).getDay(), OrvaneDayOfWeek::MONDAY);
    EXPECT_TRUE(ok);
    EXPECT_EQ(OrvaneDayOfWeek::FromString("SaTuRdAy", nullptr).getDay(), OrvaneDayOfWeek::SATURDAY);
}

TEST(OrvaneDayOfWeek, unknownTextGivesSundayAndAFalseFlag)
{
    // The short form and the leading space show that neither prefixes nor untrimmed text match.
    // The flag starts true, so a call that left it untouched would fail.
    for (const char *text : { "", "mon", " monday", "sonntag", "7" }) {
        bool ok = true;
        EXPECT_EQ(OrvaneDayOfWeek::FromString(text, &ok), OrvaneDayOfWeek::Sunday()) << text;
        EXPECT_FALSE(ok) << text;
    }
    EXPECT_EQ(OrvaneDayOfWeek::FromString("nope", nullptr), OrvaneDayOfWeek::Sunday());
}

TEST(OrvaneDayOfWeek, defaultAndOutOfRangeDaysAreSunday)
{
    EXPECT_EQ(OrvaneDayOfWeek().ToString(), "sunday");
    EXPECT_EQ(OrvaneDayOfWeek::Sunday().getDay(), OrvaneDayOfWeek::SUNDAY);
    EXPECT_EQ(OrvaneDayOfWeek(static_cast<OrvaneDayOfWeek::Day>(9)).ToString(), "sunday");
}
