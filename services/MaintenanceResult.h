#pragma once

#include "errands_export.h"

#include <QString>

// The one result code that ends a maintenance run that writes to a watch (firmware update,
// deregistration).
namespace MaintenanceResult {

enum Code { OK = 0, WATCH_ERROR = 1, NETWORK_ERROR = 2, OTHER_ERROR = 3 };

// The name a result is logged under; "UNKNOWN" for any other value.
ERRANDS_EXPORT QString name(int result);

} // namespace MaintenanceResult
