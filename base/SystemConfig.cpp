/*
 * Works out where the program's files live and reads and writes its settings. Paths are built from
 * folders held in one shared instance, so those must be set before paths below the user-data
 * folder are asked for; a test path, when set, takes the place of several of them. Settings are
 * read from prefs.ini afresh at each lookup, and typed getters turn the stored text into flags,
 * numbers or lists. Writers hold one lock while they read the whole file, change a key and write
 * everything back. The configuration URL comes from a bundled JSON document, chosen by a stored
 * environment name.
 */
#include "SystemConfig.h"

#include "IniFile.h"
#include "Logger.h"
#include "SysInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QTranslator>
#include <json/json.h>
#include <limits>
#include <memory>

namespace {

// No folder, no place: a settings, log or cache file never lands relative to the working
// directory, wherever a tool or a test happens to run.
QString joined(const QString &folder, const QString &name)
{
    // Emptiness travels along a chain of calls: with no user-data folder GetPrefsIniPath() is
    // empty as well, which readPrefs() and writePrefs() test for.
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + name;
}

// In the fallback, canonicalFilePath() follows the /proc link to the real executable; without it
// the result would be the folder of the link, not that of the program.
QString applicationFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Library users without an application object (tools, tests) still get the program's folder.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString createdWithParents(const QString &folder)
{
    // The path is returned even when the folder could not be made, so a caller learns of a failure
    // only on using it. An empty path creates nothing.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    return folder;
}

const QString appSection = QStringLiteral("App");
const QString environmentSection = QStringLiteral("Environment");
const char defaultsResource[] = ":/resources/orvaneConfigServiceDefaults.json";
const QString privacyFormat = QStringLiteral("https://www.marlek.com/%1/privacy/sports/");
// CanSkipFirmwareUpdate() allows a skip while the stored count is below this: 0, 1 and 2 pass, 3
// does not.
const int maxFirmwareSkips = 3;

// Every read-change-write of prefs.ini holds this, so concurrent writers lose no update.
QRecursiveMutex &prefsLock()
{
    // Recursive because UpdateSkippedFirmware() holds it while calling setKeyValue(), which locks
    // it again on the same thread; a plain mutex would deadlock there.
    static QRecursiveMutex lock;
    return lock;
}

IniFile readPrefs()
{
    // Each call gives a separate copy of the settings, so a change to it takes effect only once
    // writePrefs() has stored it. Without a user-data folder no file is read.
    IniFile prefs;
    const QString path = SystemConfig::GetPrefsIniPath();
    if (!path.isEmpty())
        prefs.ReadFile(path);
    return prefs;
}

QString textValue(const QString &section, const QString &key)
{
    // The found flag is dropped here; a caller that must tell a missing key from an empty value
    // uses getKeyValue() directly.
    QString value;
    SystemConfig::getKeyValue(section, key, value);
    return value;
}

QString flagText(bool flag)
{
    return IniFile::ToString(flag);
}

// The whole store into prefs.ini. A change that could not be stored is an Error of the log,
// naming the change (`what`) and the cause; the file stays as it was.
bool writePrefs(IniFile &prefs, const char *category, const QString &what)
{
    const QString path = SystemConfig::GetPrefsIniPath();
    if (path.isEmpty()) {
        Logger::LogError(0, category, QStringLiteral("Not stored: %1 (no user-data folder is set)").arg(what));
        return false;
    }
    // Receives the system error number of a failed write, which qt_error_string() turns into the
    // cause given in the log.
    int number = 0;
    if (prefs.WriteFile(path, &number))
        return true;
    Logger::LogError(0, category,
        QStringLiteral("Not stored: %1 (%2 could not be written: %3)")
            .arg(what, path, qt_error_string(number)));
    return false;
}

} // namespace

SystemConfig *SystemConfig::GetInstance()
{
    // Created on first use, which C++ makes safe across threads. The setters below change its
    // members without a lock, so they belong in start-up, before other threads ask for paths.
    static SystemConfig instance;
    return &instance;
}

void SystemConfig::SetDesktopFolders(const QString &userDataPath, const QString &homePath)
{
    // A test path hides the user-data folder but not the home folder, which
    // GetUsersDownloadsPath() uses directly.
    GetInstance()->m_userDataPath = userDataPath;
    GetInstance()->m_homePath = homePath;
}

void SystemConfig::SetTestPath(const QString &path)
{
    // One trailing separator is cut, so "/tmp/t/" is kept as "/tmp/t" and joined() adds no double
    // slash. Passing an empty path ends the redirection, since GetPath() tests for that.
    QString stored = QDir::toNativeSeparators(path.trimmed());
    if (stored.endsWith(QDir::separator()))
        stored.chop(1);
    GetInstance()->m_testPath = stored;
}

QString SystemConfig::GetTestPath()
{
    return GetInstance()->m_testPath;
}

// Returns `path` unless a test path is set. Then `path` is ignored: a null `subName` gives the
// test path itself, any other a folder below it. With "/tmp/t", user data is in "/tmp/t" and the
// resources are in "/tmp/t/Resources".
QString SystemConfig::GetPath(const QString &path, const char *subName)
{
    const QString &testPath = GetInstance()->m_testPath;
    if (testPath.isEmpty())
        return path;
    if (!subName)
        return QDir::toNativeSeparators(testPath);
    return QDir::toNativeSeparators(joined(testPath, QString::fromUtf8(subName)));
}

QString SystemConfig::GetUserDataPath()
{
    return GetPath(GetInstance()->m_userDataPath, nullptr);
}

QString SystemConfig::GetPrefsIniPath()
{
    return joined(GetUserDataPath(), QStringLiteral("prefs.ini"));
}

QString SystemConfig::GetMinidumpPath()
{
    return createdWithParents(joined(GetUserDataPath(), QStringLiteral("crash-reports")));
}

QString SystemConfig::GetManifestCachePath()
{
    return createdWithParents(joined(GetUserDataPath(), QStringLiteral("manifest-cache")));
}

QString SystemConfig::GetNetworkCachePath()
{
    // Gives only the name; unlike the crash-report and manifest folders, this one is not created
    // here.
    return joined(GetUserDataPath(), QStringLiteral("network-cache"));
}

QString SystemConfig::GetLegalFlagFile()
{
    return joined(GetUserDataPath(), QStringLiteral("LegalTermsFile1"));
}

QString SystemConfig::GetApplicationPath()
{
    // Ends with a slash, unlike GetBinPath(), so a file name can be appended directly. A test path
    // has no effect on it.
    return QDir::toNativeSeparators(applicationFolder() + QLatin1Char('/'));
}

QString SystemConfig::GetResourcesPath()
{
    return GetPath(joined(applicationFolder(), QStringLiteral("Resources")), "Resources");
}

QString SystemConfig::GetApplicationIniPath()
{
    return joined(GetResourcesPath(), QStringLiteral("application.ini"));
}

QString SystemConfig::GetLicensesFilePath()
{
    return joined(GetResourcesPath(), QStringLiteral("licenses.html"));
}

QString SystemConfig::GetLocalesFileName()
{
    return joined(GetResourcesPath(), QStringLiteral("Locales.json"));
}

QString SystemConfig::GetTranslationsPath()
{
    return GetPath(joined(applicationFolder(), QStringLiteral("translations")), "translations");
}

QStringList SystemConfig::GetUserLocalePaths(const QString &locale, bool withPath, bool withExtension)
{
    // The order here is the order of the result and of installation. For locale "de" the first
    // name is "MarlekSupporter_de", with ".qm" and the folder added on request.
    static const char *const baseNames[] = { "MarlekSupporter", "SelvarUI", "Wharf" };
    QStringList names;
    for (const char *base : baseNames) {
        QString name = QLatin1String(base) + QLatin1Char('_') + locale;
        if (withExtension)
            name += QLatin1String(".qm");
        names.append(withPath ? joined(GetTranslationsPath(), name) : name);
    }
    return names;
}

QList<QTranslator *> SystemConfig::InstallTranslators(QString locale)
{
    QList<QTranslator *> installed;
    const QString folder = GetTranslationsPath();
    for (const QString &name : GetUserLocalePaths(locale, false, false)) {
        // The default search also tries the name cut at its last "_" or ".", so "de_DE"
        // finds a catalogue made for "de" and an empty locale the bare base name.
        auto translator = std::make_unique<QTranslator>();
        // Ownership is released only after both steps succeed; otherwise the translator is deleted
        // at the end of this round. Qt does not take over an installed translator, so the caller
        // owns the returned ones and must keep them alive while their texts are needed.
        if (translator->load(name, folder) && QCoreApplication::installTranslator(translator.get()))
            installed.append(translator.release());
    }
    return installed;
}

QString SystemConfig::GetBinPath()
{
    // Normally the program's own folder; only under a test path is it a separate "bin" folder.
    return GetPath(applicationFolder(), "bin");
}

QString SystemConfig::GetMinidumpDumpExePath()
{
    return joined(GetBinPath(), QStringLiteral("minidump_dump"));
}

QString SystemConfig::GetPluginsPath()
{
    // Does not go through GetPath(), so plugins are loaded from beside the program even when a
    // test path is set.
    return joined(applicationFolder(), QStringLiteral("plugins"));
}

QString SystemConfig::GetPluginPath(const QString &name)
{
    return joined(GetPluginsPath(), QStringLiteral("lib%1.so").arg(name));
}

QString SystemConfig::GetUsersDownloadsPath()
{
    const QString downloads = joined(GetInstance()->m_homePath, QStringLiteral("Downloads"));
    // One level only: a missing home folder is not made here.
    if (!QFileInfo(downloads).isDir())
        QDir().mkdir(downloads);
    return QDir::toNativeSeparators(downloads);
}

QString SystemConfig::GetRegistryPath()
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
}

QString SystemConfig::GetRegistryCleanupExePath()
{
    return QString();
}

bool SystemConfig::CreateFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    // Made absolute and cleaned first, so the walk below meets no "..", doubled or trailing slash
    // and is sure to arrive at "/".
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());

    QString ancestor = absolute;
    // Climbs to the nearest folder that exists. For "/a/b/c" with only "/a" present it tries
    // "/a/b/c", "/a/b" and "/a". If even "/" is no folder, the climb ends in failure instead of
    // looping.
    while (!QFileInfo(ancestor).isDir()) {
        if (ancestor == QLatin1String("/"))
            return false;
        const int slash = ancestor.lastIndexOf(QLatin1Char('/'));
        // A slash at index 0 means the parent is the root; left(0) would give an empty string
        // instead of "/".
        ancestor = slash <= 0 ? QStringLiteral("/") : ancestor.left(slash);
    }
    if (ancestor == absolute)
        return true;

    // Drops the ancestor and the slash after it: with "/a" (size 2), mid(3) of "/a/b/c" is "b/c".
    // The root is itself the slash, so only one character goes. The rest must be relative for
    // mkpath() to work below the ancestor.
    const QString rest = absolute.mid(ancestor == QLatin1String("/") ? 1 : ancestor.size() + 1);
    return QDir(ancestor).mkpath(rest);
}

bool SystemConfig::CreateUserProfile()
{
    return CreateFolder(GetUserDataPath());
}

bool SystemConfig::IsUpgradingV1toV2()
{
    // True while the old EULAFile is there and the current legal flag file is not, so creating the
    // latter ends the upgrade state. Without a user-data folder both names are empty, nothing
    // exists, and the answer is false.
    return QFileInfo::exists(joined(GetUserDataPath(), QStringLiteral("EULAFile")))
        && !QFileInfo::exists(GetLegalFlagFile());
}

QString SystemConfig::GetUserAgentFormat()
{
    // "%1" and "%2" are left in the text for the caller to fill. An empty format stands for the
    // default, so setting an empty one goes back to it.
    const QString &format = GetInstance()->m_userAgentFormat;
    return format.isEmpty() ? QStringLiteral("Orvane/%1-%2") : format;
}

void SystemConfig::SetUserAgentFormat(const QString &format)
{
    GetInstance()->m_userAgentFormat = format;
}

void SystemConfig::GetSystemInfo(QString &productType, QString &osVersion, QString &extra)
{
    productType = QStringLiteral("linux");
    osVersion = SysInfo::OSVersion();
    extra = QString();
}

QString SystemConfig::ApplicationShortName()
{
    return QStringLiteral("MS");
}

std::string SystemConfig::QStringToString(const QString &text)
{
    return text.toUtf8().toStdString();
}

QString SystemConfig::StringToQString(const std::string &text)
{
    // The length is passed along, so text with a zero character in it is not cut short there.
    return QString::fromUtf8(text.data(), int(text.size()));
}

std::wstring SystemConfig::QStringToWString(const QString &text)
{
    return text.toStdWString();
}

QString SystemConfig::WStringToQString(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

bool SystemConfig::getKeyValue(const QString &section, const QString &key, QString &value)
{
    return readPrefs().GetKeyValue(section, key, value);
}

bool SystemConfig::getKeyValue(const QString &section, const QString &key, unsigned long long &value)
{
    QString text;
    if (!getKeyValue(section, key, text))
        return false;
    bool ok = false;
    // Text that is not a decimal number, or is too large, sets `value` to 0 and returns false,
    // while a missing key returns before `value` is touched. Callers must therefore check the
    // result before using `value`.
    value = text.toULongLong(&ok, 10);
    return ok;
}

bool SystemConfig::getTimeKeyValue(const QString &section, const QString &key, unsigned int &value)
{
    unsigned long long seconds = 0;
    if (!getKeyValue(section, key, seconds))
        return false;
    // Too large a number is held at the top rather than wrapped: 4294967296 becomes 4294967295,
    // where a plain cast would give 0.
    value = unsigned(qMin<unsigned long long>(seconds, std::numeric_limits<unsigned int>::max()));
    return true;
}

int SystemConfig::getIntValue(const QString &section, const QString &key)
{
    // toInt() gives 0 for text that is empty, not a number or out of range, so callers cannot tell
    // these from a stored 0.
    return textValue(section, key).toInt(nullptr, 10);
}

bool SystemConfig::isEnabled(const QString &key, bool defaultValue)
{
    // Only the words "true" and "false", in any letter case, decide. Anything else, such as "1",
    // "yes" or an empty entry, leaves the default in force.
    const QString text = textValue(appSection, key);
    if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return defaultValue;
}

bool SystemConfig::isSecretKey(const QString &key)
{
    // Word stems of the names that settings, the service's documents and proxies give to
    // secrets: passwords (pass, pwd), tokens, API and token keys, credentials, authorisation
    // and bearer headers, cookies, session ids, private keys and signing secrets.
    static const char *const stems[] = { "pass", "pwd", "token", "secret", "key", "cred", "auth", "cookie",
        "session", "bearer", "private", "signature" };
    // A stem counts anywhere in the name and in any letter case: "PreferencesTokenKey" matches
    // through "token". Short stems reach wide, so a name like "Keyboard" is masked too.
    for (const char *stem : stems) {
        if (key.contains(QLatin1String(stem), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

QString SystemConfig::loggableValue(const QString &key, const QString &value)
{
    // Values such as the proxy password must not reach the log in clear.
    return isSecretKey(key) ? QStringLiteral("***") : value;
}

bool SystemConfig::setKeyValue(const QString &section, const QString &key, const QString &value)
{
    const char category[] = "SystemConfig::setKeyValue";
    QMutexLocker locker(&prefsLock());
    IniFile prefs = readPrefs();
    QString stored;
    prefs.GetKeyValue(section, key, stored);
    // An equal value counts as success without a write, so true means that the value stands in the
    // settings, not that the file was changed.
    if (stored == value) {
        Logger::LogInformation(
            category, QStringLiteral("Key %1 already == %2").arg(key, loggableValue(key, value)));
        return true;
    }
    // Built once with secrets masked, then used both for this entry and for the error that
    // writePrefs() logs if storing fails.
    const QString change = QStringLiteral("Key %1 => %2").arg(key, loggableValue(key, value));
    Logger::LogInformation(category, change);
    prefs.SetKeyValue(section, key, value);
    return writePrefs(prefs, category, change);
}

bool SystemConfig::setEnabled(const QString &key)
{
    return setKeyValue(appSection, key, QStringLiteral("true"));
}

QStringList SystemConfig::getKeys(const QString &section)
{
    // Kept in a local variable so that the store outlives the section pointer; the key list is
    // returned by value and does not depend on it.
    const IniFile prefs = readPrefs();
    const IniFile::Section *keys = prefs.getSection(section);
    return keys ? keys->keys() : QStringList();
}

QVector<int> SystemConfig::readNumberList(const QString &section, const QString &key)
{
    const char category[] = "SystemConfig::readNumberList";
    QString text;
    if (!getKeyValue(section, key, text))
        return {};
    QVector<int> numbers;
    // Reads "5,x,0,15" as 5 and 15: "x" does not parse, and 0 is dropped as well. Order,
    // duplicates and negative numbers are kept, and a bad entry does not spoil the others.
    for (const QString &entry : text.split(QLatin1Char(','), Qt::KeepEmptyParts)) {
        bool ok = false;
        const int number = entry.toInt(&ok, 10);
        if (ok && number != 0) {
            numbers.append(number);
            Logger::LogInformation(category, QStringLiteral("Adding %1 value %2").arg(key, loggableValue(key, QString::number(number))));
        } else {
            Logger::LogInformation(category, QStringLiteral("Ignoring %1 value %2").arg(key, loggableValue(key, entry)));
        }
    }
    return numbers;
}

QString SystemConfig::getApplicationVersionFromIni()
{
    return textValue(appSection, QStringLiteral("AppVersion"));
}

QString SystemConfig::ApplicationVersion()
{
    const QString version = getApplicationVersionFromIni();
    // A version recorded in prefs.ini wins over the one the application object reports.
    return version.isEmpty() ? QCoreApplication::applicationVersion() : version;
}

bool SystemConfig::setApplicationVersionInIni(const QString &version)
{
    return setKeyValue(appSection, QStringLiteral("AppVersion"), version);
}

QString SystemConfig::GetPalloURL()
{
    return textValue(appSection, QStringLiteral("PalloURL"));
}

bool SystemConfig::SetPalloURL(QString value)
{
    return setKeyValue(appSection, QStringLiteral("PalloURL"), value);
}

QString SystemConfig::GetPreferencesTokenKey()
{
    return textValue(appSection, QStringLiteral("PreferencesTokenKey"));
}

QString SystemConfig::GetRegistrationClientKey()
{
    const QString key = textValue(appSection, QStringLiteral("RegistrationClientKey"));
    return key.isEmpty() ? QStringLiteral("f0a7c1d94b8e6f2a0c5d7e9b1f3a6c8d") : key;
}

bool SystemConfig::GetHasSuccessfullyScannedForPlaylists()
{
    return isEnabled(QStringLiteral("SuccessfullyScannedForPlaylists"), false);
}

bool SystemConfig::SetHasSuccessfullyScannedForPlaylists()
{
    return setEnabled(QStringLiteral("SuccessfullyScannedForPlaylists"));
}

QString SystemConfig::GetPlaylistFolderRoot()
{
    return textValue(appSection, QStringLiteral("PlaylistFolderRoot"));
}

bool SystemConfig::SetPlaylistFolderRoot(const QString &folder)
{
    const QString key = QStringLiteral("PlaylistFolderRoot");
    // The same locked read, compare and write as in setKeyValue(), except that a successful change
    // or an unchanged folder leaves no log entry here; only a failed write is logged.
    QMutexLocker locker(&prefsLock());
    IniFile prefs = readPrefs();
    QString stored;
    prefs.GetKeyValue(appSection, key, stored);
    if (stored == folder)
        return true;
    prefs.SetKeyValue(appSection, key, folder);
    return writePrefs(
        prefs, "SystemConfig::SetPlaylistFolderRoot", QStringLiteral("%1 => %2").arg(key, folder));
}

QString SystemConfig::GetiTunesLibraryPathOverride()
{
    return textValue(appSection, QStringLiteral("iTunesLibraryPathOverride"));
}

bool SystemConfig::GetDisableTrackCheck()
{
    return isEnabled(QStringLiteral("DisableTrackCheck"), false);
}

bool SystemConfig::SetDisableTrackCheck(bool disable)
{
    return setKeyValue(appSection, QStringLiteral("DisableTrackCheck"), flagText(disable));
}

bool SystemConfig::GetAutoOpenExportUrls()
{
    // On unless the settings say "false"; the other switches read through isEnabled() in this
    // class are off by default.
    return isEnabled(QStringLiteral("AutoOpenExportUrls"), true);
}

bool SystemConfig::GetAutoOpenFileExportFolder()
{
    return isEnabled(QStringLiteral("AutoOpenFileExportFolder"), false);
}

bool SystemConfig::SetAutoOpenFileExportFolder(bool open)
{
    return setKeyValue(appSection, QStringLiteral("AutoOpenFileExportFolder"), flagText(open));
}

bool SystemConfig::GetDisableLegacyITunesCheck()
{
    return isEnabled(QStringLiteral("DisableLegacyITunesCheck"), false);
}

bool SystemConfig::GetDisableWatchAutoPlaylists()
{
    return isEnabled(QStringLiteral("DisableWatchAutoPlaylists"), false);
}

bool SystemConfig::IsForceCourseUpdatesEnabled()
{
    return isEnabled(QStringLiteral("EnableForceCourseUpdates"), false);
}

int SystemConfig::GetSkippedFirmwareCount(const QString &firmwareId)
{
    // The firmware id is part of the key, so skips of one firmware do not use up those of another.
    // With nothing stored the count is 0.
    return getIntValue(appSection, QStringLiteral("SkippedFirmwareCount_") + firmwareId);
}

bool SystemConfig::CanSkipFirmwareUpdate(const QString &firmwareId)
{
    return GetSkippedFirmwareCount(firmwareId) < maxFirmwareSkips;
}

bool SystemConfig::UpdateSkippedFirmware(const QString &firmwareId)
{
    // Held across both the read of the count and the write in setKeyValue(). Otherwise two skips
    // at the same time could both read 1 and both store 2.
    QMutexLocker locker(&prefsLock());
    // The count is the user's file: at its top it stays there.
    const int skipped = GetSkippedFirmwareCount(firmwareId);
    return setKeyValue(appSection, QStringLiteral("SkippedFirmwareCount_") + firmwareId,
        QString::number(skipped < std::numeric_limits<int>::max() ? skipped + 1 : skipped));
}

bool SystemConfig::ResetSkippedFirmware(const QString &firmwareId)
{
    // Stores 0 instead of removing the key, which makes the full number of skips available again
    // for this firmware.
    return setKeyValue(appSection, QStringLiteral("SkippedFirmwareCount_") + firmwareId, QStringLiteral("0"));
}

bool SystemConfig::IsDrumaRestEnabled(const QString &softwareVersion)
{
    // Either the general switch or the one for the given version is enough; for "7.1" the second
    // key is "EnableRestDruma_7.1". IsDrumaRestDisabled() reads separate keys, so both can be true
    // at once and the caller decides which one wins.
    return isEnabled(QStringLiteral("EnableRestDruma"), false)
        || isEnabled(QStringLiteral("EnableRestDruma_") + softwareVersion, false);
}

bool SystemConfig::IsDrumaRestDisabled(const QString &softwareVersion)
{
    return isEnabled(QStringLiteral("DisableRestDruma"), false)
        || isEnabled(QStringLiteral("DisableRestDruma_") + softwareVersion, false);
}

QString SystemConfig::GetStepFileLogDir()
{
    return textValue(appSection, QStringLiteral("StepFileLogDir"));
}

QString SystemConfig::GetCourseIndexLogDir()
{
    return textValue(appSection, QStringLiteral("CourseIndexLogDir"));
}

QString SystemConfig::GetCoursePayloadLogDir()
{
    return textValue(appSection, QStringLiteral("CoursePayloadLogDir"));
}

int SystemConfig::GetUploadTimeoutSecs()
{
    // No default is put in here or in the numeric getters that follow: an unset or unreadable
    // entry arrives as 0, and the caller must give 0 a meaning.
    return getIntValue(environmentSection, QStringLiteral("UploadTimeoutSecs"));
}

int SystemConfig::GetRenvikRegistrationPollSecs()
{
    return getIntValue(environmentSection, QStringLiteral("RenvikRegistrationPollSecs"));
}

int SystemConfig::GetRenvikRegistrationTimeoutSecs()
{
    return getIntValue(environmentSection, QStringLiteral("RenvikRegistrationTimeoutSecs"));
}

int SystemConfig::GetOpenUrlDelay()
{
    return getIntValue(environmentSection, QStringLiteral("OpenUrlDelay"));
}

int SystemConfig::GetUSBLogging()
{
    return getIntValue(environmentSection, QStringLiteral("USBLogging"));
}

bool SystemConfig::KeepNetworkCache()
{
    // A number, not a true/false word: 1 turns it on, while "true" does not parse, becomes 0 and
    // leaves it off.
    return getIntValue(environmentSection, QStringLiteral("KeepNetworkCache")) != 0;
}

QString SystemConfig::GetLocale()
{
    return textValue(environmentSection, QStringLiteral("Locale"));
}

bool SystemConfig::SetLocale(const QString &locale)
{
    return setKeyValue(environmentSection, QStringLiteral("Locale"), locale);
}

bool SystemConfig::getUserProgram(QString &program)
{
    return getKeyValue(environmentSection, QStringLiteral("UserProgram"), program);
}

QString SystemConfig::GetCustomerSupportUrl(QString locale)
{
    if (locale.isEmpty())
        locale = GetLocale();
    // One copy serves both lookups below, so a write by another thread cannot come between them.
    const IniFile prefs = readPrefs();
    QString url;
    // The entry for the locale, such as "CustomerSupportUrl_de", comes first; the general one is
    // asked for only when that is missing. With neither, the result is empty.
    if (!prefs.GetKeyValue(environmentSection, QStringLiteral("CustomerSupportUrl_") + locale, url))
        prefs.GetKeyValue(environmentSection, QStringLiteral("CustomerSupportUrl"), url);
    return url;
}

QString SystemConfig::GetProxyTestUrl()
{
    QString url;
    // An entry that is present but empty is treated like a missing one, so the caller gets an
    // address in either case.
    if (!getKeyValue(environmentSection, QStringLiteral("ProxyTestUrl"), url) || url.isEmpty())
        url = QStringLiteral("http://kivalo.marlek.com/");
    return url;
}

QVector<int> SystemConfig::GetRetryUploadMinGaps()
{
    return readNumberList(environmentSection, QStringLiteral("RetryUploadMinGaps"));
}

bool SystemConfig::HaveForceCommand(QString command)
{
    // Entries are not trimmed: "a, b" lists "a" and " b", so the stored list must have no blanks
    // around its commas.
    const QStringList commands
        = textValue(appSection, QStringLiteral("ForceCommands")).split(QLatin1Char(','), Qt::KeepEmptyParts);
    // Both sides in lower case, with the full mapping: a comparison letter by letter (Qt's
    // case-insensitive one) misses letters whose lower case is longer ("İ" is "i" and a dot above).
    const QString lower = command.toLower();
    for (const QString &entry : commands) {
        if (entry.toLower() == lower) {
            Logger::LogInformation("SystemConfig::HaveForceCommand", QStringLiteral("FORCE %1").arg(command));
            return true;
        }
    }
    return false;
}

bool SystemConfig::RemoveForceCommand(QString command)
{
    const QString key = QStringLiteral("ForceCommands");
    QMutexLocker locker(&prefsLock());
    IniFile prefs = readPrefs();
    QString stored;
    prefs.GetKeyValue(appSection, key, stored);
    QStringList commands = stored.split(QLatin1Char(','), Qt::KeepEmptyParts);
    // Removes each occurrence, so "a,b,a" without "a" leaves "b".
    commands.removeAll(command);
    const QString remaining = commands.join(QLatin1Char(','));
    // Empty parts were kept in the split, so joining an untouched list gives back the very same
    // text, and equality means the command was not listed. False therefore means either not listed
    // or not stored; true means that the shortened list is in the file.
    if (remaining == stored)
        return false;
    prefs.SetKeyValue(appSection, key, remaining);
    // Not stored, the command stays listed and is done again at the next start.
    return writePrefs(
        prefs, "SystemConfig::RemoveForceCommand", QStringLiteral("%1 => %2").arg(key, remaining));
}

bool SystemConfig::IsCrashReportingEnabled()
{
    return true;
}

bool SystemConfig::DoWorkoutRepair()
{
    return true;
}

bool SystemConfig::getConfigServiceDefaults(Json::Value &defaults)
{
    // QFile uncompresses a compressed resource.
    QFile resource(QString::fromLatin1(defaultsResource));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    QByteArray bytes = resource.readAll();
    // Only the text before the first zero byte, if there is one, goes to the parser.
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);

    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    // newCharReader() hands over a raw pointer that the caller must delete, hence the unique_ptr.
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // The parser's messages end with this call; the caller learns of bad JSON only through the
    // result.
    return reader->parse(bytes.constData(), bytes.constData() + bytes.size(), &defaults, &errors);
}

QString SystemConfig::GetDefaultConfigUrl()
{
    const char category[] = "SystemConfig::GetDefaultConfigUrl";
    Json::Value defaults;
    // An unreadable document ends the search with an empty URL before the stored setting is looked
    // at, so a custom URL needs the document as well.
    if (!getConfigServiceDefaults(defaults))
        return QString();

    // Stands when the settings hold no "PalloURL": the lookup below then leaves it alone, and
    // production is used.
    QString env = QStringLiteral("prod");
    getKeyValue(appSection, QStringLiteral("PalloURL"), env);
    Logger::LogInformation(category, QStringLiteral("%1 = %2").arg(QStringLiteral("PalloURL"), env));

    struct Environment
    {
        // Text that the stored "PalloURL" value is compared with.
        const char *setting;
        // True when the value only has to begin with `setting` and may carry a beta name after it;
        // false when it must be equal.
        bool prefix;
        // Name of the URL's entry in the bundled defaults document.
        const char *member;
    };
    // The first matching row wins. Rows without a prefix need the whole value, so "test-beta3"
    // passes by "test" and stops at "test-beta". A bare "beta7" reaches the last row, which shares
    // its URL with "prod-beta".
    static const Environment environments[] = {
        { "test", false, "config_service_test" },
        { "preprod", false, "config_service_preprod" },
        { "prod", false, "config_service_prod" },
        { "eval", false, "config_service_eval" },
        { "test-beta", true, "config_service_test_beta" },
        { "preprd-beta", true, "config_service_preprod_beta" },
        { "prod-beta", true, "config_service_prod_beta" },
        { "beta", true, "config_service_prod_beta" },
    };
    const Environment *chosen = nullptr;
    for (const Environment &candidate : environments) {
        const QLatin1String setting(candidate.setting);
        if (candidate.prefix ? env.startsWith(setting) : env == setting) {
            chosen = &candidate;
            break;
        }
    }
    // A value that fits no row is taken to be a URL itself and returned unchanged, so a misspelt
    // environment name comes back as it was typed.
    if (!chosen) {
        Logger::LogInformation(category, QStringLiteral("Use custom url: %1").arg(env));
        return env;
    }

    // get() by name is valid only on an object or null value, so the type is tested first. A
    // missing entry, or one that is not a string, ends as an empty URL rather than an exception.
    const Json::Value member
        = defaults.isObject() ? defaults.get(chosen->member, Json::Value()) : Json::Value();
    const QString url = member.isString() ? QString::fromStdString(member.asString()) : QString();
    if (!chosen->prefix) {
        Logger::LogInformation(category, QStringLiteral("Got default url: %1").arg(url));
        return url;
    }
    // Takes what follows the last "beta", a word of 4 letters that the matched prefix guarantees
    // to be there. "test-beta3" gives "3"; plain "test-beta" gives an empty name.
    const QString beta = env.mid(env.lastIndexOf(QLatin1String("beta")) + 4);
    // Works on a copy and fills in each "%1". Unlike arg(), replace() accepts a URL without the
    // marker and leaves other "%" sequences alone; an empty beta name simply removes the marker.
    const QString betaUrl = QString(url).replace(QLatin1String("%1"), beta);
    Logger::LogInformation(category, QStringLiteral("Beta %1 url: %2").arg(beta, betaUrl));
    return betaUrl;
}

QString SystemConfig::GetPrivacyUrl(QString environment, QString locale)
{
    // One address for every environment today; kept apart so an environment can differ.
    static const QString testFormat = privacyFormat;
    static const QString preprodFormat = privacyFormat;
    static const QString prodFormat = privacyFormat;
    // Only "test" and "preprod" are told apart; any other name, including an empty or unknown one,
    // gets the production format.
    const QString &format = environment == QLatin1String("test") ? testFormat
        : environment == QLatin1String("preprod")                ? preprodFormat
                                                                 : prodFormat;
    return QString(format).arg(locale);
}

QString SystemConfig::GetKivaloActivityUrlOverride(const QString &defaultUrl, int activityNumber)
{
    QString format;
    if (!getKeyValue(appSection, QStringLiteral("KivaloActivityUrlFormat"), format))
        return defaultUrl;
    // The stored format must hold "%1" where the number goes: "x/%1" with activity 42 gives
    // "x/42".
    return format.arg(activityNumber);
}
