// A step server with a few steps of its own, for cucumber to drive.
#include "StepRegistry.h"
#include "WireProtocol.h"
#include "WireServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string gSaid;
bool gStarted = false;

WIRE_BEFORE_ALL()
{
    gStarted = true;
}

WIRE_AFTER_ALL()
{
    std::printf("after-all hooks ran\n");
}

WIRE_STEP("^I say '(.*)'")
{
    gSaid += args.get<std::string>(0);
}

WIRE_STEP("^I have said '(.*)'")
{
    // Proves that the before-all hook ran ahead of the steps.
    ASSERT_TRUE(gStarted);
    ASSERT_EQ(args.get<std::string>(0), gSaid);
}

// The * also lets an empty number match, which then fails in get<int>().
WIRE_STEP("^the number ([0-9]*) is positive")
{
    const int number = args.get<int>(0);
    ASSERT_GT(number, 0);
}

WIRE_STEP("^a check fails with '([^']*)'")
{
    const bool stateReached = false;
    EXPECT_TRUE(stateReached) << args.get<std::string>(0);
}

} // namespace

int main()
{
    StepWire::WireProtocol protocol(StepWire::StepRegistry::global());
    const bool served = StepWire::WireServer::serveOnce(protocol);
    // Runs the after-all hooks before the exit code reports whether a client was served.
    protocol.finish();
    return served ? 0 : 1;
}
