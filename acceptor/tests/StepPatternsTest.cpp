/*
 * Checks the whole step registry against a table of texts: each text must match exactly one step,
 * the one at the same place in the registry, with the expected arguments at the expected
 * positions. The table therefore follows the registration order, and a new step needs its own row
 * and a new count. Two further tests cover where in a text a pattern may begin and what an empty
 * number group leads to; only the latter calls a step's body.
 */
#include "StepRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using StepWire::StepRegistry;

namespace {

struct Arg
{
    std::string value;
    // Counted from 0 in characters, not in UTF-8 bytes. In "playlist 'Läufe 東' is 'OnWatch'" the
    // name starts at 10 and the state at 23; ä and 東 take three bytes more than their two
    // characters, so a byte count would give 26 for the state.
    int position;
};

struct PatternCase
{
    const char *text;
    const char *file;
    std::vector<Arg> args;
};

// One row per step, in the order the two files register them.
const std::vector<PatternCase> kSteps = {
    {"I am using KivaloConnect", "StartupSteps.cpp", {}},
    {"First time using KivaloConnect", "StartupSteps.cpp", {}},
    {"KivaloConnect is compatible", "StartupSteps.cpp", {}},
    {"connect watch 'SYSTEST0001'", "StartupSteps.cpp", {{"SYSTEST0001", 15}}},
    {"when the watch reboots", "StartupSteps.cpp", {}},
    {"disconnect watch 'SYSTEST0001'", "StartupSteps.cpp", {{"SYSTEST0001", 18}}},
    {"watch 'SYSTEST0001' reaches state 'CONNECTED' within 30 seconds", "StartupSteps.cpp",
     {{"SYSTEST0001", 7}, {"CONNECTED", 35}, {"30", 53}}},
    {"watch 'SYSTEST0001' does not reach state 'FACTORY_RESET' within 2 seconds", "StartupSteps.cpp",
     {{"SYSTEST0001", 7}, {"FACTORY_RESET", 42}, {"2", 64}}},
    {"the window for watch 'SYSTEST0001' appears within 10 seconds", "StartupSteps.cpp", {{"SYSTEST0001", 22}, {"10", 50}}},
    {"application window disappears within 5 seconds", "StartupSteps.cpp", {{"5", 37}}},
    {"application window does not appear within 3 seconds", "StartupSteps.cpp", {{"3", 42}}},
    {"the application runs for 250 milliseconds", "StartupSteps.cpp", {{"250", 25}}},
    {"application window reaches state 'CHECK_LEGAL' within 20 seconds", "StartupSteps.cpp", {{"CHECK_LEGAL", 34}, {"20", 54}}},
    {"application window appears within 10 seconds", "StartupSteps.cpp", {{"10", 34}}},
    {"the application window is compatible", "StartupSteps.cpp", {}},
    {"click the item 'musicButton' for watch 'SYSTEST0001'", "StartupSteps.cpp", {{"musicButton", 16}, {"SYSTEST0001", 40}}},
    {"a web page is opened", "StartupSteps.cpp", {}},
    {"I register the watch 'SYSTEST0001' to user 'zoë@example.com' with password 'pässwörd'", "StartupSteps.cpp",
     {{"SYSTEST0001", 22}, {"zoë@example.com", 44}, {"pässwörd", 76}}},
    {"the watch 'SYSTEST0001' has failed to upload 2 Step file", "StartupSteps.cpp",
     {{"SYSTEST0001", 11}, {"failed to upload", 28}, {"2", 45}, {"Step", 47}, {"file", 52}}},
    {"the watch 'SYSTEST0001' has error 'E_NETWORK_ERROR' within 9 seconds", "StartupSteps.cpp",
     {{"SYSTEST0001", 11}, {"E_NETWORK_ERROR", 35}, {"9", 59}}},
    {"click on the Music button", "MusicSteps.cpp", {}},
    {"there are at least 0 playlists shown", "MusicSteps.cpp", {{"0", 19}}},
    {"playlist 'Läufe 東' is 'OnWatch'", "MusicSteps.cpp", {{"Läufe 東", 10}, {"OnWatch", 23}}},
    {"I click on playlist 'Läufe 東'", "MusicSteps.cpp", {{"Läufe 東", 21}}},
    {"playlist 'Läufe 東' reaches 'OnWatch' in 30 seconds", "MusicSteps.cpp", {{"Läufe 東", 10}, {"OnWatch", 28}, {"30", 40}}},
    {"the watch playlists match the watch", "MusicSteps.cpp", {}},
    {"set the computer playlist folder to 'Music'", "MusicSteps.cpp", {{"Music", 37}}},
    {"I scan for playlists", "MusicSteps.cpp", {}},
};

TEST(StepPatterns, everyStepMatchesItsOwnTextWithArgumentsAndCharacterPositions)
{
    const std::vector<StepWire::Step> &steps = StepRegistry::global().steps();
    // Both counts end the test when they are off, because the loop uses one row number for the
    // table and the registry and could otherwise read past the end.
    ASSERT_EQ(steps.size(), 28u);
    ASSERT_EQ(kSteps.size(), 28u);
    for (std::size_t row = 0; row < kSteps.size(); ++row) {
        const PatternCase &c = kSteps[row];
        SCOPED_TRACE(c.text);
        const auto matches = StepRegistry::global().match(c.text);
        ASSERT_EQ(matches.size(), 1u);
        // Compared by address: the match must point at the registry's own entry for this row, so a
        // text caught by another step fails here.
        EXPECT_EQ(matches[0].step, &steps[row]);
        const std::string file = c.file;
        EXPECT_EQ(matches[0].step->source.rfind(file + ":", 0), 0u) << matches[0].step->source;
        ASSERT_EQ(matches[0].arguments.size(), c.args.size());
        for (std::size_t i = 0; i < c.args.size(); ++i) {
            EXPECT_EQ(matches[0].arguments[i].value, c.args[i].value);
            EXPECT_EQ(matches[0].arguments[i].position, c.args[i].position);
        }
    }
}

TEST(StepPatterns, startingPatternsMatchOnlyAtTheStart)
{
    // The first text holds a complete step after "please" and still finds nothing. The second has
    // "then" in front and does match, so being tied to the start depends on the pattern.
    EXPECT_TRUE(StepRegistry::global().match("please connect watch 'A'").empty());
    EXPECT_EQ(StepRegistry::global().match("then the watch 'A' has successfully uploaded 1 Workout files").size(), 1u);
}

TEST(StepPatterns, anEmptyNumberGroupCannotBeConverted)
{
    const auto matches = StepRegistry::global().match("watch 'A' reaches state 'CONNECTED' within  seconds");
    ASSERT_EQ(matches.size(), 1u);
    std::vector<std::string> values;
    for (const auto &argument : matches[0].arguments)
        values.push_back(argument.value);
    // The body is called directly, so the exception arrives here instead of as a failed reply from
    // the protocol. A normal return fails the test.
    try {
        matches[0].step->body(StepWire::StepArguments(values));
        FAIL() << "the step ran";
    } catch (const StepWire::ArgumentError &e) {
        EXPECT_STREQ(e.what(), "Cannot convert parameter");
    }
}

} // namespace
