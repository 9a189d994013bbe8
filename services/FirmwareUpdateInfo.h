#pragma once

#include "errands_export.h"

#include <QList>
#include <QMetaType>
#include <QString>

// The answer of one firmware check of a watch. Without `valid` the other fields mean nothing.
// Each URL of `urls` ends with the id text ("0x%08x") of the watch file it fills.
class ERRANDS_EXPORT FirmwareUpdateInfo
{
public:
    // Registers the meta type (once per process), so the record can cross queued connections.
    FirmwareUpdateInfo();

    void clear();

    bool valid;
    bool updateAvailable;
    bool critical;
    bool bleUpdateRequired;
    // "0.0.0" for a watch in recovery mode.
    QString currentVersion;
    // Major.Minor.Build of the service's firmware.
    QString latestVersion;
    QList<QString> urls;
    // Empty when the service offers no BLE firmware.
    QString bleUrl;
    // The service answered a request for this firmware that it is busy until then (seconds
    // since 1970 on the process's clock, Util::Time); 0 when it named no such time.
    qint64 busyUntilSecs;
};

Q_DECLARE_METATYPE(FirmwareUpdateInfo)
