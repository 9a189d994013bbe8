#pragma once

#include <QMetaType>
#include <QString>

// One watch disk: the serial number equals the watch's MUID; the mount path ends in "/".
class MassStorageInfo
{
public:
    QString serialNumber;
    // Empty for disks found at start.
    QString volumeLabel;
    QString mountPath;
};

Q_DECLARE_METATYPE(MassStorageInfo)
