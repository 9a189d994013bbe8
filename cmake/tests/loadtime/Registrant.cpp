/*
 * Enrols once while globals are initialised, with no call from main().
 */
#include "Registry.h"

namespace {
const bool enrolledAtLoad = (enrol(), true);
}
