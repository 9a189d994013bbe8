#pragma once

#include "hearth_export.h"

// The preference steps of start-up: prefs.ini merged with application.ini, the log settings,
// and the tuning keys of section "Environment" handed to the static tunables of the network
// components.
namespace StartupPreferences {

struct TuningKey
{
    const char *key;
    void (*setter)(int);
};

// In order of application; where two keys share a setter the later wins. Ends with a null
// setter.
HEARTH_EXPORT extern const TuningKey tuningKeys[26];

// Reads prefs.ini, merges application.ini (section "App" values win), applies "LogLevel" and
// "LogWrapSize" from the merged content, injects the tuning keys as stored on disk, then writes
// the merged content back (logged as an Error when it cannot be). Always true.
HEARTH_EXPORT bool initPreferences();
HEARTH_EXPORT void injectPreferences();

} // namespace StartupPreferences
