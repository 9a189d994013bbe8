/*
 * Exports high() to other libraries without passing Low.h on to includers.
 */
#pragma once

#include "high_export.h"

HIGH_EXPORT int high();
