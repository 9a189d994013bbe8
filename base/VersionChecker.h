#pragma once

#include "bedrock_export.h"

#include <QString>

// Compares dotted version texts part by part as numbers ("1.10" is newer than "1.9").
class BEDROCK_EXPORT VersionChecker
{
public:
    // True when `current` is older than `latest`; a part that is not a number counts 0.
    static bool isOlder(const QString &current, const QString &latest);
};
