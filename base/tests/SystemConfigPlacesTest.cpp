/*
 * Checks where the configuration object places its files and folders, and which of its calls
 * create something on disk. The fixture gives the process-wide object an unused data folder and
 * home folder, and each fixture test then compares the returned paths with those or with the
 * folder of the test binary. A test path, once set, moves part of these places and leaves the rest
 * alone. Further tests cover text conversion, the system names and a process that has no user-data
 * folder, where the working directory must stay untouched.
 */
#include "BuildPaths.h"
#include "CrashLogBundler.h"
#include "LogCapture.h"
#include "Logger.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestPrinters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using TestSupport::TempDir;

namespace {

// Points the configuration object at a fresh user-data and home folder and restores the
// defaults afterwards, since the object is process-wide.
class SystemConfigPlaces : public ::testing::Test
{
protected:
    // Neither folder exists yet: the paths are only composed under the temporary folder. Tests
    // that check creation depend on this.
    SystemConfigPlaces()
        : userData(dir.filePath("data/Marlek"))
        , home(dir.filePath("home"))
        , appDir(QCoreApplication::applicationDirPath())
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(userData, home);
    }
    ~SystemConfigPlaces() override
    {
        SystemConfig::SetTestPath(QString());
        SystemConfig::SetDesktopFolders(QString(), QString());
    }

    // Must stay the first member. Members are initialised in declaration order, and the
    // initialisers of userData and home call dir.filePath().
    TempDir dir;
    const QString userData;
    const QString home;
    const QString appDir;
};

TEST_F(SystemConfigPlaces, placesWithoutTestPath)
{
    // Ties the run-time folder to the build's constant, so the appDir expectations below do not
    // rest on Qt's answer alone.
    EXPECT_EQ(appDir, QStringLiteral(TEST_BIN_DIR));
    EXPECT_EQ(SystemConfig::GetUserDataPath(), userData);
    EXPECT_EQ(SystemConfig::GetPrefsIniPath(), userData + "/prefs.ini");
    EXPECT_EQ(SystemConfig::GetNetworkCachePath(), userData + "/network-cache");
    EXPECT_EQ(SystemConfig::GetLegalFlagFile(), userData + "/LegalTermsFile1");
    // The application path ends in a slash, while GetBinPath() returns the same folder without
    // one. Code that appends a name has to know which form it holds.
    EXPECT_EQ(SystemConfig::GetApplicationPath(), appDir + "/");
    EXPECT_EQ(SystemConfig::GetResourcesPath(), appDir + "/Resources");
    EXPECT_EQ(SystemConfig::GetApplicationIniPath(), appDir + "/Resources/application.ini");
    EXPECT_EQ(SystemConfig::GetLicensesFilePath(), appDir + "/Resources/licenses.html");
    EXPECT_EQ(SystemConfig::GetLocalesFileName(), appDir + "/Resources/Locales.json");
    EXPECT_EQ(SystemConfig::GetTranslationsPath(), appDir + "/translations");
    EXPECT_EQ(SystemConfig::GetBinPath(), appDir);
    EXPECT_EQ(SystemConfig::GetMinidumpDumpExePath(), appDir + "/minidump_dump");
    EXPECT_EQ(SystemConfig::GetPluginsPath(), appDir + "/plugins");
    // The bare name is wrapped in the platform's library form: "hid" becomes "libhid.so".
    EXPECT_EQ(SystemConfig::GetPluginPath("hid"), appDir + "/plugins/libhid.so");
    EXPECT_EQ(SystemConfig::GetRegistryPath(),
        "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
    EXPECT_EQ(SystemConfig::GetRegistryCleanupExePath(), "");
}

TEST_F(SystemConfigPlaces, testPathRedirectsUserDataResourcesTranslationsAndBin)
{
    const QString test = dir.filePath("sandbox");
    // The blanks have to go before the slash can be seen as the last character: "  /tmp/sandbox/
    // " becomes "/tmp/sandbox/" and then "/tmp/sandbox". A slash left in place would double in
    // every path joined below.
    SystemConfig::SetTestPath("  " + test + "/  ");
    EXPECT_EQ(SystemConfig::GetTestPath(), test);

    EXPECT_EQ(SystemConfig::GetUserDataPath(), test);
    EXPECT_EQ(SystemConfig::GetPrefsIniPath(), test + "/prefs.ini");
    EXPECT_EQ(SystemConfig::GetLegalFlagFile(), test + "/LegalTermsFile1");
    EXPECT_EQ(SystemConfig::GetResourcesPath(), test + "/Resources");
    EXPECT_EQ(SystemConfig::GetApplicationIniPath(), test + "/Resources/application.ini");
    EXPECT_EQ(SystemConfig::GetTranslationsPath(), test + "/translations");
    // Under a test path the binaries sit in a "bin" subfolder, whereas by default they sit
    // directly in the application folder. The dump tool's path follows that choice.
    EXPECT_EQ(SystemConfig::GetBinPath(), test + "/bin");
    EXPECT_EQ(SystemConfig::GetMinidumpDumpExePath(), test + "/bin/minidump_dump");

    // These never follow the test path.
    EXPECT_EQ(SystemConfig::GetApplicationPath(), appDir + "/");
    EXPECT_EQ(SystemConfig::GetPluginsPath(), appDir + "/plugins");
    EXPECT_EQ(SystemConfig::GetUsersDownloadsPath(), home + "/Downloads");
}

TEST_F(SystemConfigPlaces, emptyTestPathRestoresEveryDefault)
{
    // A path is set first so that the empty one has something to undo; clearing an unset path
    // would prove nothing.
    SystemConfig::SetTestPath(dir.filePath("sandbox"));
    SystemConfig::SetTestPath("");
    EXPECT_EQ(SystemConfig::GetTestPath(), "");
    EXPECT_EQ(SystemConfig::GetUserDataPath(), userData);
    EXPECT_EQ(SystemConfig::GetResourcesPath(), appDir + "/Resources");
    EXPECT_EQ(SystemConfig::GetBinPath(), appDir);
}

TEST_F(SystemConfigPlaces, getPathJoinsSubNameOnlyWithTestPath)
{
    // With no test path the first argument comes back as it is and the sub-name is ignored. With
    // "/t" set the roles swap: the first argument is ignored and the sub-name is appended, giving
    // "/t/sub".
    EXPECT_EQ(SystemConfig::GetPath("/x/y", "sub"), "/x/y");
    SystemConfig::SetTestPath("/t");
    EXPECT_EQ(SystemConfig::GetPath("/x/y", "sub"), "/t/sub");
    // A null sub-name means the test path itself, with no slash added.
    EXPECT_EQ(SystemConfig::GetPath("/x/y", nullptr), "/t");
}

TEST_F(SystemConfigPlaces, minidumpPathCreatesTheMissingUserDataFolderToo)
{
    // Guards the premise: with the parent missing too, creating only the last level would fail.
    // The getter therefore has to make the whole chain, and it does so as a side effect of being
    // asked for the path.
    ASSERT_FALSE(QFileInfo::exists(userData));
    EXPECT_EQ(SystemConfig::GetMinidumpPath(), userData + "/crash-reports");
    EXPECT_TRUE(QFileInfo(userData + "/crash-reports").isDir());
}

TEST_F(SystemConfigPlaces, manifestCachePathIsCreated)
{
    EXPECT_EQ(SystemConfig::GetManifestCachePath(), userData + "/manifest-cache");
    EXPECT_TRUE(QFileInfo(userData + "/manifest-cache").isDir());
}

// The return values are dropped on purpose, since only the side effect matters here. Asking for
// these three places must not bring the user-data folder into being.
TEST_F(SystemConfigPlaces, networkCacheAndLegalFlagCreateNothing)
{
    SystemConfig::GetNetworkCachePath();
    SystemConfig::GetLegalFlagFile();
    SystemConfig::GetPrefsIniPath();
    EXPECT_FALSE(QFileInfo::exists(userData));
}

// The path is returned whether or not the folder could be made. While home is missing nothing is
// created, so a wrong home folder is not conjured up; once home exists, the same call adds
// "Downloads" below it.
TEST_F(SystemConfigPlaces, downloadsFolderIsCreatedOneLevelOnly)
{
    EXPECT_EQ(SystemConfig::GetUsersDownloadsPath(), home + "/Downloads");
    EXPECT_FALSE(QFileInfo::exists(home));

    ASSERT_TRUE(QDir().mkpath(home));
    EXPECT_EQ(SystemConfig::GetUsersDownloadsPath(), home + "/Downloads");
    EXPECT_TRUE(QFileInfo(home + "/Downloads").isDir());
}

TEST_F(SystemConfigPlaces, createFolderMakesEveryMissingLevel)
{
    // An empty name is refused, while a folder that already exists counts as success.
    EXPECT_FALSE(SystemConfig::CreateFolder(""));
    EXPECT_TRUE(SystemConfig::CreateFolder(dir.path()));
    EXPECT_TRUE(SystemConfig::CreateFolder(dir.filePath("a/b/c")));
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b/c")).isDir());

    // A plain file in the place of a parent folder cannot be descended into, so creation has to
    // report failure.
    dir.write("file", "x");
    EXPECT_FALSE(SystemConfig::CreateFolder(dir.filePath("file/sub")));

    EXPECT_TRUE(SystemConfig::CreateUserProfile());
    EXPECT_TRUE(QFileInfo(userData).isDir());
}

// The current folder belongs to the whole process. The result is kept in a variable so that the
// old folder is back before anything is checked.
TEST_F(SystemConfigPlaces, createFolderTakesRelativePathsFromTheCurrentFolder)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const bool created = SystemConfig::CreateFolder("rel/inner");
    QDir::setCurrent(before);
    EXPECT_TRUE(created);
    EXPECT_TRUE(QFileInfo(dir.filePath("rel/inner")).isDir());
}

// Walks through three states in order: neither file gives false, the old terms file alone gives
// true, and both together give false again. The files are written empty, so their presence decides
// and not their content.
TEST_F(SystemConfigPlaces, upgradingOnlyWithOldTermsAndNotNewOnes)
{
    ASSERT_TRUE(SystemConfig::CreateUserProfile());
    EXPECT_FALSE(SystemConfig::IsUpgradingV1toV2());
    dir.write("data/Marlek/EULAFile", "");
    EXPECT_TRUE(SystemConfig::IsUpgradingV1toV2());
    dir.write("data/Marlek/LegalTermsFile1", "");
    EXPECT_FALSE(SystemConfig::IsUpgradingV1toV2());
}

TEST_F(SystemConfigPlaces, userAgentFormatHasADefault)
{
    EXPECT_EQ(SystemConfig::GetUserAgentFormat(), "Orvane/%1-%2");
    SystemConfig::SetUserAgentFormat("Other/%1");
    EXPECT_EQ(SystemConfig::GetUserAgentFormat(), "Other/%1");
    // An empty format brings the default back. It also leaves the shared object as it was found,
    // because the fixture's destructor does not reset this setting.
    SystemConfig::SetUserAgentFormat("");
    EXPECT_EQ(SystemConfig::GetUserAgentFormat(), "Orvane/%1-%2");
}

TEST(SystemConfig, systemInfoNamesLinux)
{
    // Preset to "x" so that an output set to empty can be told from one never written.
    QString product = "x", os = "x", extra = "x";
    SystemConfig::GetSystemInfo(product, os, extra);
    EXPECT_EQ(product, "linux");
    EXPECT_EQ(os, "LINUX");
    EXPECT_EQ(extra, "");
    EXPECT_EQ(SystemConfig::ApplicationShortName().size(), 2);
    EXPECT_EQ(SystemConfig::GetInstance(), SystemConfig::GetInstance());
}

TEST(SystemConfig, textConversionsKeepEveryCodePoint)
{
    // Seven code points, among them one of two UTF-8 bytes and one of four. In a QString the last
    // takes two UTF-16 units, so a conversion going unit by unit would show up in the sizes below.
    const QString text = QString::fromUtf8("K\xC3\xA4vel \xF0\x9F\x8F\x83");
    const std::string utf8 = SystemConfig::QStringToString(text);
    EXPECT_EQ(utf8, std::string("K\xC3\xA4vel \xF0\x9F\x8F\x83"));
    EXPECT_EQ(SystemConfig::StringToQString(utf8), text);

    const std::wstring wide = SystemConfig::QStringToWString(text);
    EXPECT_EQ(wide.size(), 7u); // the runner is one code point, not a surrogate pair
    EXPECT_EQ(wide.back(), wchar_t(0x1F3C3));
    EXPECT_EQ(SystemConfig::WStringToQString(wide), text);

    // The length is given explicitly because building the string from the literal alone would stop
    // at the NUL. The conversion must go by size and keep all three characters.
    EXPECT_EQ(SystemConfig::StringToQString(std::string("a\0b", 3)).size(), 3);
}

} // namespace

// Without a user-data folder (a tool, or a test that gave none) nothing lands in the working
// directory: every place in that folder is none, a change of a setting is refused with a log
// line that says why, and the crash folder's readers neither list nor copy the files that lie
// where the process runs.
TEST(SystemConfigWithoutUserData, writesNothingIntoTheWorkingDirectory)
{
    TestSupport::LogCapture log;
    TempDir working;
    // Bait for the bundler and the logger: if an empty folder name were taken as the current
    // folder, these two files would be listed, copied or appended to.
    working.write("Log.txt", "a log of the user's own");
    working.write("kept.dmp", "MDMP of the user's own");
    // Hidden entries are included so that a dot file left behind would also change the list.
    const QStringList before = QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    const QString started = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(working.path()));
    SystemConfig::SetTestPath(QString());
    SystemConfig::SetDesktopFolders(QString(), QString());

    EXPECT_EQ(SystemConfig::GetPrefsIniPath(), QString());
    EXPECT_EQ(SystemConfig::GetMinidumpPath(), QString());
    EXPECT_EQ(SystemConfig::GetManifestCachePath(), QString());
    EXPECT_EQ(SystemConfig::GetNetworkCachePath(), QString());
    EXPECT_EQ(SystemConfig::GetLegalFlagFile(), QString());
    EXPECT_FALSE(SystemConfig::CreateUserProfile());
    EXPECT_FALSE(SystemConfig::IsUpgradingV1toV2());
    EXPECT_FALSE(SystemConfig::SetLocale(QStringLiteral("en_GB")));
    QString locale;
    EXPECT_FALSE(SystemConfig::getKeyValue(QStringLiteral("Environment"), QStringLiteral("Locale"), locale));
    // The change is announced first and the refusal follows as an Error with its cause. The failed
    // read after it adds no line in this category.
    EXPECT_EQ(log.linesOf("SystemConfig::setKeyValue"),
        QStringList({ "Information|Key Locale => en_GB", "Error|Not stored: Key Locale => en_GB (no user-data folder is set)" }));
    {
        // Both arguments are empty strings here, the very values the getters return without a
        // user-data folder.
        CrashLogBundler bundler(SystemConfig::GetMinidumpPath(), SystemConfig::GetUserDataPath());
        bundler.CopyLogFilesToCrashDir();
        EXPECT_EQ(bundler.GetDmpAndLogFilesInCrashDir(), QStringList());
        EXPECT_EQ(bundler.GetStrayFilesInCrashDir(QStringLiteral(".txt")), QStringList());
    }
    // A separate logger object given a relative name, which would resolve against the working
    // folder. The name is not kept, and the line logged afterwards must not create or extend a
    // file.
    Logger relative;
    relative.SetFileName(QStringLiteral("Log.txt"));
    relative.Log(Error, 0, "SystemConfigWithoutUserData", QStringLiteral("a line with nowhere to go"));
    EXPECT_EQ(relative.FileName(), QString());

    ASSERT_TRUE(QDir::setCurrent(started));
    EXPECT_EQ(QDir(working.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
    // The list comparison above sees names only, so the content is checked as well.
    EXPECT_EQ(working.read("Log.txt"), "a log of the user's own");
}
