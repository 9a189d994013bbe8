/*
 * Start-up settings flow in two stages. The merge of the two ini files is held in memory, where
 * the log settings are picked from it at once. The tunables of the network components are then fed
 * by a table walk that asks SystemConfig for each key, and the merged content is written back
 * last. That order matters: the table walk sees the stored file, while the log settings see the
 * merged one.
 */
#include "StartupPreferences.h"

#include "ConfigService.h"
#include "DownloadAndSaverRequest.h"
#include "ExportHelper.h"
#include "FirmwareChecker.h"
#include "GetUserRequestKivalo.h"
#include "INetworkRequest.h"
#include "IniFile.h"
#include "Logger.h"
#include "ManifestServiceManager.h"
#include "ManifestUploader.h"
#include "OrvaneUpdateChecker.h"
#include "QNetworkReplyWrapper.h"
#include "SystemConfig.h"
#include "UploadFilesRequest.h"

namespace StartupPreferences {

namespace {
const QString kEnvironment = QStringLiteral("Environment");
const char kInitCategory[] = "OrvaneMain::initPreferences";
const char kInjectCategory[] = "OrvaneMain::injectPreferences";

// Surrounding blanks are dropped and the rest must be a whole decimal int: " 30 " gives 30 and
// "010" gives 10, while "", "0x10", "5s" and a value too big for an int fail. A failure still sets
// `number` to 0, so callers must test the result before using it.
bool toNumber(const QString &text, int &number)
{
    bool ok = false;
    number = text.trimmed().toInt(&ok, 10);
    return ok;
}
} // namespace

// 25 keys and the closing null row. The size is also part of the declaration in the header, so a
// new key means raising both. Rows run from top to bottom: with FWSManifestTimeoutSecs = 30 and
// FWSGolfMapTimeoutSecs = 60 the shared tunable ends at 60.
const TuningKey tuningKeys[26] = {
    { "EphemerisDays", &ConfigService::setEphemerisDays },
    { "GetUserRetries", &GetUserRequestKivalo::SetRetryAttempts },
    { "GetUserTimeoutSecs", &GetUserRequestKivalo::SetTimeoutSecs },
    { "GetUserRetryGapSecs", &GetUserRequestKivalo::SetRetryGapSeconds },
    { "FWSUploadTimeoutSecs", &UploadFilesRequest::setTimeoutSeconds },
    { "FWSUploadRetryCount", &UploadFilesRequest::setRetryCount },
    { "FWSUploadRetryRecoverCount", &UploadFilesRequest::setNumRecoverRetries },
    { "FWSManifestPollGapSecs", &ManifestServiceManager::setPollGapSeconds },
    { "FWSManifestTimeoutSecs", &ManifestServiceManager::setTimeoutSeconds },
    { "FWSManifestRetryNetworkCount", &ManifestServiceManager::setNumNetworkRetries },
    { "FWSManifestReReadCount", &ManifestUploader::setNumReadRetries },
    { "FWSManifestMaxActiveDownloads", &ManifestServiceManager::setMaxActiveDownloads },
    { "RequestResendDelaySecs", &QNetworkReplyWrapper::setResendDelaySecs },
    { "RequestResendCount", &QNetworkReplyWrapper::setResendCount },
    { "DASRequestTimeoutSecs", &DownloadAndSaverRequest::setTimeoutSecs },
    { "FirmwareCheckTimeoutSecs", &FirmwareChecker::setTimeoutSeconds },
    { "NetworkDefaultTimeoutSecs", &INetworkRequest::setTimeoutSecsDefault },
    { "NetworkDefaultRetryCount", &INetworkRequest::setRetryCountDefault },
    // Golf maps arrive through the manifest exchange: the same tunables as the two above.
    { "FWSGolfMapTimeoutSecs", &ManifestServiceManager::setTimeoutSeconds },
    { "FWSGolfMapRetryNetworkCount", &ManifestServiceManager::setNumNetworkRetries },
    { "ConfigurationServiceTimeoutSecs", &ConfigService::setTimeoutSeconds },
    { "ConfigurationServiceRetryCount", &ConfigService::setNumNetworkRetries },
    { "KivaloUpdateCheckRetryCount", &OrvaneUpdateChecker::setNumNetworkRetries },
    { "KivaloUpdateCheckTimeoutSecs", &OrvaneUpdateChecker::setTimeoutSeconds },
    { "ClearDefaultCaCertificates", &ConfigService::setClearDefaultCaCertificates },
    { nullptr, nullptr },
};

bool initPreferences()
{
    const QString prefsPath = SystemConfig::GetPrefsIniPath();
    IniFile prefs;
    // The result is not looked at: start-up goes on with whatever was read, and application.ini
    // can still be merged in.
    prefs.ReadFile(prefsPath);

    const QString applicationPath = SystemConfig::GetApplicationIniPath();
    IniFile application;
    if (application.ReadFile(applicationPath))
        prefs.Merge(application, QStringLiteral("App"));
    else
        Logger::LogError(0, kInitCategory, QStringLiteral("Failed to read application-config file %1.").arg(applicationPath));

    QString value;
    int number = 0;
    // The number is used only when the key exists and parses. Otherwise the logger keeps its
    // level, and nothing is logged about it, unlike a bad tuning key.
    if (prefs.GetKeyValue(kEnvironment, QStringLiteral("LogLevel"), value) && toNumber(value, number))
        Logger::GetInstance()->SetLevel(number);
    if (prefs.GetKeyValue(kEnvironment, QStringLiteral("LogWrapSize"), value) && toNumber(value, number))
        Logger::GetInstance()->SetWrapSize(static_cast<unsigned int>(number));

    // The tuning keys come from the file as it stands, before the merged content is written.
    injectPreferences();

    // Not stored, the file stays as it was; the next start merges again.
    int failure = 0;
    // `failure` receives the system's error code, which qt_error_string() turns into text for the
    // log.
    if (!prefs.WriteFile(prefsPath, &failure))
        Logger::LogError(0, kInitCategory,
            QStringLiteral("Not stored: the settings merged with %1 (%2 could not be written: %3)")
                .arg(applicationPath, prefsPath, qt_error_string(failure)));
    return true;
}

void injectPreferences()
{
    // The walk stops at the null setter, so a row without a setter would cut off those after it.
    for (const TuningKey *row = tuningKeys; row->setter; ++row) {
        const QString key = QString::fromLatin1(row->key);
        QString value;
        // An absent key calls no setter: the component keeps the value it has.
        if (!SystemConfig::getKeyValue(kEnvironment, key, value))
            continue;
        Logger::LogInformation(kInjectCategory, QStringLiteral("%1 = %2").arg(key, value));
        int number = 0;
        // A typo must not become a zero time-out: the owner's value stays.
        if (!toNumber(value, number)) {
            Logger::LogError(0, kInjectCategory, QStringLiteral("%1 = %2 is not a number").arg(key, value));
            continue;
        }
        // A plain "0" is a valid number and does get here; only text that does not parse is held
        // back.
        row->setter(number);
    }

    QString homePath;
    if (SystemConfig::getKeyValue(kEnvironment, QStringLiteral("ActivityHomePath"), homePath))
        ExportHelper::setHomePath(homePath);

    // Unlike the keys above this call is made even when the key is absent, with whatever list
    // readNumberList() then returns.
    UploadFilesRequest::setPollGaps(SystemConfig::readNumberList(kEnvironment, QStringLiteral("FWSUploadPollGaps")));
}

} // namespace StartupPreferences
