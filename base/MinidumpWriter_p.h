#pragma once

#include <csignal>
#include <sys/types.h>

// Writes a minidump of the calling process from inside a signal handler: system info, the
// exception (signal, code, address), the crashing thread with its registers and stack, and
// the loaded modules from /proc/self/maps. Only async-signal-safe calls are made and all
// working memory is static, so one dump can be written at a time.
class MinidumpWriter
{
public:
    // Facts that cannot be asked for safely in signal context; call once before a crash.
    static void prepare();

    // Creates `path` (mode 0600, never over an existing file) and writes the dump into it.
    static bool write(
        const char *path, int signal, const siginfo_t *info, const void *ucontext, pid_t threadId);
};
