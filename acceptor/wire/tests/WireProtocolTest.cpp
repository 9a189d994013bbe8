/*
 * Drives the protocol without a socket: a request line goes into handle() and the reply comes back
 * as JSON text, mostly parsed before comparison so that key order doesn't matter. The fixture
 * registers six small steps that pass, record their arguments, fail, throw or report themselves
 * pending, and the tests invoke them by id. Counters and the text in reached show which hooks ran
 * and how far a step got. Failures raised on purpose inside steps are intercepted, so that they
 * don't fail the surrounding test.
 */
#include "StepRegistry.h"
#include "WireProtocol.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <stdexcept>

using namespace StepWire;

namespace {

Json::Value parse(const std::string &text)
{
    Json::Value value;
    std::string errors;
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(reader->parse(text.data(), text.data() + text.size(), &value, &errors)) << text;
    return value;
}

// Steps get the ids "1" to "6" in the order of registration below. The requests spell these ids
// out, so a new step belongs at the end.
class WireProtocolTest : public testing::Test
{
protected:
    WireProtocolTest()
    {
        registry.addStep("^I pass", "Steps.cpp:1", [](const StepArguments &) {});
        registry.addStep("state '([^']*)' within ([0-9]*) seconds", "Steps.cpp:2", [this](const StepArguments &args) {
            const std::string state = args.get<std::string>(0);
            const int seconds = args.get<int>(1);
            // Written after both conversions, so an argument fault leaves reached empty.
            reached = state + "/" + std::to_string(seconds);
        });
        registry.addStep("^a soft check fails", "Steps.cpp:3", [this](const StepArguments &) {
            const bool stateReached = false;
            EXPECT_TRUE(stateReached) << "Last state: OFFLINE";
            // Runs only if the step continues past the failed EXPECT_TRUE, which is what the test
            // on step 3 rules out.
            reached = "went on after a failure";
        });
        registry.addStep("^a fatal check fails", "Steps.cpp:4", [](const StepArguments &) {
            const int count = 2;
            ASSERT_EQ(3, count);
        });
        registry.addStep("^it throws", "Steps.cpp:5", [](const StepArguments &) { throw std::runtime_error("broken here"); });
        registry.addStep("^it is not written", "Steps.cpp:6", [](const StepArguments &) { throw PendingStep("later"); });
        registry.addBeforeAll([this] { ++beforeAll; });
        registry.addAfterAll([this] { ++afterAll; });
    }

    Json::Value request(const std::string &line) { return parse(protocol.handle(line)); }

    // googletest's failures inside the steps are the behaviour under test, not this test's own.
    Json::Value invokeCapturing(const std::string &line, testing::TestPartResultArray &results)
    {
        // Puts failures raised on this thread into results for as long as the reporter lives,
        // which covers the whole request.
        testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
        return request(line);
    }

    // Declared ahead of protocol, which is built on it and therefore also destroyed first.
    StepRegistry registry;
    WireProtocol protocol{registry};
    std::string reached;
    int beforeAll = 0;
    int afterAll = 0;
};

struct BadRequest
{
    const char *line;
    // A fragment looked up anywhere in the reply's message, so the parser's own details may
    // surround it.
    const char *message;
};

// Joins the fixture's steps and protocol with a parameter, which TEST_P needs.
class WireProtocolBadInput : public WireProtocolTest, public testing::WithParamInterface<BadRequest>
{
};

TEST_P(WireProtocolBadInput, failsNamingTheFaultAndServesTheNext)
{
    const Json::Value reply = request(GetParam().line);
    ASSERT_TRUE(reply.isArray());
    EXPECT_EQ(reply[0].asString(), "fail");
    EXPECT_NE(reply[1]["message"].asString().find(GetParam().message), std::string::npos) << reply[1]["message"].asString();
    // The same protocol object must still serve a valid request, so a bad one may leave nothing
    // behind.
    EXPECT_EQ(request(R"(["invoke",{"id":"1","args":[]}])"), parse(R"(["success"])"));
}

// The cases run from the outside in: text that strict parsing refuses (trailing content, a
// repeated key, deep nesting), then a wrong message shape, then wrong fields of a known message.
// The id 1 sent as a number is refused even though step "1" exists.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireProtocolBadInput,
    testing::Values(BadRequest{"not json", "Broken JSON"},
                    BadRequest{"", "Broken JSON"},
                    BadRequest{R"(["end_scenario"] trailing)", "Broken JSON"},
                    BadRequest{R"(["step_matches",{"name_to_match":"a","name_to_match":"b"}])", "Broken JSON"},
                    BadRequest{"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]", "Broken JSON"},
                    BadRequest{R"({"step_matches":1})", "array that starts with the message name"},
                    BadRequest{"[]", "array that starts with the message name"},
                    BadRequest{"[3]", "array that starts with the message name"},
                    BadRequest{R"(["step_matches",[1]])", "at most one object"},
                    BadRequest{R"(["begin_scenario",{},{}])", "at most one object"},
                    BadRequest{R"(["launch_rockets"])", "Unknown message launch_rockets"},
                    BadRequest{R"(["step_matches",{}])", "name_to_match"},
                    BadRequest{R"(["step_matches",{"name_to_match":7}])", "name_to_match"},
                    BadRequest{R"(["invoke",{"id":"99","args":[]}])", "Unknown step id 99"},
                    BadRequest{R"(["invoke",{"id":1,"args":[]}])", "step id as a text"},
                    BadRequest{R"(["invoke",{"args":[]}])", "step id as a text"},
                    BadRequest{R"(["invoke",{"id":"2","args":"OFF"}])", "args must be an array"},
                    BadRequest{R"(["invoke",{"id":"2","args":[["a","b"]]}])", "Only text arguments"},
                    BadRequest{R"(["invoke",{"id":"2","args":["OFF",5]}])", "Only text arguments"},
                    BadRequest{R"(["snippet_text",{}])", "step_name"}));

TEST_F(WireProtocolTest, overlongStepTextFailsInsteadOfSearching)
{
    // The raw literal ends with the opening quote of the value, and the last piece closes it. The
    // 100000 letters are well past the 4096 bytes the reply names.
    const Json::Value reply = request(R"(["step_matches",{"name_to_match":")" + std::string(100000, 'a') + "\"}]");
    EXPECT_EQ(reply[0].asString(), "fail");
    EXPECT_EQ(reply[1]["message"].asString(), "Step text longer than 4096 bytes");
}

TEST_F(WireProtocolTest, stepMatchesReportsIdArgsSourceAndPattern)
{
    // Positions count characters from 0: "watch reaches state '" is 21 long, and 4 letters plus "'
    // within " (9) lead to 34. Counting bytes would give 35, as Ü takes two.
    EXPECT_EQ(request(R"(["step_matches",{"name_to_match":"watch reaches state 'ÜBER' within 5 seconds"}])"),
              parse(R"(["success",[{"id":"2","args":[{"val":"ÜBER","pos":21},{"val":"5","pos":34}],)"
                    R"("source":"Steps.cpp:2","regexp":"state '([^']*)' within ([0-9]*) seconds"}]])"));
    EXPECT_EQ(request(R"(["step_matches",{"name_to_match":"nothing like it"}])"), parse(R"(["success",[]])"));
    // Non-ASCII text goes back as UTF-8, not as escapes.
    EXPECT_NE(protocol.handle(R"(["step_matches",{"name_to_match":"state 'Ü' within 1 seconds"}])").find("Ü"), std::string::npos);
}

TEST_F(WireProtocolTest, beforeAllHooksRunOnTheFirstScenarioOnlyAndAfterAllOnceAtTheEnd)
{
    EXPECT_EQ(request(R"(["begin_scenario"])"), parse(R"(["success"])"));
    EXPECT_EQ(request(R"(["end_scenario",{"tags":[]}])"), parse(R"(["success"])"));
    // A second scenario must not run the hook again, nor may the end of the first run the
    // after-all hooks.
    EXPECT_EQ(request(R"(["begin_scenario",{"tags":["music"]}])"), parse(R"(["success"])"));
    EXPECT_EQ(beforeAll, 1);
    EXPECT_EQ(afterAll, 0);
    protocol.finish();
    // The repeated call checks that finish() runs the hooks once however often it is called.
    protocol.finish();
    EXPECT_EQ(afterAll, 1);
}

// After-all hooks depend on a begun scenario, so finish() alone leaves both counters at 0.
TEST_F(WireProtocolTest, withoutAScenarioNoHookRuns)
{
    protocol.finish();
    EXPECT_EQ(beforeAll, 0);
    EXPECT_EQ(afterAll, 0);
}

TEST_F(WireProtocolTest, destroyingTheProtocolRunsTheAfterAllHooks)
{
    int runs = 0;
    {
        WireProtocol other(registry);
        // Added after the protocol was built and still expected to run, so hooks must be read from
        // the registry when they are due. The fixture's own protocol never begins a scenario, so
        // its later end doesn't call this hook, whose captured runs is gone by then.
        registry.addAfterAll([&runs] { ++runs; });
        other.handle(R"(["begin_scenario"])");
    }
    EXPECT_EQ(runs, 1);
}

TEST_F(WireProtocolTest, invokePassesConvertedArguments)
{
    EXPECT_EQ(request(R"(["invoke",{"id":"2","args":["ERROR_STATE","12"]}])"), parse(R"(["success"])"));
    // The "12" went through get<int>() and back through std::to_string().
    EXPECT_EQ(reached, "ERROR_STATE/12");
}

TEST_F(WireProtocolTest, argumentFaultsFailTheStepBeforeItActs)
{
    EXPECT_EQ(request(R"(["invoke",{"id":"2","args":["ERROR_STATE",""]}])"), parse(R"(["fail",{"exception":"StepWire::ArgumentError","message":"Cannot convert parameter"}])"));
    // One value for a step that reads two: index 1 is missing, whereas the empty text above is
    // there but unreadable.
    EXPECT_EQ(request(R"(["invoke",{"id":"2","args":["ERROR_STATE"]}])"), parse(R"(["fail",{"exception":"StepWire::ArgumentError","message":"Parameter not found"}])"));
    EXPECT_EQ(reached, "");
}

// Outside a step, EXPECT_TRUE would let the code go on. Here the first failure ends the step,
// which the empty reached shows, and its text including the streamed part becomes the reply's
// message. The failure also reaches googletest's reporter once.
TEST_F(WireProtocolTest, nonFatalFailureEndsTheStepWithGoogleTestsTextAndTheExtraMessage)
{
    testing::TestPartResultArray results;
    const Json::Value reply = invokeCapturing(R"(["invoke",{"id":"3","args":[]}])", results);
    ASSERT_EQ(reply[0].asString(), "fail");
    const std::string message = reply[1]["message"].asString();
    EXPECT_NE(message.find("WireProtocolTest.cpp:"), std::string::npos) << message;
    EXPECT_NE(message.find(": Failure\nValue of: stateReached\n  Actual: false\nExpected: true\nLast state: OFFLINE"), std::string::npos) << message;
    EXPECT_EQ(reached, "");
    EXPECT_EQ(results.size(), 1);
}

TEST_F(WireProtocolTest, fatalFailureNamesBothValues)
{
    testing::TestPartResultArray results;
    const Json::Value reply = invokeCapturing(R"(["invoke",{"id":"4","args":[]}])", results);
    ASSERT_EQ(reply[0].asString(), "fail");
    const std::string message = reply[1]["message"].asString();
    // googletest prints the value of the variable count on a line of its own, but not that of the
    // literal 3.
    EXPECT_NE(message.find("Expected equality of these values:\n  3\n  count\n    Which is: 2"), std::string::npos) << message;
}

TEST_F(WireProtocolTest, failuresOutsideStepsAreNotThrown)
{
    // Runs a step first, so that any failure handling left switched on after it would show in the
    // next check.
    request(R"(["invoke",{"id":"1","args":[]}])");
    EXPECT_NONFATAL_FAILURE(ADD_FAILURE() << "in a hook", "in a hook");
}

TEST_F(WireProtocolTest, otherExceptionsFailWithTheirTextAndPendingIsPending)
{
    EXPECT_EQ(request(R"(["invoke",{"id":"5","args":[]}])"), parse(R"(["fail",{"message":"broken here","exception":"std::runtime_error"}])"));
    // PendingStep is thrown like the error above, yet it gets a reply of its own kind with its
    // text instead of a failure.
    EXPECT_EQ(request(R"(["invoke",{"id":"6","args":[]}])"), parse(R"(["pending","later"])"));
}

TEST_F(WireProtocolTest, plainAnswers)
{
    for (const char *line : {R"(["end_scenario"])", R"(["diff_ok"])", R"(["diff_failed"])"})
        EXPECT_EQ(request(line), parse(R"(["success"])")) << line;
    // The delimiter x is needed because the text itself contains a parenthesis followed by a
    // quote, which would end a plain raw literal.
    const Json::Value snippet = request(R"x(["snippet_text",{"step_keyword":"Given","multiline_arg_class":"","step_name":"we're \"all\" (wired)"}])x");
    EXPECT_EQ(snippet[0].asString(), "success");
    // Two escapings are stacked: a parenthesis becomes \( for the regular expression and then \\(
    // inside the C++ literal, while a quote only needs the literal's \". The apostrophe stays as
    // it is.
    EXPECT_EQ(snippet[1].asString(), "WIRE_STEP(\"^we're \\\"all\\\" \\\\(wired\\\\)$\")\n{\n    throw StepWire::PendingStep(\"TODO\");\n}\n");
}

TEST_F(WireProtocolTest, overlongLineAnswer)
{
    // The limit in the message is the one passed in; no long line is needed to get this reply.
    EXPECT_EQ(parse(protocol.lineTooLong(1048576)), parse(R"(["fail",{"message":"Request longer than 1048576 bytes"}])"));
}

} // namespace
