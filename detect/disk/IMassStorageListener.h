#pragma once

#include "ILogger.h"
#include "MassStorageInfo.h"

#include <QVector>

// What the platform disk detector reports to: single disks, the list at start, log lines.
class IMassStorageListener : public ILogger
{
public:
    ~IMassStorageListener() override = default;

    virtual void storageAdd(const MassStorageInfo &info) = 0;
    virtual void storageRemove(const MassStorageInfo &info) = 0;
    virtual void storageChange(bool added, const QVector<MassStorageInfo> &list) = 0;
};
