/*
 * Maps each result code to a string spelled like its enumerator; an int outside the four, such as
 * 7, takes the default branch.
 */
#include "MaintenanceResult.h"

namespace MaintenanceResult {

QString name(int result)
{
    switch (result) {
    case OK:
        return QStringLiteral("OK");
    case WATCH_ERROR:
        return QStringLiteral("WATCH_ERROR");
    case NETWORK_ERROR:
        return QStringLiteral("NETWORK_ERROR");
    case OTHER_ERROR:
        return QStringLiteral("OTHER_ERROR");
    default:
        return QStringLiteral("UNKNOWN");
    }
}

} // namespace MaintenanceResult
