/*
 * Gives each new record a defined empty state and registers its type through a static initialised
 * on the first construction only.
 */
#include "FirmwareUpdateInfo.h"

FirmwareUpdateInfo::FirmwareUpdateInfo()
{
    static const int registered = qRegisterMetaType<FirmwareUpdateInfo>("FirmwareUpdateInfo");
    Q_UNUSED(registered)
    clear();
}

void FirmwareUpdateInfo::clear()
{
    valid = false;
    updateAvailable = false;
    critical = false;
    bleUpdateRequired = false;
    currentVersion.clear();
    latestVersion.clear();
    urls.clear();
    bleUrl.clear();
    busyUntilSecs = 0;
}
