/*
 * Checks the conversions between numbers and text, mostly through tables whose rows each run as a
 * separate test. One table holds inputs that must convert, another those that must throw
 * std::domain_error. Single tests cover precision, the error message and other integer types.
 */
#include "StringUtils.h"

#include <gtest/gtest.h>

namespace {

struct NumToStrCase {
    unsigned int value;
    int base;
    int width;
    const char *expected;
};

class NumToStr : public testing::TestWithParam<NumToStrCase> {
};

TEST_P(NumToStr, writesTheExpectedText)
{
    const NumToStrCase &c = GetParam();
    EXPECT_EQ(Util::numToStr(c.value, c.base, c.width, -1), c.expected);
}

// The width counts digits without the 0x prefix: 5 at width 8 gives 0x00000005.
INSTANTIATE_TEST_SUITE_P(Table, NumToStr,
    testing::Values(NumToStrCase { 0x1390, 16, 0, "0x1390" }, NumToStrCase { 5, 16, 8, "0x00000005" },
        NumToStrCase { 0xa80000, 16, 8, "0x00a80000" }, NumToStrCase { 0, 16, 0, "0x0" },
        NumToStrCase { 255, 10, 5, "00255" }, NumToStrCase { 8, 8, 0, "10" },
        NumToStrCase { 255, 2, 0, "255" }, NumToStrCase { 0xABC, 16, 0, "0xabc" }));

TEST(NumToStr, precisionOnlyChangesFloatingPoint)
{
    EXPECT_EQ(Util::numToStr(2.5, 10, 0, 3), "2.500");
    EXPECT_EQ(Util::numToStr(7u, 10, 0, 3), "7");
}

struct StrToNumCase {
    const char *text;
    int base;
    unsigned int expected;
};

class StrToNum : public testing::TestWithParam<StrToNumCase> {
};

TEST_P(StrToNum, readsTheLeadingNumber)
{
    const StrToNumCase &c = GetParam();
    EXPECT_EQ(Util::strToNum<unsigned int>(c.text, c.base), c.expected);
}

// Base 0 takes the base from the prefix, so "0x1f" is 31 and "017" is octal 15. Reading stops at
// the first character that doesn't fit: "12 34" gives 12.
INSTANTIATE_TEST_SUITE_P(Table, StrToNum,
    testing::Values(StrToNumCase { "0x00910003", 16, 0x00910003 }, StrToNumCase { "00910003", 16, 0x00910003 },
        StrToNumCase { "0X1F", 16, 0x1f }, StrToNumCase { "  42", 10, 42 }, StrToNumCase { "12 34", 10, 12 },
        StrToNumCase { "1a", 10, 1 }, StrToNumCase { "0x1f", 0, 31 }, StrToNumCase { "017", 0, 15 },
        StrToNumCase { "17", 8, 15 }, StrToNumCase { "4294967295", 10, 4294967295u }));

class StrToNumFailure : public testing::TestWithParam<StrToNumCase> {
};

TEST_P(StrToNumFailure, throwsDomainError)
{
    const StrToNumCase &c = GetParam();
    EXPECT_THROW(Util::strToNum<unsigned int>(c.text, c.base), std::domain_error);
}

// 4294967296 and 0x100000000 are both one above the largest 32-bit value. The expected number is
// not used here.
INSTANTIATE_TEST_SUITE_P(Table, StrToNumFailure,
    testing::Values(StrToNumCase { "", 10, 0 }, StrToNumCase { "zz", 16, 0 },
        StrToNumCase { "4294967296", 10, 0 }, StrToNumCase { "0x100000000", 16, 0 }));

TEST(StrToNum, failureMessageHoldsTheWholeInput)
{
    try {
        Util::strToNum<unsigned int>("zz", 16);
        FAIL() << "no exception";
    } catch (const std::domain_error &e) {
        EXPECT_STREQ(e.what(), "Failed to convert string to number: zz");
    }
}

TEST(StrToNum, otherIntegerTypesKeepTheirRange)
{
    // The text that overflows 32 bits fits here, while 70000 exceeds the 65535 of a 16-bit type.
    EXPECT_EQ(Util::strToNum<unsigned long long>("0x100000000", 16), 0x100000000ull);
    EXPECT_EQ(Util::strToNum<int>("-12", 10), -12);
    EXPECT_THROW(Util::strToNum<unsigned short>("70000", 10), std::domain_error);
}

} // namespace
