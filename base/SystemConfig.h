#pragma once

#include "bedrock_export.h"

#include <QString>

#include <string>

// The one configuration object: every file place of the system, and (read from prefs.ini on
// each call) every setting. All operations are class functions.
class BEDROCK_EXPORT SystemConfig
{
public:
    static SystemConfig *GetInstance();

    static void SetDesktopFolders(const QString &userDataPath, const QString &homePath);
    // A test path replaces the user-data folder and the Resources, translations and bin folders.
    static void SetTestPath(const QString &path);
    static QString GetTestPath();
    // `path` unchanged without a test path; else the test path joined with `subName` (when given).
    static QString GetPath(const QString &path, const char *subName);

    static QString GetUserDataPath();
    static QString GetPrefsIniPath();
    static QString GetMinidumpPath();
    static QString GetManifestCachePath();
    static QString GetNetworkCachePath();
    static QString GetLegalFlagFile();
    static QString GetApplicationPath();
    static QString GetResourcesPath();
    static QString GetApplicationIniPath();
    static QString GetLicensesFilePath();
    static QString GetLocalesFileName();
    static QString GetTranslationsPath();
    static QString GetBinPath();
    static QString GetMinidumpDumpExePath();
    static QString GetPluginsPath();
    static QString GetPluginPath(const QString &name);
    static QString GetUsersDownloadsPath();
    static QString GetRegistryPath();
    static QString GetRegistryCleanupExePath();

    // Creates the folder with every missing level; true when it exists afterwards.
    static bool CreateFolder(const QString &path);
    static bool CreateUserProfile();
    // The terms of an older version were accepted, the current ones not yet.
    static bool IsUpgradingV1toV2();

    static QString GetUserAgentFormat();
    static void SetUserAgentFormat(const QString &format);
    static void GetSystemInfo(QString &productType, QString &osVersion, QString &extra);
    static QString ApplicationShortName();

    static std::string QStringToString(const QString &text);
    static QString StringToQString(const std::string &text);
    static std::wstring QStringToWString(const QString &text);
    static QString WStringToQString(const std::wstring &text);

private:
    SystemConfig() = default;

    QString m_testPath;
    QString m_userDataPath;
    QString m_homePath;
    QString m_userAgentFormat;
};
