#pragma once

#include "bedrock_export.h"

#include <string>

// Logging for code that works with UTF-8 byte strings; implementations forward to Logger.
class BEDROCK_EXPORT ILogger
{
public:
    virtual ~ILogger();

    virtual void LogError(unsigned int code, const char *category, const std::string &text) = 0;
    virtual void LogTrace(const char *category, const std::string &text) = 0;
    virtual void LogInformation(const char *category, const std::string &text) = 0;
};
