// Test helper: installs crash capture, then crashes as told.
//   BedrockCrashChild <dump folder> segv|abort|disabled|uninstalled
#include "BreakpadHandler.h"

#include <cstdlib>
#include <cstring>
#include <sys/resource.h>

namespace {

int *volatile s_nowhere = nullptr;

__attribute__((noinline, no_sanitize("address", "undefined"))) void dereferenceNull()
{
    *s_nowhere = 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    const char *mode = argv[2];
    {
        BreakpadHandler handler(BreakpadHandler::Config{argv[1]});
        if (std::strcmp(mode, "disabled") == 0)
            BreakpadHandler::setEnabled(false);
        if (std::strcmp(mode, "abort") == 0)
            std::abort();
        if (std::strcmp(mode, "uninstalled") != 0)
            dereferenceNull();
    }
    dereferenceNull();
    return 3;
}
