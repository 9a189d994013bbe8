/*
 * Defines the interface's destructor once, out of line, for its implementations.
 */
#include "ISettings.h"

ISettings::~ISettings() = default;
