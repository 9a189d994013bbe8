#pragma once

#include "ILogger.h"

// The logger of a connection without debug bit 0: says nothing.
class NullLogger : public ILogger
{
public:
    void LogError(unsigned int, const char *, const std::string &) override {}
    void LogTrace(const char *, const std::string &) override {}
    void LogInformation(const char *, const std::string &) override {}
};
