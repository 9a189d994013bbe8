/*
 * Runs the server over real loopback sockets, with serveOnce() on its own thread and the test
 * acting as the client. start() returns a connected descriptor once the server listens, and
 * closing the client is what lets the server end. Steps and hooks write the fixture's members on
 * the server thread, so the tests read them after the matching reply or after ended().
 */
#include "StepRegistry.h"
#include "WireProtocol.h"
#include "WireServer.h"

#include "RawWireClient.h"
#include "TestWait.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <string>

using namespace StepWire;
using StepWireTest::connectTo;
using StepWireTest::RawClient;
using TestSupport::waitBound;

namespace {

class WireServerTest : public testing::Test
{
protected:
    WireServerTest()
    {
        registry.addStep("^I say '(.*)'", "Steps.cpp:1", [this](const StepArguments &args) { said += args.get<std::string>(0); });
        registry.addBeforeAll([this] { ++beforeAll; });
        registry.addAfterAll([this] { ++afterAll; });
    }

    // Gives the server thread time to finish while the members it uses still exist. The future is
    // not valid if no server was started or served.get() has already taken its result.
    ~WireServerTest() override
    {
        if (served.valid())
            served.wait_for(std::chrono::milliseconds(waitBound()));
    }

    // Starts the server on its own thread and connects the one client.
    int start()
    {
        std::promise<void> listening;
        auto isListening = listening.get_future();
        served = std::async(std::launch::async, [this, &listening] {
            // The callback fires once the port listens; connecting before that could be refused.
            const bool ok = WireServer::serveOnce(protocol, WireServer::kPort, [&listening] { listening.set_value(); });
            // Called on the server thread ahead of the return, so once served is ready the
            // after-all hooks have run.
            protocol.finish();
            // If serving failed before listening, the callback never released start(); this does,
            // and the connect then reports the failure instead of the wait running out.
            if (!ok)
                listening.set_value();
            return ok;
        });
        if (isListening.wait_for(std::chrono::milliseconds(waitBound())) != std::future_status::ready)
            return -1;
        return connectTo(WireServer::kPort);
    }

    bool ended() { return served.wait_for(std::chrono::milliseconds(waitBound())) == std::future_status::ready; }

    StepRegistry registry;
    WireProtocol protocol{registry};
    std::future<bool> served;
    std::string said;
    int beforeAll = 0;
    int afterAll = 0;
};

TEST_F(WireServerTest, badLinesFailInOrderAndTheNextValidRequestSucceeds)
{
    RawClient client(start());
    // 2 MiB on one line, twice the 1048576 bytes that the expected answer names.
    const std::string hugeLine = R"(["step_matches",{"name_to_match":")" + std::string(2 * 1024 * 1024, 'x') + "\"}]\n";
    ASSERT_TRUE(client.write(std::string("{broken\n") + R"(["fly_away"])" "\n" R"(["invoke",{"id":"42","args":[]}])" "\n"));
    ASSERT_TRUE(client.write(hugeLine));
    // The first of these lines ends in \r\n, so a carriage return before the newline must not
    // spoil the request.
    ASSERT_TRUE(client.write(R"(["begin_scenario"])" "\r\n" R"(["step_matches",{"name_to_match":"I say 'hi'"}])" "\n"
                             R"(["invoke",{"id":"1","args":["hi"]}])" "\n"));

    // Only the beginning is compared, as the parser's details follow.
    EXPECT_EQ(client.readLine().rfind(R"(["fail",{"message":"Broken JSON)", 0), 0u);
    EXPECT_EQ(client.readLine(), R"(["fail",{"message":"Unknown message fly_away"}])");
    EXPECT_EQ(client.readLine(), R"(["fail",{"message":"Unknown step id 42"}])");
    EXPECT_EQ(client.readLine(), R"(["fail",{"message":"Request longer than 1048576 bytes"}])");
    EXPECT_EQ(client.readLine(), R"(["success"])");
    EXPECT_EQ(client.readLine(), R"(["success",[{"args":[{"pos":7,"val":"hi"}],"id":"1","regexp":"^I say '(.*)'","source":"Steps.cpp:1"}]])");
    EXPECT_EQ(client.readLine(), R"(["success"])");
    EXPECT_EQ(said, "hi");

    client.close();
    ASSERT_TRUE(ended());
    EXPECT_TRUE(served.get());
    EXPECT_EQ(beforeAll, 1);
    EXPECT_EQ(afterAll, 1);
}

TEST_F(WireServerTest, aSecondClientIsRefusedWhileTheFirstIsServed)
{
    RawClient client(start());
    ASSERT_TRUE(client.write(R"(["begin_scenario"])" "\n"));
    ASSERT_EQ(client.readLine(), R"(["success"])");

    int error = 0;
    EXPECT_EQ(connectTo(WireServer::kPort, &error), -1);
    // Refused, not left waiting: a port that still listened would accept the connection into its
    // backlog.
    EXPECT_EQ(error, ECONNREFUSED);

    ASSERT_TRUE(client.write(R"(["invoke",{"id":"1","args":["still here"]}])" "\n"));
    EXPECT_EQ(client.readLine(), R"(["success"])");
    EXPECT_EQ(said, "still here");
}

TEST_F(WireServerTest, aClientClosingMidLineEndsTheServerWithTheAfterAllHooks)
{
    RawClient client(start());
    ASSERT_TRUE(client.write(R"(["begin_scenario"])" "\n"));
    ASSERT_EQ(client.readLine(), R"(["success"])");
    // Has no newline, so it is not a complete request and the step must not run.
    ASSERT_TRUE(client.write(R"(["invoke",{"id":"1","ar)"));
    client.close();

    ASSERT_TRUE(ended());
    EXPECT_TRUE(served.get());
    EXPECT_EQ(said, "");
    EXPECT_EQ(afterAll, 1);
    // The port is free again at once.
    RawClient next(start());
    // The same protocol object answers again, although finish() was already called on it.
    ASSERT_TRUE(next.write(R"(["diff_ok"])" "\n"));
    EXPECT_EQ(next.readLine(), R"(["success"])");
}

TEST_F(WireServerTest, aClientGoneMidStepEndsTheServerAfterTheStep)
{
    std::promise<void> clientGone;
    // share() makes the future copyable, so the step can hold its own copy.
    auto gone = clientGone.get_future().share();
    bool stepSawTheClientGo = false;
    registry.addStep("^I wait for the client to go", "Steps.cpp:2", [gone, &stepSawTheClientGo](const StepArguments &) {
        stepSawTheClientGo = gone.wait_for(std::chrono::milliseconds(waitBound())) == std::future_status::ready;
    });
    RawClient client(start());
    // Both requests go out together: the answer to the first shows that the server is at work, and
    // the second step then blocks until clientGone is set.
    ASSERT_TRUE(client.write(R"(["begin_scenario"])" "\n" R"(["invoke",{"id":"2","args":[]}])" "\n"));
    ASSERT_EQ(client.readLine(), R"(["success"])");
    client.close();
    // Set after the close, so the step returns at a time when nobody is left to read its answer.
    clientGone.set_value();

    ASSERT_TRUE(ended());
    EXPECT_TRUE(served.get());
    EXPECT_TRUE(stepSawTheClientGo);
    EXPECT_EQ(afterAll, 1);
}

// Connecting alone doesn't count as a run: without begin_scenario neither kind of hook is due.
TEST_F(WireServerTest, aClientGoneWithoutAScenarioRunsNoHook)
{
    RawClient client(start());
    client.close();
    ASSERT_TRUE(ended());
    EXPECT_EQ(beforeAll, 0);
    EXPECT_EQ(afterAll, 0);
}

TEST(WireServer, aPortThatIsTakenServesNothing)
{
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the system pick a free one; getsockname() then tells which.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    socklen_t length = sizeof address;
    ::getsockname(taken, reinterpret_cast<sockaddr *>(&address), &length);

    StepRegistry registry;
    WireProtocol protocol(registry);
    bool listened = false;
    EXPECT_FALSE(WireServer::serveOnce(protocol, ntohs(address.sin_port), [&listened] { listened = true; }));
    // The callback must stay silent, since the port was never listened on.
    EXPECT_FALSE(listened);
    ::close(taken);
}

} // namespace
