/*
 * Converts each text from UTF-8 to QString and hands it to the Logger function of the same name,
 * passing code and category through unchanged.
 */
#include "OrvaneLogger.h"

#include "Logger.h"

#include <QString>

void OrvaneLogger::LogError(unsigned int code, const char *category, const std::string &text)
{
    Logger::LogError(code, category, QString::fromStdString(text));
}

void OrvaneLogger::LogTrace(const char *category, const std::string &text)
{
    Logger::LogTrace(category, QString::fromStdString(text));
}

void OrvaneLogger::LogInformation(const char *category, const std::string &text)
{
    Logger::LogInformation(category, QString::fromStdString(text));
}
