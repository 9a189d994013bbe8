#pragma once

#include "dialset_export.h"

class FitnessDeviceInfo;
class ISettings;

class DIALSET_EXPORT ISettingsFactory
{
public:
    // Default settings for that watch model, owned by the caller.
    static ISettings *create(const FitnessDeviceInfo &info);
};
