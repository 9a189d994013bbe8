#pragma once

#include "bedrock_export.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>
#include <string>

class QTranslator;

namespace Json {
class Value;
}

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
    // Catalogue names of a locale ("SelvarUI_de_DE" ...), with ".qm" and then the folder on request.
    static QStringList GetUserLocalePaths(const QString &locale, bool withPath, bool withExtension);
    // Installs every catalogue of `locale` that loads; the caller owns the translators returned.
    static QList<QTranslator *> InstallTranslators(QString locale);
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

    // Generic settings of prefs.ini, read afresh on every call. Writers serialise their
    // read-change-write of the file through one process-wide lock.
    // Every writer of a setting, here and below, says as setKeyValue does whether its change was stored.
    static bool getKeyValue(const QString &section, const QString &key, QString &value);
    // True only when the key is present and holds an unsigned decimal number.
    static bool getKeyValue(const QString &section, const QString &key, unsigned long long &value);
    // As the 64-bit reader, as seconds since 1970 in 32 bits; later times give 4294967295.
    static bool getTimeKeyValue(const QString &section, const QString &key, unsigned int &value);
    static int getIntValue(const QString &section, const QString &key);
    // A flag of section "App": "true"/"false" in any case, else `defaultValue`.
    static bool isEnabled(const QString &key, bool defaultValue);
    // Whether a key's value is a secret, which the log shows as "***": its name holds one of
    // the stems of secret names (pass, token, key, auth, cookie, session ...) in any case.
    static bool isSecretKey(const QString &key);
    // `value` as the log shows it: "***" when the key's value is a secret.
    static QString loggableValue(const QString &key, const QString &value);
    // Writes the whole file only when the value changes. False when the change could not be
    // stored (the file stays as it was), which is logged as an Error.
    static bool setKeyValue(const QString &section, const QString &key, const QString &value);
    static bool setEnabled(const QString &key);
    static QStringList getKeys(const QString &section);
    // Comma-separated non-zero integers; other entries are logged and skipped.
    static QVector<int> readNumberList(const QString &section, const QString &key);

    static QString getApplicationVersionFromIni();
    static QString ApplicationVersion();
    static bool setApplicationVersionInIni(const QString &version);
    static QString GetPalloURL();
    static bool SetPalloURL(QString value);
    // The fixed part of the key that scrambles the account tokens of a watch's preferences;
    // shipped in application.ini. Empty when missing.
    static QString GetPreferencesTokenKey();
    // The client key the account's registration page is opened with; the shipped one unless
    // "RegistrationClientKey" is set. Never logged in clear.
    static QString GetRegistrationClientKey();
    static bool GetHasSuccessfullyScannedForPlaylists();
    static bool SetHasSuccessfullyScannedForPlaylists();
    static QString GetPlaylistFolderRoot();
    // As setKeyValue, without a log line unless the change could not be stored.
    static bool SetPlaylistFolderRoot(const QString &folder);
    static QString GetiTunesLibraryPathOverride();
    static bool GetDisableTrackCheck();
    static bool SetDisableTrackCheck(bool disable);
    static bool GetAutoOpenExportUrls();
    static bool GetAutoOpenFileExportFolder();
    static bool SetAutoOpenFileExportFolder(bool open);
    static bool GetDisableLegacyITunesCheck();
    static bool GetDisableWatchAutoPlaylists();
    static bool IsForceCourseUpdatesEnabled();
    static int GetSkippedFirmwareCount(const QString &firmwareId);
    static bool CanSkipFirmwareUpdate(const QString &firmwareId);
    static bool UpdateSkippedFirmware(const QString &firmwareId);
    static bool ResetSkippedFirmware(const QString &firmwareId);
    static bool IsDrumaRestEnabled(const QString &softwareVersion);
    static bool IsDrumaRestDisabled(const QString &softwareVersion);
    static QString GetStepFileLogDir();
    static QString GetCourseIndexLogDir();
    static QString GetCoursePayloadLogDir();
    static int GetUploadTimeoutSecs();
    static int GetRenvikRegistrationPollSecs();
    static int GetRenvikRegistrationTimeoutSecs();
    static int GetOpenUrlDelay();
    static int GetUSBLogging();
    static bool KeepNetworkCache();
    static QString GetLocale();
    static bool SetLocale(const QString &locale);
    static bool getUserProgram(QString &program);
    // The per-locale address, else the general one; an empty locale means GetLocale().
    static QString GetCustomerSupportUrl(QString locale);
    static QVector<int> GetRetryUploadMinGaps();
    // The page a proxy test asks for over plain HTTP: the service's public root unless
    // "ProxyTestUrl" is set.
    static QString GetProxyTestUrl();
    // Whether "ForceCommands" lists the command, in any letter case.
    static bool HaveForceCommand(QString command);
    // Removes every exact entry; true only when the list changed and the file was written.
    static bool RemoveForceCommand(QString command);
    static bool IsCrashReportingEnabled();
    static bool DoWorkoutRepair();

    // Service environment: the configuration document's address for "PalloURL", from the
    // defaults document that libHearth compiles in; empty when that cannot be read.
    static bool getConfigServiceDefaults(Json::Value &defaults);
    static QString GetDefaultConfigUrl();
    static QString GetPrivacyUrl(QString environment, QString locale);
    static QString GetKivaloActivityUrlOverride(const QString &defaultUrl, int activityNumber);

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
