#pragma once

#include <cstddef>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace StepWire {

// A body asked for an argument that is missing or does not convert; the step fails with the
// text and the body has done nothing.
class ArgumentError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Thrown by a body that is not written yet: the client reports the step as pending.
class PendingStep : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The captured texts of one invoked step, in group order. A value is read as a type through
// its stream operator, so a type the steps use brings its own (QString does).
class StepArguments
{
public:
    explicit StepArguments(std::vector<std::string> values = {});

    std::size_t size() const { return iValues.size(); }

    template<typename T>
    T get(std::size_t index) const
    {
        if (index >= iValues.size())
            throw ArgumentError("Parameter not found");
        if constexpr (std::is_same_v<T, std::string>) {
            return iValues[index];
        } else {
            std::istringstream in(iValues[index]);
            T value{};
            in >> value;
            if (in.fail())
                throw ArgumentError("Cannot convert parameter");
            return value;
        }
    }

private:
    std::vector<std::string> iValues;
};

using StepBody = std::function<void(const StepArguments &)>;
using Hook = std::function<void()>;

struct Step
{
    std::string id;
    std::string pattern;
    std::regex regex;
    std::string source;
    StepBody body;
};

// One capture group of a match: its text and where it starts, counted in characters of the
// UTF-8 step text.
struct MatchedArgument
{
    std::string value;
    int position = 0;
};

struct StepMatch
{
    const Step *step = nullptr;
    std::vector<MatchedArgument> arguments;
};

// The steps and hooks the server offers. Steps keep their registration order, which is also
// the order of the matches reported for one text.
class StepRegistry
{
public:
    // The registry the definition files fill during static initialisation.
    static StepRegistry &global();

    // Returns the new step's id. A pattern is an ECMAScript regular expression, searched for
    // anywhere in the step text.
    std::string addStep(const std::string &pattern, const std::string &source, StepBody body);
    void addBeforeAll(Hook hook);
    void addAfterAll(Hook hook);

    std::vector<StepMatch> match(const std::string &text) const;
    const Step *find(const std::string &id) const;
    const std::vector<Step> &steps() const { return iSteps; }

    void runBeforeAll() const;
    void runAfterAll() const;

private:
    std::vector<Step> iSteps;
    std::vector<Hook> iBeforeAll;
    std::vector<Hook> iAfterAll;
};

// "<file name>:<line>", the source a step reports.
std::string sourceOf(const char *file, int line);
// The number of UTF-8 characters in the first `bytes` bytes of text.
int characterCount(const std::string &text, std::size_t bytes);

} // namespace StepWire

#define STEPWIRE_CONCAT_(a, b) a##b
#define STEPWIRE_CONCAT(a, b) STEPWIRE_CONCAT_(a, b)

#define STEPWIRE_STEP_(pattern, body)                                                            \
    static void body(const ::StepWire::StepArguments &args);                                     \
    [[maybe_unused]] static const std::string STEPWIRE_CONCAT(body, Id) =                        \
        ::StepWire::StepRegistry::global().addStep(pattern, ::StepWire::sourceOf(__FILE__, __LINE__), &body); \
    static void body([[maybe_unused]] const ::StepWire::StepArguments &args)

// WIRE_STEP("^connect watch '([^']*)'") { QString watchId = args.get<QString>(0); ... }
#define WIRE_STEP(pattern) STEPWIRE_STEP_(pattern, STEPWIRE_CONCAT(wireStep_, __LINE__))

#define STEPWIRE_HOOK_(add, body)                                                                \
    static void body();                                                                          \
    [[maybe_unused]] static const bool STEPWIRE_CONCAT(body, Added) =                            \
        (::StepWire::StepRegistry::global().add(&body), true);                                   \
    static void body()

#define WIRE_BEFORE_ALL() STEPWIRE_HOOK_(addBeforeAll, STEPWIRE_CONCAT(wireBeforeAll_, __LINE__))
#define WIRE_AFTER_ALL() STEPWIRE_HOOK_(addAfterAll, STEPWIRE_CONCAT(wireAfterAll_, __LINE__))
