#pragma once

#include "FirmwareUpdateInfo.h"

#include <QStringList>

#include <ostream>

// Field by field; the record itself has no equality, only tests compare whole records.
inline bool operator==(const FirmwareUpdateInfo& a, const FirmwareUpdateInfo& b)
{
    return a.valid == b.valid && a.updateAvailable == b.updateAvailable && a.critical == b.critical
        && a.bleUpdateRequired == b.bleUpdateRequired && a.currentVersion == b.currentVersion
        && a.latestVersion == b.latestVersion && a.urls == b.urls && a.bleUrl == b.bleUrl;
}

inline bool operator!=(const FirmwareUpdateInfo& a, const FirmwareUpdateInfo& b)
{
    return !(a == b);
}

// Every field in a GoogleTest failure message, so a mismatch shows which one differs.
inline void PrintTo(const FirmwareUpdateInfo& info, std::ostream* out)
{
    *out << "{valid=" << info.valid << " updateAvailable=" << info.updateAvailable << " critical=" << info.critical
         << " bleUpdateRequired=" << info.bleUpdateRequired << " current=\"" << info.currentVersion.toStdString()
         << "\" latest=\"" << info.latestVersion.toStdString() << "\" urls=["
         << QStringList(info.urls).join(QLatin1Char(' ')).toStdString() << "] ble=\"" << info.bleUrl.toStdString()
         << "\"}";
}
