/*
 * Keeps the folder, descriptor and handler in this order, because members are built as declared
 * and each initialiser uses the one before.
 */
#pragma once

#include "BreakpadHandler.h"
#include "ExceptionHandler_p.h"
#include "MinidumpDescriptor_p.h"

class BreakpadHandler::Impl
{
public:
    explicit Impl(const Config &config);

    static bool filterCallback(void *context);
    static bool minidumpCallback(const MinidumpDescriptor &descriptor, void *context, bool succeeded);

private:
    std::string m_dumpDirectory;
    MinidumpDescriptor m_descriptor;
    ExceptionHandler m_handler;
};
