#pragma once

#include "bedrock_export.h"

#include <QString>

// Facts about the running operating system, for requests and the update check.
class BEDROCK_EXPORT SysInfo
{
public:
    static QString productType();
    static QString OSVersion();
    // Display name of an OS code; empty for an unknown code.
    static QString getNameFromOSVersion(const QString &code);
    // Whether the running system meets the minimum OS `code`; unknown codes are met.
    static bool SystemIsOrNewer(const QString &code);
};
