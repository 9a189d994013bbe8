#pragma once

#include "hearth_export.h"

// Launching the application at log-in. Linux desktops offer no single place for it that this
// application manages, so every operation is a no-op and the launch is never on.
class HEARTH_EXPORT AutoStart
{
public:
    AutoStart() = delete;

    static bool isLaunchAtStartup();
    static void setLaunchAtStartup(bool launch);
    static void updateAutoStartup();
};
