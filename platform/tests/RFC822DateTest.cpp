#include "RFC822Date.h"

#include <gtest/gtest.h>

namespace {

struct DateCase
{
    const char *text;
    long seconds;
};

class RFC822DateParse : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(RFC822DateParse, givesSecondsSinceEpochOrZero)
{
    EXPECT_EQ(RFC822Date::parse(GetParam().text), GetParam().seconds) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(HeaderTexts, RFC822DateParse,
    ::testing::Values(
        // The HTTP date as servers send it in "Date" and "Retry-After".
        DateCase { "Sun, 06 Nov 1994 08:49:37 GMT", 784111777 },
        DateCase { "Sun, 6 Nov 1994 08:49:37 +0100", 784108177 },
        DateCase { "Sunday, 06-Nov-94 08:49:37 GMT", 784111777 },
        DateCase { "Sun Nov  6 08:49:37 1994", 784111777 },
        // The locale's own pattern still parses.
        DateCase { "Sun, 06/11/1994, 8:49:37 am +0000", 784111777 }, DateCase { "not a date", 0 },
        DateCase { "Sun, 06 Nov 1994", 0 }, DateCase { "", 0 },
        // Plain seconds, as a "Retry-After" may hold them, are no date.
        DateCase { "120", 0 }));

TEST(RFC822Date, nullTextGivesZero)
{
    EXPECT_EQ(RFC822Date::parse(nullptr), 0);
}

TEST(RFC822Date, givesWholeSecondsOnBothSidesOfTheEpoch)
{
    EXPECT_EQ(RFC822Date::parse("Thu, 01 Jan 1970 00:00:59 GMT"), 59);
    EXPECT_EQ(RFC822Date::parse("Wed, 31 Dec 1969 23:59:59 GMT"), -1);
}

} // namespace
