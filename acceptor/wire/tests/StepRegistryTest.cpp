/*
 * Checks how steps are registered, found by text and given their arguments. The macros fill the
 * global registry before main() runs, so the first test only looks up what is already there. The
 * search test builds its own registry, where ids count from 1 whatever the macros added. The
 * conversion tests need no registry: they read typed values straight from a list of texts.
 */
#include "StepRegistry.h"

#include <gtest/gtest.h>

using namespace StepWire;

namespace {

int gBeforeAllRuns = 0;

// Must stay directly above WIRE_STEP: the + 1 stands for the macro's line, which the registry
// reports as the step's source.
constexpr int kStepLine = __LINE__ + 1;
WIRE_STEP("^a step registered by the macro '([^']*)'")
{
    (void)args;
}

WIRE_BEFORE_ALL()
{
    ++gBeforeAllRuns;
}

} // namespace

TEST(StepRegistry, macroRegistersWithFileAndLine)
{
    const auto matches = StepRegistry::global().match("a step registered by the macro 'x'");
    // Exactly one match is expected, so no other globally registered pattern may fit this text.
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].step->source, "StepRegistryTest.cpp:" + std::to_string(kStepLine));
    EXPECT_EQ(matches[0].step->pattern, "^a step registered by the macro '([^']*)'");
    StepRegistry::global().runBeforeAll();
    EXPECT_EQ(gBeforeAllRuns, 1);
}

TEST(StepRegistry, searchesInRegistrationOrderWithPositionsInCharacters)
{
    StepRegistry registry;
    registry.addStep("^watch '([^']*)' reaches '([^']*)'", "A.cpp:1", {});
    registry.addStep("reaches '([^']*)'", "A.cpp:2", {});
    registry.addStep("^reaches", "A.cpp:3", {});

    // The second pattern has no ^ and matches in the middle of the text; the third is anchored and
    // finds "watch" at the start, so it is left out.
    const auto matches = registry.match("watch 'Zoë 東' reaches 'ÉTAT'");
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].step->id, "1");
    ASSERT_EQ(matches[0].arguments.size(), 2u);
    EXPECT_EQ(matches[0].arguments[0].value, "Zoë 東");
    EXPECT_EQ(matches[0].arguments[0].position, 7);
    EXPECT_EQ(matches[0].arguments[1].value, "ÉTAT");
    // Counted in characters: 7 for "watch '", 5 for the first value and 11 for "' reaches '" make
    // 23. In UTF-8 bytes it would be 26, as the first value takes 8.
    EXPECT_EQ(matches[0].arguments[1].position, 23);
    EXPECT_EQ(matches[1].step->id, "2");
    EXPECT_EQ(matches[1].arguments[0].position, 23);

    EXPECT_TRUE(registry.match("no such text").empty());
    // Ids are texts given in registration order, and an unknown one yields null.
    EXPECT_EQ(registry.find("3")->source, "A.cpp:3");
    EXPECT_EQ(registry.find("4"), nullptr);
}

struct ConversionCase
{
    std::vector<std::string> values;
    std::size_t index;
    const char *error; // null: converts
};

// Adds nothing to the fixture; it exists to carry the parameter.
class StepArgumentConversion : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(StepArgumentConversion, numberReadsOrFailsWithCucumbersText)
{
    const ConversionCase &c = GetParam();
    const StepArguments args(c.values);
    if (!c.error) {
        EXPECT_EQ(args.get<int>(c.index), std::stoi(c.values[c.index]));
        return;
    }
    try {
        args.get<int>(c.index);
        FAIL() << "no error";
    } catch (const ArgumentError &e) {
        // The message is compared whole, as it goes out in the reply to a failing step.
        EXPECT_STREQ(e.what(), c.error);
    }
}

// An empty or non-numeric text is present but unreadable, while an index equal to the number of
// values is missing, so the two faults give different messages.
INSTANTIATE_TEST_SUITE_P(Cases, StepArgumentConversion,
                         testing::Values(ConversionCase{{"12"}, 0, nullptr},
                                         ConversionCase{{"a", "0"}, 1, nullptr},
                                         ConversionCase{{""}, 0, "Cannot convert parameter"},
                                         ConversionCase{{"seconds"}, 0, "Cannot convert parameter"},
                                         ConversionCase{{"1"}, 1, "Parameter not found"},
                                         ConversionCase{{}, 0, "Parameter not found"}));

TEST(StepArguments, textTakesTheWholeGroupEvenEmpty)
{
    const StepArguments args({"two words", ""});
    EXPECT_EQ(args.get<std::string>(0), "two words");
    // An empty text is a valid string argument, though the same value fails as an int.
    EXPECT_EQ(args.get<std::string>(1), "");
}
