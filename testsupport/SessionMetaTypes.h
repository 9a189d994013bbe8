#pragma once

#include "DeviceDetails.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFile.h"
#include "SessionError.h"
#include "SessionID.h"
#include "SessionSettings.h"

#include <QMetaType>

#include <cstddef>

// What the application registers before the first watch is added, so that session results
// cross threads by queued connections.
inline void registerSessionMetaTypes()
{
    qRegisterMetaType<SessionID>("SessionID");
    qRegisterMetaType<SessionError>("SessionError");
    qRegisterMetaType<FitnessDeviceInfo>("FitnessDeviceInfo");
    qRegisterMetaType<QFitnessFileMap>("QFitnessFileMap");
    qRegisterMetaType<SessionSettings>("SessionSettings");
    qRegisterMetaType<DeviceDetails>("DeviceDetails");
    qRegisterMetaType<size_t>("size_t");
}
