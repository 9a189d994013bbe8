/*
 * Checks how settings are read from and written to prefs.ini, and what is logged on the way. Tests
 * either place the file's bytes with writePrefs() and read them through SystemConfig, or call a
 * setter and compare the resulting bytes through prefs(). Byte comparison matters because a setter
 * that changes nothing must leave a hand-edited file alone, while a real change rewrites it in a
 * fixed form. A LogCapture shows the lines of each call, including refused writes and masked
 * secrets. Value-parameterised suites cover flags, force commands and changes that cannot be
 * stored.
 */
#include "LogCapture.h"
#include "Logger.h"
#include "PrefsFixture.h"
#include "ReadOnlyFolder.h"
#include "SystemConfig.h"
#include "TestWait.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

using TestSupport::LogCapture;

namespace {

using SystemConfigSettings = PrefsFixture;

TEST_F(SystemConfigSettings, missingFileGivesEveryDefault)
{
    EXPECT_EQ(SystemConfig::getApplicationVersionFromIni(), "");
    EXPECT_EQ(SystemConfig::GetPalloURL(), "");
    EXPECT_FALSE(SystemConfig::GetHasSuccessfullyScannedForPlaylists());
    EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), "");
    EXPECT_EQ(SystemConfig::GetiTunesLibraryPathOverride(), "");
    EXPECT_FALSE(SystemConfig::GetDisableTrackCheck());
    // One of the few settings that are on by default, so a missing file must not read as false
    // everywhere.
    EXPECT_TRUE(SystemConfig::GetAutoOpenExportUrls());
    EXPECT_FALSE(SystemConfig::GetAutoOpenFileExportFolder());
    EXPECT_FALSE(SystemConfig::GetDisableLegacyITunesCheck());
    EXPECT_FALSE(SystemConfig::GetDisableWatchAutoPlaylists());
    EXPECT_FALSE(SystemConfig::IsForceCourseUpdatesEnabled());
    EXPECT_EQ(SystemConfig::GetSkippedFirmwareCount("fw1"), 0);
    EXPECT_FALSE(SystemConfig::IsDrumaRestEnabled("1.2.3"));
    EXPECT_FALSE(SystemConfig::IsDrumaRestDisabled("1.2.3"));
    EXPECT_EQ(SystemConfig::GetStepFileLogDir(), "");
    EXPECT_EQ(SystemConfig::GetCourseIndexLogDir(), "");
    EXPECT_EQ(SystemConfig::GetCoursePayloadLogDir(), "");
    EXPECT_EQ(SystemConfig::GetUploadTimeoutSecs(), 0);
    EXPECT_EQ(SystemConfig::GetRenvikRegistrationPollSecs(), 0);
    EXPECT_EQ(SystemConfig::GetRenvikRegistrationTimeoutSecs(), 0);
    EXPECT_EQ(SystemConfig::GetOpenUrlDelay(), 0);
    EXPECT_EQ(SystemConfig::GetUSBLogging(), 0);
    EXPECT_FALSE(SystemConfig::KeepNetworkCache());
    EXPECT_EQ(SystemConfig::GetLocale(), "");
    EXPECT_EQ(SystemConfig::GetCustomerSupportUrl(""), "");
    EXPECT_TRUE(SystemConfig::GetRetryUploadMinGaps().isEmpty());
    EXPECT_EQ(SystemConfig::GetProxyTestUrl(), "http://kivalo.marlek.com/");
    EXPECT_FALSE(SystemConfig::HaveForceCommand("NO-TRAY-ICON"));
    EXPECT_TRUE(SystemConfig::getKeys("App").isEmpty());
    // A reader that finds nothing returns false and leaves the caller's variable alone, which lets
    // callers preset their own default.
    QString program = "preset";
    EXPECT_FALSE(SystemConfig::getUserProgram(program));
    EXPECT_EQ(program, "preset");
    EXPECT_TRUE(SystemConfig::IsCrashReportingEnabled());
    EXPECT_TRUE(SystemConfig::DoWorkoutRepair());
    // Reading must not create the file, however many settings were asked for.
    EXPECT_FALSE(dir.exists("prefs.ini"));
}

TEST_F(SystemConfigSettings, storedValuesAreReadFromTheirSections)
{
    // The values differ from the defaults so that a reader looking in the wrong section or under
    // the wrong key would fail. AutoOpenExportUrls, for example, is true by default and is
    // therefore stored as false.
    writePrefs("[App]\nAppVersion=3.4.0\nPalloURL=test\nPlaylistFolderRoot=/music\nStepFileLogDir=/s\n"
               "CourseIndexLogDir=/i\nCoursePayloadLogDir=/p\niTunesLibraryPathOverride=/it.xml\n"
               "AutoOpenExportUrls=false\nDisableWatchAutoPlaylists=TRUE\n"
               "[Environment]\nUploadTimeoutSecs=90\nRenvikRegistrationPollSecs=5\n"
               "RenvikRegistrationTimeoutSecs=600\nOpenUrlDelay=2\nUSBLogging=3\nKeepNetworkCache=7\n"
               "Locale=fi_FI\nUserProgram=eval\nProxyTestUrl=http://127.0.0.1:8080/probe\n");
    EXPECT_EQ(SystemConfig::getApplicationVersionFromIni(), "3.4.0");
    // The stored version takes precedence; the application object's version is used when the file
    // has none.
    EXPECT_EQ(SystemConfig::ApplicationVersion(), "3.4.0");
    EXPECT_EQ(SystemConfig::GetPalloURL(), "test");
    EXPECT_EQ(SystemConfig::GetPlaylistFolderRoot(), "/music");
    EXPECT_EQ(SystemConfig::GetStepFileLogDir(), "/s");
    EXPECT_EQ(SystemConfig::GetCourseIndexLogDir(), "/i");
    EXPECT_EQ(SystemConfig::GetCoursePayloadLogDir(), "/p");
    EXPECT_EQ(SystemConfig::GetiTunesLibraryPathOverride(), "/it.xml");
    EXPECT_FALSE(SystemConfig::GetAutoOpenExportUrls());
    EXPECT_TRUE(SystemConfig::GetDisableWatchAutoPlaylists());
    EXPECT_EQ(SystemConfig::GetUploadTimeoutSecs(), 90);
    EXPECT_EQ(SystemConfig::GetRenvikRegistrationPollSecs(), 5);
    EXPECT_EQ(SystemConfig::GetRenvikRegistrationTimeoutSecs(), 600);
    EXPECT_EQ(SystemConfig::GetOpenUrlDelay(), 2);
    EXPECT_EQ(SystemConfig::GetUSBLogging(), 3);
    // The stored value is 7: this setting is read as a number, and a non-zero one means on. The
    // flags read through isEnabled() take only the words true and false.
    EXPECT_TRUE(SystemConfig::KeepNetworkCache());
    EXPECT_EQ(SystemConfig::GetLocale(), "fi_FI");
    EXPECT_EQ(SystemConfig::GetProxyTestUrl(), "http://127.0.0.1:8080/probe");
    QString program;
    EXPECT_TRUE(SystemConfig::getUserProgram(program));
    EXPECT_EQ(program, "eval");
}

// No file is written here, so the version can come only from QCoreApplication. The old value is
// put back because other tests share that object.
TEST_F(SystemConfigSettings, applicationVersionFallsBackToTheApplicationObject)
{
    const QString before = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion("3.3.9");
    EXPECT_EQ(SystemConfig::ApplicationVersion(), "3.3.9");
    QCoreApplication::setApplicationVersion(before);
}

// The second write goes straight to the file and not through SystemConfig, so a value cached from
// the first read would still show "test".
TEST_F(SystemConfigSettings, everyCallReadsTheFileAfresh)
{
    writePrefs("[App]\nPalloURL=test\n");
    EXPECT_EQ(SystemConfig::GetPalloURL(), "test");
    writePrefs("[App]\nPalloURL=eval\n");
    EXPECT_EQ(SystemConfig::GetPalloURL(), "eval");
}

// One stored text and the result expected under each default. Equal results mean the text itself
// decided; results that match their defaults mean the text was not recognised.
struct FlagCase
{
    const char *stored;
    bool withDefaultFalse;
    bool withDefaultTrue;
};

class SystemConfigFlag : public PrefsFixture, public ::testing::WithParamInterface<FlagCase>
{
};

TEST_P(SystemConfigFlag, takesTrueOrFalseInAnyCaseElseTheDefault)
{
    const FlagCase &c = GetParam();
    // An empty stored text gives the line "Flag=", a key that is present without a value. It falls
    // back to the default just like an unknown word.
    writePrefs(QByteArray("[App]\nFlag=") + c.stored + "\n");
    EXPECT_EQ(SystemConfig::isEnabled("Flag", false), c.withDefaultFalse);
    EXPECT_EQ(SystemConfig::isEnabled("Flag", true), c.withDefaultTrue);
}

// "yes" and "1" are deliberately not taken as true: they give whatever default the caller passed.
INSTANTIATE_TEST_SUITE_P(Values, SystemConfigFlag,
    ::testing::Values(FlagCase { "TRUE", true, true }, FlagCase { "False", false, false },
        FlagCase { "yes", false, true }, FlagCase { "1", false, true }, FlagCase { "", false, true }));

// The same key in another section is not found, so the default false is returned.
TEST_F(SystemConfigSettings, flagsLiveInSectionAppOnly)
{
    writePrefs("[Environment]\nFlag=true\n");
    EXPECT_FALSE(SystemConfig::isEnabled("Flag", false));
}

TEST_F(SystemConfigSettings, numbersReadAsTheyParse)
{
    // Big is the largest 64-bit unsigned value, and Late is 4294967296, one more than 32 bits can
    // hold.
    writePrefs("[N]\nBig=18446744073709551615\nBad=12x\nNeg=-4\nLate=4294967296\nEarly=1700000000\n");
    unsigned long long big = 1;
    EXPECT_TRUE(SystemConfig::getKeyValue("N", "Big", big));
    EXPECT_EQ(big, 18446744073709551615ull);

    unsigned long long bad = 1;
    // A malformed number and a missing key both return false but treat the output differently:
    // "12x" sets it to 0, while a missing key leaves the caller's 5 in place. Callers that preset
    // a default must heed the return value.
    EXPECT_FALSE(SystemConfig::getKeyValue("N", "Bad", bad));
    EXPECT_EQ(bad, 0u);
    unsigned long long missing = 5;
    EXPECT_FALSE(SystemConfig::getKeyValue("N", "Missing", missing));
    EXPECT_EQ(missing, 5u);
    unsigned long long negative = 1;
    // A minus sign is refused by the unsigned reader instead of wrapping to a huge number. The
    // same entry reads as -4 through getIntValue() below.
    EXPECT_FALSE(SystemConfig::getKeyValue("N", "Neg", negative));

    unsigned int time = 0;
    // Too large a time is clamped and not cut to its low bits: 4294967296 becomes 4294967295,
    // where truncation would give 0.
    EXPECT_TRUE(SystemConfig::getTimeKeyValue("N", "Late", time));
    EXPECT_EQ(time, 4294967295u);
    EXPECT_TRUE(SystemConfig::getTimeKeyValue("N", "Early", time));
    EXPECT_EQ(time, 1700000000u);
    EXPECT_FALSE(SystemConfig::getTimeKeyValue("N", "Bad", time));

    EXPECT_EQ(SystemConfig::getIntValue("N", "Neg"), -4);
    // The int reader returns 0 both for malformed text and for a missing key, so its callers
    // cannot tell these from a stored 0.
    EXPECT_EQ(SystemConfig::getIntValue("N", "Bad"), 0);
    EXPECT_EQ(SystemConfig::getIntValue("N", "Missing"), 0);
}

// "Hostname=" is present and empty: the reader succeeds and overwrites the preset with empty text.
// Port is absent, so the reader fails and the preset survives.
TEST_F(SystemConfigSettings, textReaderLeavesPresetValueWhenMissing)
{
    writePrefs("[Proxy]\nHostname=\n");
    QString value = "preset";
    EXPECT_TRUE(SystemConfig::getKeyValue("Proxy", "Hostname", value));
    EXPECT_EQ(value, "");
    value = "preset";
    EXPECT_FALSE(SystemConfig::getKeyValue("Proxy", "Port", value));
    EXPECT_EQ(value, "preset");
}

TEST_F(SystemConfigSettings, settingTheStoredValueLogsAndLeavesTheBytes)
{
    // The comment, the blanks around "=" and the bare line feeds are all things a rewrite could
    // lose, so equal bytes show that nothing was written.
    const QByteArray handWritten = "; edited by hand\n[App]\nLocale = x\nPalloURL=prod\n";
    writePrefs(handWritten);
    LogCapture log;
    SystemConfig::SetPalloURL("prod");
    EXPECT_EQ(prefs(), handWritten);
    EXPECT_EQ(log.linesOf("SystemConfig::setKeyValue"),
        QStringList({ "Information|Key PalloURL already == prod" }));
}

TEST_F(SystemConfigSettings, settingOnAMissingFileCreatesOneHeaderAndOneEntry)
{
    LogCapture log;
    SystemConfig::setKeyValue("App", "PalloURL", "beta12");
    // A file written by SystemConfig ends its lines with CR LF and puts no blanks around "=".
    EXPECT_EQ(prefs(), QByteArray("[App]\r\nPalloURL=beta12\r\n"));
    EXPECT_EQ(
        log.linesOf("SystemConfig::setKeyValue"), QStringList({ "Information|Key PalloURL => beta12" }));
}

// A missing key counts as holding empty text, so setting it to empty is no change. The file is not
// even created, and the log line ends right after "== ".
TEST_F(SystemConfigSettings, settingAnEmptyValueForAMissingKeyWritesNothing)
{
    LogCapture log;
    SystemConfig::setKeyValue("App", "PalloURL", "");
    EXPECT_FALSE(dir.exists("prefs.ini"));
    EXPECT_EQ(
        log.linesOf("SystemConfig::setKeyValue"), QStringList({ "Information|Key PalloURL already == " }));
}

TEST_F(SystemConfigSettings, settersWriteTheirKeys)
{
    SystemConfig::setApplicationVersionInIni("3.4.0");
    SystemConfig::SetHasSuccessfullyScannedForPlaylists();
    SystemConfig::SetDisableTrackCheck(true);
    // Writes "false" although that is also the default. The comparison is with the stored text,
    // and a missing key is not equal to "false".
    SystemConfig::SetAutoOpenFileExportFolder(false);
    SystemConfig::SetLocale("de_DE");
    SystemConfig::setEnabled("EnableForceCourseUpdates");
    // Entries come out sorted by key within their section and not in call order:
    // SuccessfullyScannedForPlaylists was set second and stands last in its section.
    EXPECT_EQ(prefs(),
        QByteArray("[App]\r\nAppVersion=3.4.0\r\nAutoOpenFileExportFolder=false\r\n"
                   "DisableTrackCheck=true\r\nEnableForceCourseUpdates=true\r\n"
                   "SuccessfullyScannedForPlaylists=true\r\n[Environment]\r\nLocale=de_DE\r\n"));
    EXPECT_TRUE(SystemConfig::GetHasSuccessfullyScannedForPlaylists());
    EXPECT_TRUE(SystemConfig::GetDisableTrackCheck());
    EXPECT_TRUE(SystemConfig::IsForceCourseUpdatesEnabled());
}

// This setter logs nothing when it succeeds, unlike those going through setKeyValue(). The first
// call leaves the line feeds alone; the second rewrites the file, which then has CR LF.
TEST_F(SystemConfigSettings, playlistRootIsWrittenOnlyOnChangeWithoutALogLine)
{
    const QByteArray handWritten = "[App]\nPlaylistFolderRoot=/music\n";
    writePrefs(handWritten);
    LogCapture log;
    SystemConfig::SetPlaylistFolderRoot("/music");
    EXPECT_EQ(prefs(), handWritten);
    SystemConfig::SetPlaylistFolderRoot("/other");
    EXPECT_EQ(prefs(), QByteArray("[App]\r\nPlaylistFolderRoot=/other\r\n"));
    EXPECT_TRUE(log.lines().isEmpty());
}

// One setter call that has to write, together with the log line expected when it cannot.
struct UnstoredCase
{
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters, digits or underscores.
    const char *name;
    // Stored as a callable because it has to run later, while the folder is read-only. Its result
    // says whether the change was stored.
    std::function<bool()> change;
    const char *category;
    // The text after "Not stored: " and before the cause, with a secret value already masked.
    const char *notStored;
};

class UnstoredChange : public PrefsFixture, public ::testing::WithParamInterface<UnstoredCase>
{ };

// A change the folder refuses is reported to the caller and logged as an Error naming it and
// the cause; the file stays as it was, and a value already stored is no change to refuse.
TEST_P(UnstoredChange, isReportedAndLoggedAsAnErrorAndTheFileStays)
{
    const UnstoredCase &c = GetParam();
    // These values serve the cases below: the flag and the playlist folder match the two calls
    // that change nothing, and UPDATE is there so that its removal is a real change.
    const QByteArray before = "[App]\nAutoOpenFileExportFolder=false\nForceCommands=UPDATE,X\nPlaylistFolderRoot=/music\n";
    writePrefs(before);
    LogCapture log;
    // Starts as true so that the check after the block fails unless the change itself reported
    // false.
    bool stored = true;
    {
        // The guard lives for this block only, and the file is compared after it is gone. If the
        // folder did not really refuse writes the test stops here, because the expected errors
        // could not appear.
        TestSupport::ReadOnlyFolder readOnly(dir.path());
        ASSERT_TRUE(readOnly.holds());
        // Setting what is already stored succeeds even here, since nothing has to be written.
        EXPECT_TRUE(SystemConfig::SetAutoOpenFileExportFolder(false));
        EXPECT_TRUE(SystemConfig::SetPlaylistFolderRoot("/music"));
        stored = c.change();
    }
    EXPECT_FALSE(stored);
    EXPECT_EQ(prefs(), before);
    // Other levels are filtered out, because setKeyValue() also logs the attempted change as
    // Information before the Error.
    const QStringList errors = log.linesOf(c.category).filter(QRegularExpression("^Error\\|"));
    EXPECT_EQ(errors,
        QStringList({ QStringLiteral("Error|Not stored: %1 (%2 could not be written: Permission denied)")
                          .arg(QLatin1String(c.notStored), dir.filePath("prefs.ini")) }));
}

// Some expected texts show the computed value and not the argument: removing UPDATE from
// "UPDATE,X" names the remaining "X", and one skip of a firmware without an entry names the count
// 1. The reset case writes 0, which counts as a change because the key is missing. The lambda at
// the end turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(SystemConfigSettings, UnstoredChange,
    ::testing::Values(
        UnstoredCase { "setKeyValue", [] { return SystemConfig::setKeyValue("App", "PalloURL", "beta12"); },
            "SystemConfig::setKeyValue", "Key PalloURL => beta12" },
        UnstoredCase { "aFlag", [] { return SystemConfig::SetAutoOpenFileExportFolder(true); },
            "SystemConfig::setKeyValue", "Key AutoOpenFileExportFolder => true" },
        UnstoredCase { "aSecret", [] { return SystemConfig::setKeyValue("Proxy", "Password", "hunter2"); },
            "SystemConfig::setKeyValue", "Key Password => ***" },
        UnstoredCase { "thePlaylistFolder", [] { return SystemConfig::SetPlaylistFolderRoot("/other"); },
            "SystemConfig::SetPlaylistFolderRoot", "PlaylistFolderRoot => /other" },
        UnstoredCase { "aForceCommand", [] { return SystemConfig::RemoveForceCommand("UPDATE"); },
            "SystemConfig::RemoveForceCommand", "ForceCommands => X" },
        UnstoredCase { "theLocale", [] { return SystemConfig::SetLocale("de_DE"); }, "SystemConfig::setKeyValue",
            "Key Locale => de_DE" },
        UnstoredCase { "aSkippedFirmware", [] { return SystemConfig::UpdateSkippedFirmware("fw9"); },
            "SystemConfig::setKeyValue", "Key SkippedFirmwareCount_fw9 => 1" },
        UnstoredCase { "aSkipReset", [] { return SystemConfig::ResetSkippedFirmware("fw9"); },
            "SystemConfig::setKeyValue", "Key SkippedFirmwareCount_fw9 => 0" },
        UnstoredCase { "theEnvironment", [] { return SystemConfig::SetPalloURL("beta12"); }, "SystemConfig::setKeyValue",
            "Key PalloURL => beta12" },
        UnstoredCase { "theFirstScan", [] { return SystemConfig::SetHasSuccessfullyScannedForPlaylists(); },
            "SystemConfig::setKeyValue", "Key SuccessfullyScannedForPlaylists => true" },
        UnstoredCase { "theTrackCheck", [] { return SystemConfig::SetDisableTrackCheck(true); },
            "SystemConfig::setKeyValue", "Key DisableTrackCheck => true" },
        UnstoredCase { "theVersion", [] { return SystemConfig::setApplicationVersionInIni("3.4.0"); },
            "SystemConfig::setKeyValue", "Key AppVersion => 3.4.0" }),
    [](const ::testing::TestParamInfo<UnstoredCase> &info) { return std::string(info.param.name); });

// The keys are sorted and not in file order, and keys of other sections are left out.
TEST_F(SystemConfigSettings, keysAreListedInOrder)
{
    writePrefs("[Config]\nzeta=1\nalpha=2\n[Other]\nx=1\n");
    EXPECT_EQ(SystemConfig::getKeys("Config"), QStringList({ "alpha", "zeta" }));
    EXPECT_TRUE(SystemConfig::getKeys("Missing").isEmpty());
}

// Follows the count from 0 to 3: skipping is allowed at 0 and at 2 and refused at 3. Counts are
// kept per firmware name, so "other" is unaffected.
TEST_F(SystemConfigSettings, firmwareMayBeSkippedTwiceThenNotUntilReset)
{
    EXPECT_TRUE(SystemConfig::CanSkipFirmwareUpdate("fw9"));
    SystemConfig::UpdateSkippedFirmware("fw9");
    SystemConfig::UpdateSkippedFirmware("fw9");
    EXPECT_TRUE(SystemConfig::CanSkipFirmwareUpdate("fw9"));
    SystemConfig::UpdateSkippedFirmware("fw9");
    EXPECT_EQ(SystemConfig::GetSkippedFirmwareCount("fw9"), 3);
    EXPECT_FALSE(SystemConfig::CanSkipFirmwareUpdate("fw9"));
    EXPECT_TRUE(SystemConfig::CanSkipFirmwareUpdate("other"));
    SystemConfig::ResetSkippedFirmware("fw9");
    EXPECT_TRUE(SystemConfig::CanSkipFirmwareUpdate("fw9"));
    // A reset stores 0 and keeps the key in the file.
    EXPECT_EQ(prefs(), QByteArray("[App]\r\nSkippedFirmwareCount_fw9=0\r\n"));
}

TEST_F(SystemConfigSettings, aSkipCountAtTheTopOfItsRangeStaysThere)
{
    // The largest 32-bit signed value. Adding one would overflow the int, and a wrap to a negative
    // count would allow skipping again, so the count has to stay where it is.
    writePrefs("[App]\nSkippedFirmwareCount_fw9=2147483647\n");
    SystemConfig::UpdateSkippedFirmware("fw9");
    EXPECT_EQ(SystemConfig::GetSkippedFirmwareCount("fw9"), 2147483647);
    EXPECT_FALSE(SystemConfig::CanSkipFirmwareUpdate("fw9"));
}

// The content of prefs.ini and the two answers expected for version 2.1.0.
struct DrumaCase
{
    const char *prefs;
    bool enabled;
    bool disabled;
};

class SystemConfigDruma : public PrefsFixture, public ::testing::WithParamInterface<DrumaCase>
{
};

// The enabling and the disabling keys are read independently: a case that sets one leaves the
// other answer false.
TEST_P(SystemConfigDruma, generalOrVersionFlagCounts)
{
    writePrefs(GetParam().prefs);
    EXPECT_EQ(SystemConfig::IsDrumaRestEnabled("2.1.0"), GetParam().enabled);
    EXPECT_EQ(SystemConfig::IsDrumaRestDisabled("2.1.0"), GetParam().disabled);
}

// Either the general key or the one ending in the asked version is enough. A general false does
// not override a true for 2.1.0, and a key for 2.0.0 has no effect on 2.1.0.
INSTANTIATE_TEST_SUITE_P(Flags, SystemConfigDruma,
    ::testing::Values(DrumaCase { "[App]\nEnableRestDruma=true\n", true, false },
        DrumaCase { "[App]\nEnableRestDruma_2.1.0=True\n", true, false },
        DrumaCase { "[App]\nEnableRestDruma_2.0.0=true\n", false, false },
        DrumaCase { "[App]\nEnableRestDruma=false\nEnableRestDruma_2.1.0=true\n", true, false },
        DrumaCase { "[App]\nDisableRestDruma=true\n", false, true },
        DrumaCase { "[App]\nDisableRestDruma_2.1.0=true\n", false, true }));

TEST_F(SystemConfigSettings, customerSupportUrlPrefersTheLocalesOwn)
{
    writePrefs("[Environment]\nLocale=fi_FI\nCustomerSupportUrl=https://help/"
               "\nCustomerSupportUrl_fi_FI=https://help/fi\n");
    // An empty argument stands for the stored locale, here fi_FI. The general address is used when
    // the locale has no entry of its own, as with sv_SE.
    EXPECT_EQ(SystemConfig::GetCustomerSupportUrl(""), "https://help/fi");
    EXPECT_EQ(SystemConfig::GetCustomerSupportUrl("sv_SE"), "https://help/");
    EXPECT_EQ(SystemConfig::GetCustomerSupportUrl("fi_FI"), "https://help/fi");
}

// The stored list, the command asked for, and whether it should be found.
struct ForceCase
{
    const char *stored;
    const char *asked;
    bool present;
};

class SystemConfigForceCommand : public PrefsFixture, public ::testing::WithParamInterface<ForceCase>
{
};

TEST_P(SystemConfigForceCommand, matchesWholeEntriesInAnyCase)
{
    const ForceCase &c = GetParam();
    writePrefs(QByteArray("[App]\nForceCommands=") + c.stored + "\n");
    LogCapture log;
    EXPECT_EQ(SystemConfig::HaveForceCommand(c.asked), c.present);
    // A hit logs one line holding the command as the caller spelled it, not as it is stored; a
    // miss logs nothing.
    const QStringList expected
        = c.present ? QStringList { QStringLiteral("Information|FORCE %1").arg(c.asked) } : QStringList {};
    EXPECT_EQ(log.linesOf("SystemConfig::HaveForceCommand"), expected);
}

// "UPDATE" is not found inside "UPDATE-CONFIG-URL", because whole entries are compared. Blanks are
// not trimmed either, so the entry after ", " starts with a space and does not match.
INSTANTIATE_TEST_SUITE_P(Cases, SystemConfigForceCommand,
    ::testing::Values(ForceCase { "NO-TRAY-ICON,UPDATE-CONFIG-URL", "UPDATE-CONFIG-URL", true },
        ForceCase { "NO-TRAY-ICON,UPDATE-CONFIG-URL", "update-config-url", true },
        ForceCase { "NO-TRAY-ICON,UPDATE-CONFIG-URL", "NO-TRAY-ICON", true },
        ForceCase { "NO-TRAY-ICON,UPDATE-CONFIG-URL", "UPDATE", false },
        ForceCase { "NO-TRAY-ICON, UPDATE-CONFIG-URL", "UPDATE-CONFIG-URL", false },
        ForceCase { "", "NO-TRAY-ICON", false },
        // A letter whose lower case is two: the entry is found by its lower case and its own text.
        ForceCase { "NO-TRAY-I\u0130N,X", "no-tray-ii\u0307n", true },
        ForceCase { "NO-TRAY-I\u0130N,X", "NO-TRAY-I\u0130N", true },
        ForceCase { "NO-TRAY-I\u0130N,X", "NO-TRAY-IIN", false }));

// UPDATE is also the start of the entry that must stay, so cutting out the text instead of the
// whole entry would damage UPDATE-CONFIG-URL.
TEST_F(SystemConfigSettings, removingAForceCommandKeepsTheOthers)
{
    writePrefs("[App]\nForceCommands=UPDATE-CONFIG-URL,UPDATE\n");
    EXPECT_TRUE(SystemConfig::RemoveForceCommand("UPDATE"));
    EXPECT_EQ(prefs(), QByteArray("[App]\r\nForceCommands=UPDATE-CONFIG-URL\r\n"));
}

// Removal is case-sensitive although HaveForceCommand() is not, so "update" finds nothing. The
// result false covers both an entry that was not found and a change that could not be stored.
TEST_F(SystemConfigSettings, removingAnUnlistedForceCommandWritesNothing)
{
    const QByteArray handWritten = "[App]\nForceCommands=UPDATE-CONFIG-URL,UPDATE\n";
    writePrefs(handWritten);
    EXPECT_FALSE(SystemConfig::RemoveForceCommand("update"));
    EXPECT_FALSE(SystemConfig::RemoveForceCommand("NO-TRAY-ICON"));
    EXPECT_EQ(prefs(), handWritten);
}

TEST_F(SystemConfigSettings, removingAForceCommandTakesEveryCopyAndItsSeparator)
{
    // The list splits into A, B, A, an empty entry, C and A. Dropping each A leaves B, the empty
    // entry and C, which join to "B,,C"; the empty entry is kept because it was not asked for.
    writePrefs("[App]\nForceCommands=A,B,A,,C,A\n");
    EXPECT_TRUE(SystemConfig::RemoveForceCommand("A"));
    EXPECT_EQ(prefs(), QByteArray("[App]\r\nForceCommands=B,,C\r\n"));
}

// Zero, text that is no number and an empty entry are skipped, while a negative number is kept.
// The remaining values keep their order, and each entry leaves one log line, the skipped ones
// included.
TEST_F(SystemConfigSettings, numberListKeepsValidNonZeroEntriesAndLogsEach)
{
    writePrefs("[Environment]\nRetryUploadMinGaps=60,0,abc,-5,,300\n");
    LogCapture log;
    EXPECT_EQ(SystemConfig::GetRetryUploadMinGaps(), QVector<int>({ 60, -5, 300 }));
    EXPECT_EQ(log.linesOf("SystemConfig::readNumberList"),
        QStringList({ "Information|Adding RetryUploadMinGaps value 60",
            "Information|Ignoring RetryUploadMinGaps value 0",
            "Information|Ignoring RetryUploadMinGaps value abc",
            "Information|Adding RetryUploadMinGaps value -5",
            "Information|Ignoring RetryUploadMinGaps value ",
            "Information|Adding RetryUploadMinGaps value 300" }));
}

// Setting a key means reading the file, changing one entry and writing the whole file back. Two
// threads doing this at once could each write back a copy that lacks the other's key, so the steps
// have to exclude one another.
TEST_F(SystemConfigSettings, eightThreadsSettingDifferentKeysLoseNone)
{
    const int threads = 8;
    const int perThread = 10;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop goes on changing it while the thread runs. Each
        // thread builds its own key names, such as T3_7, so no two threads set the same key.
        workers.emplace_back(QThread::create([t] {
            for (int i = 0; i < perThread; ++i)
                SystemConfig::setKeyValue(
                    "Environment", QStringLiteral("T%1_%2").arg(t).arg(i), QString::number(i));
        }));
        workers.back()->start();
    }
    // All threads must have finished before the keys are counted; the bound keeps a stuck one from
    // blocking the test run for ever.
    for (auto &worker : workers)
        ASSERT_TRUE(worker->wait(TestSupport::waitBound()));
    // 8 threads with 10 keys each must leave 80 entries; a lower number means a lost write.
    EXPECT_EQ(SystemConfig::getKeys("Environment").size(), threads * perThread);
}

TEST_F(SystemConfigSettings, secretsNeverReachTheLog)
{
    LogCapture log;
    SystemConfig::setKeyValue("Proxy", "Password", "hunter2");
    // The repeated call takes the "already ==" path, which prints the value in a line of its own
    // and so needs masking too.
    SystemConfig::setKeyValue("Proxy", "Password", "hunter2");
    SystemConfig::setKeyValue("Account", "AccessToken", "tok-123");
    SystemConfig::setKeyValue("Account", "clientSECRET", "s3cr3t");
    EXPECT_EQ(log.linesOf("SystemConfig::setKeyValue"),
        QStringList({ "Information|Key Password => ***", "Information|Key Password already == ***",
            "Information|Key AccessToken => ***", "Information|Key clientSECRET => ***" }));
    // Searches the lines of every category, since the check above covers setKeyValue() alone.
    const QString all = log.lines().join('\n');
    EXPECT_FALSE(all.contains("hunter2"));
    EXPECT_FALSE(all.contains("tok-123"));
    EXPECT_FALSE(all.contains("s3cr3t"));
    QString stored;
    // Masking applies to the log only: the stored value must come back unchanged.
    EXPECT_TRUE(SystemConfig::getKeyValue("Proxy", "Password", stored));
    EXPECT_EQ(stored, "hunter2");
}

// Every key the system keeps in prefs.ini, by section; only the proxy password and the
// preferences token key hold secrets.
const std::vector<std::pair<const char *, std::vector<const char *>>> kSystemKeys = {
    { "App",
        { "AppVersion", "PalloURL", "ForceCommands", "SuccessfullyScannedForPlaylists", "PlaylistFolderRoot",
            "iTunesLibraryPathOverride", "DisableTrackCheck", "AutoOpenExportUrls", "AutoOpenFileExportFolder",
            "DisableLegacyITunesCheck", "DisableWatchAutoPlaylists", "EnableForceCourseUpdates",
            "SkippedFirmwareCount_0x12", "EnableRestDruma", "EnableRestDruma_1.3.251", "DisableRestDruma",
            "DisableRestDruma_1.3.251", "StepFileLogDir", "CourseIndexLogDir", "CoursePayloadLogDir",
            "KivaloActivityUrlFormat" } },
    { "Environment",
        { "UploadTimeoutSecs", "RenvikRegistrationPollSecs", "RenvikRegistrationTimeoutSecs", "Locale", "UserProgram",
            "CustomerSupportUrl", "CustomerSupportUrl_de_DE", "OpenUrlDelay", "KeepNetworkCache", "USBLogging",
            "RetryUploadMinGaps", "LogLevel", "LogWrapSize", "ActivityHomePath", "FWSUploadPollGaps",
            "ClearDefaultCaCertificates", "ConfigurationServiceRetryCount", "ConfigurationServiceTimeoutSecs",
            "DASRequestTimeoutSecs", "EphemerisDays", "FWSGolfMapRetryNetworkCount", "FWSGolfMapTimeoutSecs",
            "FWSManifestMaxActiveDownloads", "FWSManifestPollGapSecs", "FWSManifestReReadCount",
            "FWSManifestRetryNetworkCount", "FWSManifestTimeoutSecs", "FWSUploadRetryCount",
            "FWSUploadRetryRecoverCount", "FWSUploadTimeoutSecs", "FirmwareCheckTimeoutSecs", "GetUserRetries",
            "GetUserRetryGapSecs", "GetUserTimeoutSecs", "KivaloUpdateCheckRetryCount",
            "KivaloUpdateCheckTimeoutSecs", "NetworkDefaultRetryCount", "NetworkDefaultTimeoutSecs",
            "RequestResendCount", "RequestResendDelaySecs" } },
    { "Proxy", { "Hostname", "Port", "Username", "Method", "PAC" } },
};

// The names vary in case, in separators and in where the telling word stands, for instance "PWD",
// "refresh_token", "clientSECRET" and "BearerHeader". Matching one exact spelling would miss most
// of them.
const std::vector<const char *> kSecretKeys = { "Password", "PreferencesTokenKey", "ProxyPass", "ProxyPassword",
    "passwd", "PWD", "AccessToken", "refresh_token", "clientSECRET", "ApiKey", "api_key", "Credentials",
    "Authorization", "OAuthCode", "Cookie", "SessionId", "session", "BearerHeader", "PrivateKeyFile",
    "RequestSignature" };

// Checks both directions, because a rule that is too broad would hide ordinary settings from the
// log and one that is too narrow would print a secret. The key name alone is judged; the section
// appears only in the failure message.
TEST(SecretKeys, onlySecretNamesAreSecrets)
{
    for (const auto &section : kSystemKeys) {
        for (const char *key : section.second)
            EXPECT_FALSE(SystemConfig::isSecretKey(key)) << section.first << "/" << key;
    }
    for (const char *key : kSecretKeys)
        EXPECT_TRUE(SystemConfig::isSecretKey(key)) << key;
}

TEST_F(SystemConfigSettings, secretValuesNeverReachTheLogAtAnyLevel)
{
    LogCapture log;
    Logger *logger = Logger::GetInstance();
    // The logger is shared by the whole process, so its level is remembered here and put back
    // after the loop.
    const int level = logger->GetLevel();
    int round = 0;
    // The masks run from a single bit to all bits set, so the masking cannot depend on which
    // levels are switched on.
    for (int mask : { 1, 15, 0x800F, -1 }) {
        logger->SetLevel(mask);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Starts each round with an empty capture, so a leak is reported under the mask that
        // caused it.
        log.clear();
        QStringList values;
        for (const char *key : kSecretKeys) {
            // The round number makes the value new each time, as in "v0-Password-hidden". Without
            // it, the first call of a later round would find the value already stored and never
            // log a change.
            const QString value = QStringLiteral("v%1-%2-hidden").arg(round).arg(key);
            values << value;
            // The first call logs a change and the second an unchanged value, which covers both
            // messages.
            SystemConfig::setKeyValue("Account", key, value);
            SystemConfig::setKeyValue("Account", key, value);
            // In round 0 this stores "7000,x0": one entry that readNumberList() accepts and one it
            // ignores. Both of its messages normally quote the entry, so both have to be masked
            // for a secret key.
            SystemConfig::setKeyValue("Numbers", key, QStringLiteral("%1,x%2").arg(7000 + round).arg(round));
            SystemConfig::readNumberList("Numbers", key);
        }
        // Ends the capture before the expectations run, so that their failure messages reach the
        // real output.
        const QString captured = QString::fromStdString(::testing::internal::GetCapturedStdout())
            + QString::fromStdString(::testing::internal::GetCapturedStderr());
        const QString written = log.lines().join('\n');
        for (const QString &value : values) {
            EXPECT_FALSE(written.contains(value)) << mask << " " << qPrintable(value);
            EXPECT_FALSE(captured.contains(value)) << mask << " " << qPrintable(value);
        }
        EXPECT_FALSE(written.contains(QString::number(7000 + round))) << mask;
        EXPECT_FALSE(written.contains(QStringLiteral("x%1").arg(round))) << mask;
        ++round;
    }
    logger->SetLevel(level);

    // An ordinary key still shows its value.
    log.clear();
    // Runs after the level is restored and shows that masking depends on the key; a log that hid
    // or dropped everything would pass the loop above.
    SystemConfig::setKeyValue("Proxy", "Hostname", "proxy.example");
    EXPECT_EQ(log.linesOf("SystemConfig::setKeyValue"), QStringList({ "Information|Key Hostname => proxy.example" }));
}

} // namespace
