#include "SystemConfig.h"

#include "SysInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// An empty folder leaves the name relative to the current folder.
QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + QLatin1Char('/') + name;
}

QString applicationFolder()
{
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    // Library users without an application object (tools, tests) still get the program's folder.
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).absolutePath();
}

QString createdWithParents(const QString &folder)
{
    if (!QFileInfo(folder).isDir())
        QDir().mkpath(folder);
    return folder;
}

} // namespace

SystemConfig *SystemConfig::GetInstance()
{
    static SystemConfig instance;
    return &instance;
}

void SystemConfig::SetDesktopFolders(const QString &userDataPath, const QString &homePath)
{
    GetInstance()->m_userDataPath = userDataPath;
    GetInstance()->m_homePath = homePath;
}

void SystemConfig::SetTestPath(const QString &path)
{
    QString stored = QDir::toNativeSeparators(path.trimmed());
    if (stored.endsWith(QDir::separator()))
        stored.chop(1);
    GetInstance()->m_testPath = stored;
}

QString SystemConfig::GetTestPath()
{
    return GetInstance()->m_testPath;
}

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
    return joined(GetUserDataPath(), QStringLiteral("network-cache"));
}

QString SystemConfig::GetLegalFlagFile()
{
    return joined(GetUserDataPath(), QStringLiteral("LegalTermsFile1"));
}

QString SystemConfig::GetApplicationPath()
{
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

QString SystemConfig::GetBinPath()
{
    return GetPath(applicationFolder(), "bin");
}

QString SystemConfig::GetMinidumpDumpExePath()
{
    return joined(GetBinPath(), QStringLiteral("minidump_dump"));
}

QString SystemConfig::GetPluginsPath()
{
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
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());

    QString ancestor = absolute;
    while (!QFileInfo(ancestor).isDir()) {
        if (ancestor == QLatin1String("/"))
            return false;
        const int slash = ancestor.lastIndexOf(QLatin1Char('/'));
        ancestor = slash <= 0 ? QStringLiteral("/") : ancestor.left(slash);
    }
    if (ancestor == absolute)
        return true;

    const QString rest = absolute.mid(ancestor == QLatin1String("/") ? 1 : ancestor.size() + 1);
    return QDir(ancestor).mkpath(rest);
}

bool SystemConfig::CreateUserProfile()
{
    return CreateFolder(GetUserDataPath());
}

bool SystemConfig::IsUpgradingV1toV2()
{
    return QFileInfo::exists(joined(GetUserDataPath(), QStringLiteral("EULAFile")))
        && !QFileInfo::exists(GetLegalFlagFile());
}

QString SystemConfig::GetUserAgentFormat()
{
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
