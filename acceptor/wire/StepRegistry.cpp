/*
 * Keeps step definitions and hooks, and finds the steps whose pattern occurs in a text. addStep
 * compiles a pattern once; match then tries the steps in order and turns capture groups into
 * arguments. match and find hand out pointers into the step vector, so no step may be added while
 * one is in use, as growth would move them.
 */
#include "StepRegistry.h"

#include <cstring>

namespace StepWire {

StepArguments::StepArguments(std::vector<std::string> values)
    : iValues(std::move(values))
{
}

StepRegistry &StepRegistry::global()
{
    // Built on first use, so definition files can register whatever order their static
    // initialisers run in.
    static StepRegistry registry;
    return registry;
}

std::string StepRegistry::addStep(const std::string &pattern, const std::string &source, StepBody body)
{
    Step step;
    // Ids count from "1" and stay unique because steps are not removed.
    step.id = std::to_string(iSteps.size() + 1);
    step.pattern = pattern;
    // An invalid pattern throws here, before the step is stored.
    step.regex = std::regex(pattern, std::regex::ECMAScript);
    step.source = source;
    step.body = std::move(body);
    iSteps.push_back(std::move(step));
    return iSteps.back().id;
}

void StepRegistry::addBeforeAll(Hook hook)
{
    iBeforeAll.push_back(std::move(hook));
}

void StepRegistry::addAfterAll(Hook hook)
{
    iAfterAll.push_back(std::move(hook));
}

std::vector<StepMatch> StepRegistry::match(const std::string &text) const
{
    std::vector<StepMatch> matches;
    for (const Step &step : iSteps) {
        std::smatch found;
        if (!std::regex_search(text, found, step.regex))
            continue;
        StepMatch match;
        match.step = &step;
        // Group 0 is the whole match, so arguments start at 1.
        for (std::size_t group = 1; group < found.size(); ++group) {
            MatchedArgument argument;
            // A group that took no part has no place of its own; it reports where the match began.
            const auto start = found[group].matched ? found.position(group) : found.position(0);
            argument.value = found[group].matched ? found[group].str() : std::string();
            argument.position = characterCount(text, std::size_t(start));
            match.arguments.push_back(std::move(argument));
        }
        matches.push_back(std::move(match));
    }
    return matches;
}

const Step *StepRegistry::find(const std::string &id) const
{
    for (const Step &step : iSteps) {
        if (step.id == id)
            return &step;
    }
    return nullptr;
}

void StepRegistry::runBeforeAll() const
{
    for (const Hook &hook : iBeforeAll)
        hook();
}

void StepRegistry::runAfterAll() const
{
    for (const Hook &hook : iAfterAll)
        hook();
}

std::string sourceOf(const char *file, int line)
{
    const char *slash = std::strrchr(file, '/');
    return std::string(slash ? slash + 1 : file) + ":" + std::to_string(line);
}

// For "é1", whose bytes are C3 A9 31, two bytes count as one character, so the digit is at
// position 1. A count past the end stops at the end.
int characterCount(const std::string &text, std::size_t bytes)
{
    int count = 0;
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) belong to the character before them.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            ++count;
    }
    return count;
}

} // namespace StepWire
