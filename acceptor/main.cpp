// The application's executable: the command line to OrvaneMain's parameters, then its event
// loop. The launcher returns 0 whatever the loop gives.
#include "CommandLine.h"
#include "OrvaneMain.h"

int main(int argc, char **argv)
{
    setOpenGlBugList();
    bool test = false;
    OrvaneMain::Parameters parameters;
    parseOptions(argc, argv, test, parameters);
    OrvaneMain orvane(argc, argv, parameters);
    if (orvane.isInitialised())
        orvane.ExecApp();
    return 0;
}
