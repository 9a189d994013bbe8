/*
 * Makes value types known to Qt's meta-type system by name, as a side effect of constructing one
 * static object. A queued connection has to copy its arguments, and Qt refuses one whose argument
 * types it does not know.
 */
#include "RegisterMetaTypes.h"

#include "DeviceDetails.h"
#include "FitnessDeviceInfo.h"
#include "FitnessFile.h"
#include "Preferences.h"
#include "SessionError.h"
#include "SessionID.h"
#include "SessionSettings.h"
#include "UserProfile.h"

#include <QMetaType>
#include <QVector>

#include <cstddef>

RegisterMetaTypes::RegisterMetaTypes()
{
    qRegisterMetaType<SessionID>("SessionID");
    qRegisterMetaType<SessionError>("SessionError");
    qRegisterMetaType<FitnessDeviceInfo>("FitnessDeviceInfo");
    qRegisterMetaType<QVector<FitnessFile>>("QVector<FitnessFile>");
    qRegisterMetaType<QFitnessFileMap>("QFitnessFileMap");
    qRegisterMetaType<SessionSettings>("SessionSettings");
    qRegisterMetaType<DeviceDetails>("DeviceDetails");
    // size_t is unsigned long here: this only adds the name.
    qRegisterMetaType<size_t>("size_t");
    qRegisterMetaType<UserProfile>("UserProfile");
    qRegisterMetaType<PreferenceData>("PreferenceData");
}

namespace {
// Constructed during static initialisation, so the names exist before main runs when the library
// is linked at start.
const RegisterMetaTypes gRegisterMetaTypes;
}
