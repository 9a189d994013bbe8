/*
 * Exports other() to other libraries without passing Low.h on to includers.
 */
#pragma once

#include "other_export.h"

OTHER_EXPORT int other();
