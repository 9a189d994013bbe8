/*
 * Checks tokenizeStr against a table of texts and delimiters, comparing both the returned count
 * and the filled vector.
 */
#include "StringTokens.h"

#include <gtest/gtest.h>

namespace {

struct TokenCase
{
    std::string text;
    std::string delimiters;
    std::vector<std::string> tokens;
};

class TokenizeStr : public ::testing::TestWithParam<TokenCase>
{
};

TEST_P(TokenizeStr, givesTheRunsBetweenDelimiters)
{
    // The old entry shows that the call replaces the contents instead of appending.
    std::vector<std::string> tokens { "stale" };
    EXPECT_EQ(
        Util::tokenizeStr(tokens, GetParam().text, GetParam().delimiters), int(GetParam().tokens.size()));
    EXPECT_EQ(tokens, GetParam().tokens);
}

// Repeated and outer delimiters give no empty tokens: "a//b/" yields a and b.
INSTANTIATE_TEST_SUITE_P(Texts, TokenizeStr,
    ::testing::Values(TokenCase { "a//b/", "/", { "a", "b" } }, TokenCase { "", "/", {} },
        TokenCase { "///", "/", {} }, TokenCase { ":0003:1390::7474:", ":", { "0003", "1390", "7474" } },
        TokenCase { "a-b c", "- ", { "a", "b", "c" } }, TokenCase { "abc", "/", { "abc" } }));

} // namespace
