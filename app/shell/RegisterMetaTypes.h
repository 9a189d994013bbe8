#pragma once

#include "hearth_export.h"

// Registers the value types that travel through queued signals between the session threads and
// the GUI thread. One instance lives in the library and runs when the library is loaded.
class HEARTH_EXPORT RegisterMetaTypes
{
public:
    RegisterMetaTypes();
};
