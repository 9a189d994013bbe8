/*
 * Turns one line of JSON into one line of JSON: handle parses it, dispatch picks a method by
 * message name, and the answer is an array led by a verdict. The ids that stepMatches reports are
 * the ones invoke looks up in the same registry. The first beginScenario runs the before-all hooks
 * and makes finish, called directly or by the destructor, run the after-all hooks. Whatever a step
 * body throws becomes a pending or fail answer, so the next request can still be served.
 */
#include "WireProtocol.h"

#include "StepRegistry.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace StepWire {

namespace {

// std::regex searches recursively, one level per repeated character: a very long step text
// would exhaust the stack, and no scenario step comes near this.
constexpr std::size_t kMaxStepTextBytes = 4096;

// Starts the array that callers extend with a second element where the message has more to say.
Json::Value answer(const char *verdict)
{
    Json::Value result(Json::arrayValue);
    result.append(verdict);
    return result;
}

// Gives ["fail", {"message": ..., "exception": ...}]; the exception key is left out when its name
// is empty.
Json::Value failure(const std::string &message, const std::string &exception = std::string())
{
    Json::Value details(Json::objectValue);
    details["message"] = message;
    if (!exception.empty())
        details["exception"] = exception;
    Json::Value result = answer("fail");
    result.append(details);
    return result;
}

std::string write(const Json::Value &value)
{
    Json::StreamWriterBuilder builder;
    // Without indentation the writer puts everything on one line, which a protocol of one answer
    // per line depends on.
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    return Json::writeString(builder, value);
}

// typeid on the reference names the thrown class, not std::exception. The demangled text is
// allocated with malloc, hence std::free; if demangling fails, the mangled name is used.
std::string typeName(const std::exception &e)
{
    const char *mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void *)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? std::string(demangled.get()) : std::string(mangled);
}

// googletest's throw-on-failure only while a step body runs: a failure anywhere else (a hook)
// is printed and recorded, never thrown into the server.
class ThrowOnFailure
{
public:
    // The earlier value is put back by the destructor, so it returns even when the step body
    // throws.
    ThrowOnFailure()
        : iBefore(GTEST_FLAG_GET(throw_on_failure))
    {
        GTEST_FLAG_SET(throw_on_failure, true);
    }
    ~ThrowOnFailure() { GTEST_FLAG_SET(throw_on_failure, iBefore); }

private:
    bool iBefore;
};

// The step text as a pattern that matches it literally, written as a C++ string literal's body.
std::string patternLiteral(const std::string &text)
{
    static const std::string special = "^$.|?*+()[]{}";
    // Two passes, in this order: the first escapes for the regular expression, the second for the
    // C++ literal. The text cost (5) becomes cost \(5\) and then cost \\(5\\).
    std::string pattern;
    for (char c : text) {
        if (c == '\\' || special.find(c) != std::string::npos)
            pattern += '\\';
        pattern += c;
    }
    std::string literal;
    for (char c : pattern) {
        if (c == '\\' || c == '"')
            literal += '\\';
        literal += c;
    }
    return literal;
}

} // namespace

WireProtocol::WireProtocol(StepRegistry &registry)
    : iRegistry(registry)
{
}

WireProtocol::~WireProtocol()
{
    finish();
}

std::string WireProtocol::handle(const std::string &line)
{
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    // Text after the value and repeated keys are refused, so a request has only one reading.
    builder["failIfExtra"] = true;
    builder["rejectDupKeys"] = true;
    builder["stackLimit"] = 64;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value request;
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(line.data(), line.data() + line.size(), &request, &errors);
    } catch (const Json::Exception &e) {
        // Nesting beyond the stack limit is thrown, not reported.
        errors = e.what();
    }
    // Just the first line of the parser's report is kept; without a line feed, find gives npos and
    // substr keeps it all.
    if (!parsed)
        return write(failure("Broken JSON: " + errors.substr(0, errors.find('\n'))));
    return write(dispatch(request));
}

std::string WireProtocol::lineTooLong(std::size_t limit) const
{
    return write(failure("Request longer than " + std::to_string(limit) + " bytes"));
}

void WireProtocol::finish()
{
    if (iFinished)
        return;
    // Set before the hooks run, so a second call, such as the destructor's, does nothing even if a
    // hook failed.
    iFinished = true;
    if (!iScenarioBegun)
        return;
    try {
        iRegistry.runAfterAll();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "After-all hook failed: %s\n", e.what());
    }
}

Json::Value WireProtocol::dispatch(const Json::Value &request)
{
    // The emptiness test has to come before the look at element 0.
    if (!request.isArray() || request.empty() || !request[0].isString())
        return failure("A request is an array that starts with the message name");
    if (request.size() > 2 || (request.size() == 2 && !request[1].isObject()))
        return failure("A request holds at most one object after its name");
    const std::string name = request[0].asString();
    // An absent object becomes an empty one. Looking up a missing key then gives a null value,
    // which the handlers' type checks turn into a fail answer.
    const Json::Value params = request.size() == 2 ? request[1] : Json::Value(Json::objectValue);
    if (name == "step_matches")
        return stepMatches(params);
    if (name == "begin_scenario")
        return beginScenario();
    if (name == "invoke")
        return invoke(params);
    if (name == "snippet_text")
        return snippetText(params);
    // These messages need no work here and are only acknowledged.
    if (name == "end_scenario" || name == "diff_ok" || name == "diff_failed")
        return answer("success");
    return failure("Unknown message " + name);
}

Json::Value WireProtocol::stepMatches(const Json::Value &params)
{
    const Json::Value &text = params["name_to_match"];
    if (!text.isString())
        return failure("step_matches needs the text name_to_match");
    const std::string name = text.asString();
    if (name.size() > kMaxStepTextBytes)
        return failure("Step text longer than " + std::to_string(kMaxStepTextBytes) + " bytes");
    Json::Value matches(Json::arrayValue);
    // A text that no step matches is still a success, with an empty list: ["success", []].
    for (const StepMatch &match : iRegistry.match(name)) {
        Json::Value found(Json::objectValue);
        found["id"] = match.step->id;
        Json::Value args(Json::arrayValue);
        for (const MatchedArgument &argument : match.arguments) {
            Json::Value arg(Json::objectValue);
            arg["val"] = argument.value;
            arg["pos"] = argument.position;
            args.append(arg);
        }
        found["args"] = args;
        found["source"] = match.step->source;
        found["regexp"] = match.step->pattern;
        matches.append(found);
    }
    Json::Value result = answer("success");
    result.append(matches);
    return result;
}

Json::Value WireProtocol::beginScenario()
{
    if (!iScenarioBegun) {
        // Set before the hooks run, so a failing hook is reported once and not tried again at the
        // next scenario, while finish still runs the after-all hooks.
        iScenarioBegun = true;
        try {
            iRegistry.runBeforeAll();
        } catch (const std::exception &e) {
            return failure(e.what(), typeName(e));
        }
    }
    return answer("success");
}

Json::Value WireProtocol::invoke(const Json::Value &params)
{
    const Json::Value &id = params["id"];
    const Json::Value &args = params["args"];
    if (!id.isString())
        return failure("invoke needs the step id as a text");
    // Absent args are fine: iterating over a null value yields nothing, and the step gets no
    // arguments.
    if (!args.isNull() && !args.isArray())
        return failure("invoke's args must be an array");
    std::vector<std::string> values;
    for (const Json::Value &arg : args) {
        if (!arg.isString())
            return failure("Only text arguments are supported");
        values.push_back(arg.asString());
    }
    const Step *step = iRegistry.find(id.asString());
    if (!step)
        return failure("Unknown step id " + id.asString());

    prepareGoogleTest();
    // The handler order matters: PendingStep and ArgumentError derive from std::exception, so its
    // handler would swallow them if it came first. The guard is destroyed before a handler runs,
    // so the googletest flag is already restored there.
    try {
        ThrowOnFailure throwing;
        step->body(StepArguments(std::move(values)));
    } catch (const PendingStep &e) {
        Json::Value result = answer("pending");
        result.append(e.what());
        return result;
    } catch (const ArgumentError &e) {
        // Named, or cucumber shows the class of an earlier exception.
        return failure(e.what(), "StepWire::ArgumentError");
    } catch (const std::exception &e) {
        return failure(e.what(), typeName(e));
    } catch (...) {
        return failure("Unknown exception", "unknown");
    }
    return answer("success");
}

Json::Value WireProtocol::snippetText(const Json::Value &params) const
{
    const Json::Value &name = params["step_name"];
    if (!name.isString())
        return failure("snippet_text needs the text step_name");
    Json::Value result = answer("success");
    result.append("WIRE_STEP(\"^" + patternLiteral(name.asString()) + "$\")\n{\n    throw StepWire::PendingStep(\"TODO\");\n}\n");
    return result;
}

void WireProtocol::prepareGoogleTest()
{
    if (iGoogleTestReady)
        return;
    iGoogleTestReady = true;
    // googletest's own options never come from the program's command line.
    int argc = 1;
    // A writable array, because argv holds pointers to non-const char; the null after it ends the
    // list as in main.
    char name[] = "acceptor";
    char *argv[] = {name, nullptr};
    ::testing::InitGoogleTest(&argc, argv);
}

} // namespace StepWire
