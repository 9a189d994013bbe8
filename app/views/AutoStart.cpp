#include "AutoStart.h"

bool AutoStart::isLaunchAtStartup()
{
    return false;
}

void AutoStart::setLaunchAtStartup(bool)
{ }

void AutoStart::updateAutoStartup()
{ }
