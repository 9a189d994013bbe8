/*
 * Resets an update record by assigning a fresh one, registers its type for queued signals, and
 * compares versions so that equal ones count as newer.
 */
#include "OrvaneUpdateInfo.h"

#include "VersionChecker.h"

OrvaneUpdateInfo::OrvaneUpdateInfo()
{
    // Checks report through queued signals too.
    static const int registered = qRegisterMetaType<OrvaneUpdateInfo>("OrvaneUpdateInfo");
    Q_UNUSED(registered);
}

void OrvaneUpdateInfo::clear()
{
    *this = OrvaneUpdateInfo();
}

bool OrvaneUpdateInfo::isNewer(const OrvaneUpdateInfo &a, const OrvaneUpdateInfo &b)
{
    return !VersionChecker::isOlder(a.version, b.version);
}
