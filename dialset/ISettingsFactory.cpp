/*
 * Picks the settings class by whether the watch has a REST interface.
 */
#include "ISettingsFactory.h"

#include "FileSettings_p.h"
#include "RestSettings_p.h"

ISettings *ISettingsFactory::create(const FitnessDeviceInfo &info)
{
    if (info.hasRestInterface())
        return new RestSettings(info);
    return new FileSettings(info);
}
