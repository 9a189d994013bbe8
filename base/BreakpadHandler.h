#pragma once

#include "bedrock_export.h"

#include <memory>
#include <string>

// Crash capture for the whole process: while an instance exists, a fatal signal writes a
// minidump into the configured folder before the process ends.
class BEDROCK_EXPORT BreakpadHandler
{
public:
    struct Config
    {
        std::string dumpDirectory; // UTF-8
    };

    explicit BreakpadHandler(const Config &config);
    ~BreakpadHandler();

    BreakpadHandler(const BreakpadHandler &) = delete;
    BreakpadHandler &operator=(const BreakpadHandler &) = delete;

    // Process-wide; a crash while disabled leaves no dump.
    static void setEnabled(bool on);

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
