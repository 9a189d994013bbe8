/*
 * Declares low(), the exported function that high() and other() build on.
 */
#pragma once

#include "low_export.h"

LOW_EXPORT int low();
