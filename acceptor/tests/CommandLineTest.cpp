/*
 * Runs parseOptions on sample command lines and checks both the values it leaves behind and that
 * it prints nothing. parse() builds an argv, seeds the values from kUnchanged and returns what the
 * call left as an Outcome, which the parameterised test compares field by field with the case's
 * expected one. A line that is refused, or that asks for help or the version, must come back equal
 * to kUnchanged. A separate test pins the option table's order and texts.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome
{
    bool test;
    QString watchDir;
    QString appDataDir;
    QString configEnv;
    bool hwGfx;
    bool allowMultiple;
    bool fromInstaller;
    bool hideSplashScreen;
};

// Every field set before the parse, so that what a parse leaves alone shows.
const Outcome kUnchanged{true, "keep-w", "keep-a", "keep-e", true, true, true, true};

struct LineCase
{
    // Becomes the end of the test's name through the suite's name generator, so it must be unique
    // and hold only letters, digits and underscores.
    const char *label;
    std::vector<std::string> arguments; // after the program name
    Outcome expected;
};

Outcome parse(const std::vector<std::string> &arguments, std::string *printed = nullptr)
{
    std::vector<std::string> storage{"acceptor"};
    // All strings must be in place before pointers to them are taken: a later insertion could move
    // them and leave argv dangling.
    storage.insert(storage.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &a : storage)
        argv.push_back(a.data());
    // As for main, argv ends in a null that the count leaves out: {"--test"} gives a count of 2
    // and three pointers.
    argv.push_back(nullptr);

    bool test = kUnchanged.test;
    OrvaneMain::Parameters p{kUnchanged.watchDir, kUnchanged.appDataDir, kUnchanged.configEnv, kUnchanged.hwGfx,
                 kUnchanged.allowMultiple, kUnchanged.fromInstaller, kUnchanged.hideSplashScreen};
    // googletest allows one capture per stream at a time, so both must be ended below before
    // another parse can begin.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    parseOptions(int(storage.size()), argv.data(), test, p);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    if (printed)
        *printed = out + err;
    return {test, p.watchDir, p.appDataDir, p.configEnv, p.hwGfx, p.allowMultiple, p.fromInstaller, p.hideSplashScreen};
}

class CommandLineTest : public testing::TestWithParam<LineCase>
{
};

TEST_P(CommandLineTest, fillsTheParametersOrLeavesThemAsTheyWere)
{
    const LineCase &c = GetParam();
    std::string printed;
    const Outcome got = parse(c.arguments, &printed);
    EXPECT_EQ(got.test, c.expected.test);
    EXPECT_EQ(got.watchDir, c.expected.watchDir);
    EXPECT_EQ(got.appDataDir, c.expected.appDataDir);
    EXPECT_EQ(got.configEnv, c.expected.configEnv);
    EXPECT_EQ(got.hwGfx, c.expected.hwGfx);
    EXPECT_EQ(got.allowMultiple, c.expected.allowMultiple);
    EXPECT_EQ(got.fromInstaller, c.expected.fromInstaller);
    EXPECT_EQ(got.hideSplashScreen, c.expected.hideSplashScreen);
    // Refused lines, --help and --version are held to this too.
    EXPECT_EQ(printed, "");
}

// A parse that succeeds assigns every flag and the test flag, but only the texts given.
constexpr bool Off = false;
constexpr bool On = true;

// In {"--test", "--fast"} the test flag alone tells nothing, being true before the parse as well;
// it is hwGfx and the other flags staying true, where a successful parse would make them false,
// that shows the line changed nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLineTest,
    testing::Values(
        LineCase{"none", {}, {Off, "keep-w", "keep-a", "keep-e", Off, Off, Off, Off}},
        LineCase{"testAlone", {"--test"}, {On, "keep-w", "keep-a", "keep-e", Off, Off, Off, Off}},
        LineCase{"testWithUndeclared", {"--test", "--fast"}, kUnchanged},
        LineCase{"appDataNextArgument", {"--appData", "/tmp/Zoë"}, {Off, "keep-w", "/tmp/Zoë", "keep-e", Off, Off, Off, Off}},
        LineCase{"appDataAfterEquals", {"--appData=/tmp/Zoë"}, {Off, "keep-w", "/tmp/Zoë", "keep-e", Off, Off, Off, Off}},
        LineCase{"setEnvTwiceLastWins", {"--setEnv", "a", "--setEnv=b"}, {Off, "keep-w", "keep-a", "b", Off, Off, Off, Off}},
        LineCase{"watchesLastWithoutValue", {"--test", "--watches"}, kUnchanged},
        LineCase{"allTexts", {"--watches", "w", "--appData", "", "--setEnv", "dev"}, {Off, "w", "", "dev", Off, Off, Off, Off}},
        LineCase{"everySwitch", {"--hw-gfx", "--allowMultiple", "--fromInstaller", "--hideSplashScreen"}, {Off, "keep-w", "keep-a", "keep-e", On, On, On, On}},
        LineCase{"nonOptionsIgnored", {"stray", "--allowMultiple", "more"}, {Off, "keep-w", "keep-a", "keep-e", Off, On, Off, Off}},
        LineCase{"oneDashIsShortOptions", {"-test"}, kUnchanged},
        LineCase{"valueGivenToSwitch", {"--test=yes"}, kUnchanged},
        LineCase{"help", {"--help"}, kUnchanged},
        LineCase{"shortHelp", {"-h"}, kUnchanged},
        LineCase{"version", {"--version"}, kUnchanged},
        LineCase{"qtPlatformOption", {"--test", "-platform", "offscreen"}, kUnchanged}),
    [](const testing::TestParamInfo<LineCase> &info) { return std::string(info.param.label); });

TEST(CommandLineOptions, declaredInOrderWithValueNamesAndDescriptions)
{
    const std::vector<std::vector<std::string>> expected = {
        {"test", "", "Enable cucumber test mode."},
        {"hw-gfx", "", "Enable hardware graphics."},
        {"watches", "watchDir", "Specify the test watch directory."},
        {"appData", "appDataDir", "Specify the app Data (Prefs) directory."},
        {"setEnv", "setConfigEnv", "Specify the ConfigService environment - sets prefs.ini"},
        {"allowMultiple", "", "Allow multiple instances to be run simultaneously"},
        {"fromInstaller", "", "Launched from installer"},
        {"hideSplashScreen", "", "Hide splash screen on launch"},
    };
    // Stops the test on a size mismatch, so the loop cannot index past the end of either list.
    ASSERT_EQ(kCommandLineOptions.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const CommandLineOption &o = kCommandLineOptions[i];
        EXPECT_EQ(o.name, expected[i][0]);
        // A switch takes no value and may have a null valueName, which is compared as the empty
        // text.
        EXPECT_EQ(o.valueName ? o.valueName : "", expected[i][1]);
        EXPECT_EQ(o.description, expected[i][2]);
    }
}

} // namespace
