#pragma once

#include "ILogger.h"

// Forwards UTF-8 lines to the process log.
class OrvaneLogger : public ILogger
{
public:
    void LogError(unsigned int code, const char *category, const std::string &text) override;
    void LogTrace(const char *category, const std::string &text) override;
    void LogInformation(const char *category, const std::string &text) override;
};
