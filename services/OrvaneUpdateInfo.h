#pragma once

#include "errands_export.h"

#include <QMetaType>
#include <QString>

// One available version of the application, as the update description offers it.
class ERRANDS_EXPORT OrvaneUpdateInfo
{
public:
    OrvaneUpdateInfo();

    void clear();
    // True when a's version is not older than b's.
    static bool isNewer(const OrvaneUpdateInfo &a, const OrvaneUpdateInfo &b);

    bool valid = false;
    bool isUpdate = false;
    QString currentVersion;
    QString version;
    QString url;
    qint64 fileSize = 0;
    // Compared character for character.
    QString sha256;
    // Empty when there is none or the running version may not take it.
    QString patchUrl;
    qint64 patchFileSize = 0;
    QString patchSha256;
    QString patchMinVersion;
    QString minOSVersion;
    // The offered version needs the same system as the newest one of the description.
    bool isLatest = false;
    QString latestMinOSVersion;
};

Q_DECLARE_METATYPE(OrvaneUpdateInfo)
