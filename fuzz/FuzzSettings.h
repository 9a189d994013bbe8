#pragma once

#include "FuzzFile.h"
#include "SystemConfig.h"

#include <QByteArray>
#include <QFile>
#include <QString>

// For targets whose code reads or writes prefs.ini: the user-data folder is a temporary folder
// of this process (FuzzFolder), made at the first call; `prefs` replaces prefs.ini there.
inline QString fuzzUserData(const QByteArray &prefs)
{
    static const FuzzFolder folder;
    static const bool placed = [] {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(folder.path(), folder.path());
        return true;
    }();
    (void)placed;
    QFile file(SystemConfig::GetPrefsIniPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(prefs);
    return folder.path();
}
