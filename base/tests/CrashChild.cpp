// Test helper: installs crash capture, then crashes as told.
//   BedrockCrashChild <dump folder> segv|abort|thread|overflow|disabled|uninstalled
#include "BreakpadHandler.h"

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <thread>

namespace {

int *volatile s_nowhere = nullptr;

__attribute__((noinline, no_sanitize("address", "undefined"))) void dereferenceNull()
{
    *s_nowhere = 1;
}

volatile int s_keepGoing = 1;

// Runs the main thread out of stack, so the handler must work on its own stack.
__attribute__((noinline, no_sanitize("address", "undefined"))) int recurse(int depth)
{
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    if (!s_keepGoing)
        return 0;
    return recurse(depth + 1) + frame[0];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const rlimit noCore { 0, 0 };
    setrlimit(RLIMIT_CORE, &noCore);

    const char *mode = argv[2];
    {
        BreakpadHandler handler(BreakpadHandler::Config { argv[1] });
        if (std::strcmp(mode, "disabled") == 0)
            BreakpadHandler::setEnabled(false);
        if (std::strcmp(mode, "abort") == 0)
            std::abort();
        if (std::strcmp(mode, "overflow") == 0)
            recurse(0);
        if (std::strcmp(mode, "thread") == 0)
            std::thread(dereferenceNull).join();
        if (std::strcmp(mode, "uninstalled") != 0)
            dereferenceNull();
    }
    dereferenceNull();
    return 3;
}
