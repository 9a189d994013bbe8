#pragma once

#include <string>

namespace Json {
class Value;
}

namespace StepWire {

class StepRegistry;

// Answers the requests of a cucumber wire client, one JSON line in, one JSON line out (without
// its line feed). A request that is not understood gets a fail answer naming what was wrong,
// and the next request is served as usual.
class WireProtocol
{
public:
    explicit WireProtocol(StepRegistry &registry);
    // Runs the after-all hooks when finish() has not.
    ~WireProtocol();

    WireProtocol(const WireProtocol &) = delete;
    WireProtocol &operator=(const WireProtocol &) = delete;

    std::string handle(const std::string &line);
    // The answer to a line that was too long to be read.
    std::string lineTooLong(std::size_t limit) const;
    // The client has gone: the after-all hooks run once, when a scenario has begun.
    void finish();

    bool scenarioBegun() const { return iScenarioBegun; }

private:
    Json::Value dispatch(const Json::Value &request);
    Json::Value stepMatches(const Json::Value &request);
    Json::Value beginScenario();
    Json::Value invoke(const Json::Value &request);
    Json::Value snippetText(const Json::Value &request) const;
    void prepareGoogleTest();

    StepRegistry &iRegistry;
    bool iScenarioBegun = false;
    bool iGoogleTestReady = false;
    bool iFinished = false;
};

} // namespace StepWire
