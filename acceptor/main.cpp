// The application's executable: the command line to OrvaneMain's parameters, then its event
// loop, or with --test the step server that runs the application for a step client. The
// launcher returns 0 whatever the loop gives.
#include "CommandLine.h"
#include "OrvaneMain.h"
#include "TestContext.h"

int main(int argc, char **argv)
{
    bool test = false;
    OrvaneMain::Parameters parameters;
    parseOptions(argc, argv, test, parameters);
    // Before any thread starts, the step server's application included.
    OrvaneMain::prepareEnvironment(parameters);
    if (test) {
        gTestContext.waitForTests(argc, argv, parameters);
        return 0;
    }
    OrvaneMain orvane(argc, argv, parameters);
    if (orvane.isInitialised())
        orvane.ExecApp();
    return 0;
}
