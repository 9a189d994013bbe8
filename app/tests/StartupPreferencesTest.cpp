/*
 * Checks how ini files become process-wide tunables at the start, and how the renderer and the
 * start's environment values are chosen. The fixture writes prefs.ini and application.ini into a
 * folder of its own, a test runs injectPreferences() or initPreferences(), and the getters, the
 * stored file or the captured log show the result. One table of keys with setters and getters
 * serves for saving and restoring the tunables, for comparing the real table and for trying every
 * key. The last two tests need no fixture, as they pass the environment in as an argument.
 */
#include "ConfigService.h"
#include "DownloadAndSaverRequest.h"
#include "ExportHelper.h"
#include "FirmwareChecker.h"
#include "GetUserRequestKivalo.h"
#include "INetworkRequest.h"
#include "IniFile.h"
#include "LogCapture.h"
#include "Logger.h"
#include "ManifestServiceManager.h"
#include "ManifestUploader.h"
#include "OrvaneMain.h"
#include "OrvaneUpdateChecker.h"
#include "Preferences.h"
#include "QNetworkReplyWrapper.h"
#include "ReadOnlyFolder.h"
#include "StartupPreferences.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "UploadFilesRequest.h"

#include <QQuickWindow>
#include <QSGRendererInterface>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using StartupPreferences::tuningKeys;

namespace {

// One tuning key with the function that takes its value and the one that tells it again. Both are
// plain function pointers, so an owner's accessors must be static and work on int, or be wrapped
// as below.
struct Row
{
    const char *key;
    void (*setter)(int);
    int (*getter)();
};

// Turns the bool getter into the int form that Row needs. Its address also serves as a mark:
// everyRowReachesItsGetter recognises by it the one row that can hold only 0 or 1.
int clearDefaultCaCertificates()
{
    return ConfigService::getClearDefaultCaCertificates() ? 1 : 0;
}

// The table as it must stand, each row with the getter of what it sets.
const Row expectedRows[] = {
    { "EphemerisDays", &ConfigService::setEphemerisDays, &ConfigService::getEphemerisDays },
    { "GetUserRetries", &GetUserRequestKivalo::SetRetryAttempts, &GetUserRequestKivalo::retryAttempts },
    { "GetUserTimeoutSecs", &GetUserRequestKivalo::SetTimeoutSecs, &GetUserRequestKivalo::timeoutSecs },
    { "GetUserRetryGapSecs", &GetUserRequestKivalo::SetRetryGapSeconds, &GetUserRequestKivalo::retryGapSeconds },
    { "FWSUploadTimeoutSecs", &UploadFilesRequest::setTimeoutSeconds, &UploadFilesRequest::timeoutSeconds },
    { "FWSUploadRetryCount", &UploadFilesRequest::setRetryCount, &UploadFilesRequest::retryCount },
    { "FWSUploadRetryRecoverCount", &UploadFilesRequest::setNumRecoverRetries, &UploadFilesRequest::numRecoverRetries },
    { "FWSManifestPollGapSecs", &ManifestServiceManager::setPollGapSeconds, &ManifestServiceManager::getPollGapSeconds },
    { "FWSManifestTimeoutSecs", &ManifestServiceManager::setTimeoutSeconds, &ManifestServiceManager::getTimeoutSeconds },
    { "FWSManifestRetryNetworkCount", &ManifestServiceManager::setNumNetworkRetries,
        &ManifestServiceManager::getNumNetworkRetries },
    { "FWSManifestReReadCount", &ManifestUploader::setNumReadRetries, &ManifestUploader::getNumReadRetries },
    { "FWSManifestMaxActiveDownloads", &ManifestServiceManager::setMaxActiveDownloads,
        &ManifestServiceManager::getMaxActiveDownloads },
    { "RequestResendDelaySecs", &QNetworkReplyWrapper::setResendDelaySecs, &QNetworkReplyWrapper::resendDelaySecs },
    { "RequestResendCount", &QNetworkReplyWrapper::setResendCount, &QNetworkReplyWrapper::resendCount },
    { "DASRequestTimeoutSecs", &DownloadAndSaverRequest::setTimeoutSecs, &DownloadAndSaverRequest::timeoutSecs },
    { "FirmwareCheckTimeoutSecs", &FirmwareChecker::setTimeoutSeconds, &FirmwareChecker::getTimeoutSeconds },
    { "NetworkDefaultTimeoutSecs", &INetworkRequest::setTimeoutSecsDefault, &INetworkRequest::getTimeoutSecsDefault },
    { "NetworkDefaultRetryCount", &INetworkRequest::setRetryCountDefault, &INetworkRequest::getRetryCountDefault },
    { "FWSGolfMapTimeoutSecs", &ManifestServiceManager::setTimeoutSeconds, &ManifestServiceManager::getTimeoutSeconds },
    { "FWSGolfMapRetryNetworkCount", &ManifestServiceManager::setNumNetworkRetries,
        &ManifestServiceManager::getNumNetworkRetries },
    { "ConfigurationServiceTimeoutSecs", &ConfigService::setTimeoutSeconds, &ConfigService::getTimeoutSeconds },
    { "ConfigurationServiceRetryCount", &ConfigService::setNumNetworkRetries, &ConfigService::getNumNetworkRetries },
    { "KivaloUpdateCheckRetryCount", &OrvaneUpdateChecker::setNumNetworkRetries,
        &OrvaneUpdateChecker::getNumNetworkRetries },
    { "KivaloUpdateCheckTimeoutSecs", &OrvaneUpdateChecker::setTimeoutSeconds, &OrvaneUpdateChecker::getTimeoutSeconds },
    { "ClearDefaultCaCertificates", &ConfigService::setClearDefaultCaCertificates, &clearDefaultCaCertificates },
};
// Follows the array by itself; the table test pins it to 25, so a new key needs a change there
// too.
constexpr int kRows = sizeof(expectedRows) / sizeof(expectedRows[0]);

// Each test gets its own user-data and resource folders, and the process-wide tunables,
// log settings and home path back as they were.
class StartupPreferencesTest : public ::testing::Test
{
protected:
    // The test path is set first, so that what follows already works with the test's own folders.
    // The values are then saved in table order, which makes saved.at(i) the value of
    // expectedRows[i].
    StartupPreferencesTest()
    {
        SystemConfig::SetTestPath(dir.path());
        for (const Row &row : expectedRows)
            saved.append(row.getter());
        // The gaps are a list and the home path is a string, so neither fits a Row; they are saved
        // and restored apart, as are the log settings.
        savedGaps = UploadFilesRequest::pollGaps();
        savedHome = ExportHelper::getHomePath();
        savedLevel = Logger::GetInstance()->GetLevel();
        savedWrap = Logger::GetInstance()->GetWrapSize();
    }

    // Puts back everything the constructor saved. Two rows on one setter saved the same value, so
    // setting it twice does no harm. The test path is cleared in the body, thus before the member
    // dir is destroyed.
    ~StartupPreferencesTest() override
    {
        for (int i = kRows - 1; i >= 0; --i)
            expectedRows[i].setter(saved.at(i));
        UploadFilesRequest::setPollGaps(savedGaps);
        ExportHelper::setHomePath(savedHome);
        Logger::GetInstance()->SetLevel(savedLevel);
        Logger::GetInstance()->SetWrapSize(savedWrap);
        SystemConfig::SetTestPath(QString());
    }

    void writePrefs(const QByteArray &text) { dir.write("prefs.ini", text); }
    void writeApplicationIni(const QByteArray &text) { dir.write("Resources/application.ini", text); }
    // Loads the file anew at each call, so it tells what is stored on disk at that moment and not
    // what the program holds in memory.
    QString prefsValue(const QString &section, const QString &key) const
    {
        IniFile prefs;
        prefs.ReadFile(SystemConfig::GetPrefsIniPath());
        QString value;
        prefs.GetKeyValue(section, key, value);
        return value;
    }

    TestSupport::LogCapture log;
    TestSupport::TempDir dir;
    // One value for each row of expectedRows, at the same index.
    QList<int> saved;
    QVector<int> savedGaps;
    QString savedHome;
    int savedLevel = 0;
    unsigned int savedWrap = 0;
};

} // namespace

// Compares the pointers of the setters and not only the key names, so a key tied to a neighbour's
// setter fails here even when its name and place are right.
TEST(StartupPreferencesTable, holdsTheTwentyFiveKeysInOrderThenTheNullEnd)
{
    for (int i = 0; i < kRows; ++i) {
        EXPECT_STREQ(tuningKeys[i].key, expectedRows[i].key) << "row " << i + 1;
        EXPECT_EQ(tuningKeys[i].setter, expectedRows[i].setter) << "row " << i + 1;
    }
    EXPECT_EQ(kRows, 25);
    // Index 25 is the entry behind the last key. Its null key is the end mark for code that walks
    // the table without knowing its length.
    EXPECT_EQ(tuningKeys[25].key, nullptr);
    EXPECT_EQ(tuningKeys[25].setter, nullptr);
}

TEST_F(StartupPreferencesTest, everyRowReachesItsGetter)
{
    for (int i = 0; i < kRows; ++i) {
        // Numeric rows get 100 plus their index, so the first is tried with 100 and the nineteenth
        // with 118. The certificate row gets the opposite of what it holds, since a value it
        // already had would prove nothing.
        const Row &row = expectedRows[i];
        // 19 and 20 share the setters of 9 and 10, so each row is written alone.
        const int value = row.getter == &clearDefaultCaCertificates ? (row.getter() ? 0 : 1) : 100 + i;
        writePrefs(QByteArray("[Environment]\n") + row.key + "=" + QByteArray::number(value) + "\n");
        StartupPreferences::injectPreferences();
        EXPECT_EQ(row.getter(), value) << row.key;
        // Undone at once, so that a later row on the same setter starts from the saved value and
        // cannot pass on what this one left.
        expectedRows[i].setter(saved.at(i));
    }
}

TEST_F(StartupPreferencesTest, theLaterOfTwoKeysOnOneSetterWins)
{
    // The golf map key stands after the manifest key both in this file and in the table, so 100 is
    // replaced by 200. The retry count has only its first key here and keeps 7, as an absent
    // second key sets nothing.
    writePrefs("[Environment]\nFWSManifestTimeoutSecs=100\nFWSGolfMapTimeoutSecs=200\n"
               "FWSManifestRetryNetworkCount=7\n");
    StartupPreferences::injectPreferences();
    EXPECT_EQ(ManifestServiceManager::getTimeoutSeconds(), 200);
    EXPECT_EQ(ManifestServiceManager::getNumNetworkRetries(), 7);

    // With the later key gone the earlier one counts again: the timeout goes from 200 to 100.
    writePrefs("[Environment]\nFWSManifestTimeoutSecs=100\n");
    StartupPreferences::injectPreferences();
    EXPECT_EQ(ManifestServiceManager::getTimeoutSeconds(), 100);
}

TEST_F(StartupPreferencesTest, ephemerisDaysOfZeroOrTextLeaveTheOwnersValue)
{
    // A zero, a word and a negative number must all leave this 3 in place. Zero is refused for
    // this key alone among those tried here; an upload retry count of 0 is taken, as the next test
    // shows.
    ConfigService::setEphemerisDays(3);
    for (const char *text : { "0", "soon", "-2" }) {
        writePrefs(QByteArray("[Environment]\nEphemerisDays=") + text + "\n");
        StartupPreferences::injectPreferences();
        EXPECT_EQ(ConfigService::getEphemerisDays(), 3) << text;
    }
}

TEST_F(StartupPreferencesTest, aValueThatIsNoNumberLeavesTheOwnersValueAndIsLogged)
{
    UploadFilesRequest::setTimeoutSeconds(60);
    UploadFilesRequest::setRetryCount(3);
    // The timeout's text ends in the letter O, not in a zero. A reader that stopped at the first
    // bad character would set 6, so the 60 set above shows that the whole text was refused.
    writePrefs("[Environment]\nFWSUploadTimeoutSecs=6O\nFWSUploadRetryCount=0\n");
    StartupPreferences::injectPreferences();

    EXPECT_EQ(UploadFilesRequest::timeoutSeconds(), 60);
    EXPECT_EQ(UploadFilesRequest::retryCount(), 0) << "a zero is a number and reaches its setter";
    // Each text is logged as it was read, before the complaint about it, and the bad key does not
    // stop the next one. The lines stand under OrvaneMain::injectPreferences although the function
    // called belongs to StartupPreferences, so a lookup by the other name would find nothing.
    EXPECT_EQ(log.linesOf("OrvaneMain::injectPreferences"),
        QStringList({ "Information|FWSUploadTimeoutSecs = 6O", "Error|FWSUploadTimeoutSecs = 6O is not a number",
            "Information|FWSUploadRetryCount = 0" }));
}

TEST_F(StartupPreferencesTest, pollGapsSkipZerosAndTextAndAMissingKeyGivesNone)
{
    // The usable entries keep their order: of 5, 0, x and 20 the list 5, 20 remains.
    writePrefs("[Environment]\nFWSUploadPollGaps=5,0,x,20\n");
    StartupPreferences::injectPreferences();
    EXPECT_EQ(UploadFilesRequest::pollGaps(), QVector<int>({ 5, 20 }));

    writePrefs("[Environment]\nEphemerisDays=4\n");
    StartupPreferences::injectPreferences();
    // Unlike the number keys, which leave the owner's value when absent, a missing gap list
    // empties the one set just before.
    EXPECT_TRUE(UploadFilesRequest::pollGaps().isEmpty());
}

TEST_F(StartupPreferencesTest, clearDefaultCaCertificatesIsSetByAnyNonZeroValue)
{
    // The 0 stands between two values that switch the setting on, so the second and third step
    // each have to change what the step before left.
    for (const auto &[text, expected] : { std::pair<const char *, bool> { "1", true }, { "0", false }, { "7", true } }) {
        writePrefs(QByteArray("[Environment]\nClearDefaultCaCertificates=") + text + "\n");
        StartupPreferences::injectPreferences();
        EXPECT_EQ(ConfigService::getClearDefaultCaCertificates(), expected) << text;
    }
}

TEST_F(StartupPreferencesTest, activityHomePathIsTakenOnlyWhenPresent)
{
    // A path that no file names, so finding it again proves that a prefs.ini without the key did
    // not touch it.
    ExportHelper::setHomePath("/before");
    writePrefs("[Environment]\nEphemerisDays=4\n");
    StartupPreferences::injectPreferences();
    EXPECT_EQ(ExportHelper::getHomePath(), "/before");

    writePrefs("[Environment]\nActivityHomePath=" + dir.filePath("home").toUtf8() + "\n");
    StartupPreferences::injectPreferences();
    EXPECT_EQ(ExportHelper::getHomePath(), dir.filePath("home"));
}

TEST_F(StartupPreferencesTest, firstStartWritesTheTokenKeyAndTheTokensReadBack)
{
    writeApplicationIni("[App]\nPreferencesTokenKey=R4T8M2W6Q1Z5\n");
    // Before the first start there is no prefs.ini, and the key in application.ini alone is not
    // seen by this getter.
    EXPECT_TRUE(SystemConfig::GetPreferencesTokenKey().isEmpty());

    ASSERT_TRUE(StartupPreferences::initPreferences());
    EXPECT_EQ(prefsValue("App", "PreferencesTokenKey"), "R4T8M2W6Q1Z5");
    // The tokens work in the same run that stored the key, without a second start. Only the way
    // there and back is compared, so the scrambled form itself is left open.
    const QString scrambled = encodeToken("W1", "account-token");
    ASSERT_FALSE(scrambled.isEmpty());
    EXPECT_EQ(decodeToken("W1", scrambled), "account-token");
}

TEST_F(StartupPreferencesTest, logLevelWorksAtTheFirstStartATuningKeyFromTheSecond)
{
    writeApplicationIni("[Environment]\nLogLevel=3\nLogWrapSize=123456\nDASRequestTimeoutSecs=77\n");
    // 40 and 0xff differ from the 77 and 3 in the file, so it shows for each setting whether the
    // first start has already changed it.
    DownloadAndSaverRequest::setTimeoutSecs(40);
    Logger::GetInstance()->SetLevel(0xff);

    StartupPreferences::initPreferences();
    EXPECT_EQ(Logger::GetInstance()->GetLevel(), 3);
    EXPECT_EQ(Logger::GetInstance()->GetWrapSize(), 123456u);
    // The first start has stored the 77 in prefs.ini, but the tunable still has its 40. A tuning
    // key that comes from application.ini takes effect only at the next start, which finds it in
    // prefs.ini; the log level and wrap size do not wait for that.
    EXPECT_EQ(DownloadAndSaverRequest::timeoutSecs(), 40);
    EXPECT_EQ(prefsValue("Environment", "DASRequestTimeoutSecs"), "77");

    Logger::GetInstance()->SetLevel(0xff);
    StartupPreferences::initPreferences();
    EXPECT_EQ(DownloadAndSaverRequest::timeoutSecs(), 77);
}

TEST_F(StartupPreferencesTest, appSectionOfApplicationIniWinsAndOtherStoredValuesStay)
{
    // Shows both rules of the merge. In App the shipped PalloURL replaces the stored one, while
    // Own, which is not shipped, stays. In Environment the stored de_DE beats the shipped fr_FR,
    // and only the missing EphemerisDays is filled in with 5.
    writePrefs("[App]\nPalloURL=stored\nOwn=mine\n[Environment]\nLocale=de_DE\n");
    writeApplicationIni("[App]\nPalloURL=shipped\n[Environment]\nLocale=fr_FR\nEphemerisDays=5\n");
    StartupPreferences::initPreferences();
    EXPECT_EQ(prefsValue("App", "PalloURL"), "shipped");
    EXPECT_EQ(prefsValue("App", "Own"), "mine");
    EXPECT_EQ(prefsValue("Environment", "Locale"), "de_DE");
    EXPECT_EQ(prefsValue("Environment", "EphemerisDays"), "5");
}

TEST_F(StartupPreferencesTest, missingApplicationIniIsLoggedAndThePrefsStay)
{
    writePrefs("[App]\nOwn=mine\n");
    // A missing application.ini is no failed start: the result is still true, and the log line is
    // the only sign.
    EXPECT_TRUE(StartupPreferences::initPreferences());
    EXPECT_EQ(prefsValue("App", "Own"), "mine");
    EXPECT_EQ(log.linesOf("OrvaneMain::initPreferences"),
        QStringList({ "Error|Failed to read application-config file " + SystemConfig::GetApplicationIniPath() + "." }));
}

// Merged content that the folder will not take is logged as an Error; the file stays as it was
// and the start goes on.
TEST_F(StartupPreferencesTest, mergedSettingsNotStoredAreAnErrorAndThePrefsStay)
{
    const QByteArray before = "[App]\nOwn=mine\n";
    writePrefs(before);
    writeApplicationIni("[App]\nPalloURL=shipped\n");
    {
        // The block ends the life of readOnly before the file is compared and before the fixture
        // removes its folder.
        TestSupport::ReadOnlyFolder readOnly(dir.path());
        ASSERT_TRUE(readOnly.holds());
        EXPECT_TRUE(StartupPreferences::initPreferences());
    }
    EXPECT_EQ(dir.read("prefs.ini"), before);
    // The message names the source of the merge first and then the file that refused the write.
    EXPECT_EQ(log.linesOf("OrvaneMain::initPreferences"),
        QStringList({ QStringLiteral("Error|Not stored: the settings merged with %1 (%2 could not be written: Permission denied)")
                          .arg(SystemConfig::GetApplicationIniPath(), SystemConfig::GetPrefsIniPath()) }));
}

// Software unless hardware graphics are asked for; a renderer the environment names is left to Qt.
TEST(OrvaneMainGraphics, softwareUnlessHardwareGraphicsOrTheEnvironmentChoose)
{
    struct Case
    {
        const char *environment; // QT_QUICK_BACKEND, empty: unset
        bool hwGfx;
        const char *logged;
        const char *requested; // what Qt Quick is asked for; empty: its default, OpenGL
    };
    // A backend named by the environment wins whatever hwGfx says. Qt Quick is then asked for
    // nothing, and the logged text carries the variable's name to show who chose.
    const Case cases[] = {
        { "", false, "software", "software" },
        { "", true, "OpenGL", "" },
        { "software", false, "software (QT_QUICK_BACKEND)", "" },
        { "openvg", true, "openvg (QT_QUICK_BACKEND)", "" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.logged);
        // The backend is a setting of the whole process. Without this reset the "software" of the
        // first case would still stand in the second, which expects an empty request.
        QQuickWindow::setSceneGraphBackend(QString());
        EXPECT_EQ(OrvaneMain::selectSceneGraph(c.hwGfx, QString::fromLatin1(c.environment)), QString::fromLatin1(c.logged));
        EXPECT_EQ(QQuickWindow::sceneGraphBackend(), QString::fromLatin1(c.requested));
    }
    // The pages of the other tests draw in software, offscreen.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

// What the start writes into the environment, read from a table instead of the process's own.
TEST(OrvaneMainEnvironment, setsOnlyWhatTheEnvironmentLeavesUnset)
{
    using Values = std::vector<std::pair<std::string, std::string>>;
    // label names the case in a failure; written is what the start must add to the given
    // environment, in order.
    struct Case
    {
        const char *label;
        Values environment;
        bool hwGfx;
        Values written;
    };
    // Vectors compare element by element, so this order is part of what is checked.
    const Values always = { { "QT_OPENGL_BUGLIST", "opengl.blacklist.json" }, { "QML_DISK_CACHE_PATH", "/dev/null" },
        { "QT_DISABLE_SHADER_DISK_CACHE", "1" } };
    // The render loop comes last, at index 3; the case ownValuesKept picks it out alone by that
    // index.
    const Values withLoop = { always[0], always[1], always[2], { "QSG_RENDER_LOOP", "basic" } };
    // Empty texts count in two ways. An empty QT_QUICK_BACKEND is as good as none, so the loop is
    // still written for OpenGL; the three fixed variables count as set even when empty and are not
    // written. A backend or a loop given by the environment keeps the basic loop out.
    const Case cases[] = {
        { "software", {}, false, always },
        // OpenGL draws on the GUI thread, where the pictures' web pages paint.
        { "openGl", {}, true, withLoop },
        { "openGlWithEmptyBackend", { { "QT_QUICK_BACKEND", "" } }, true, withLoop },
        { "backendOfTheEnvironment", { { "QT_QUICK_BACKEND", "software" } }, true, always },
        { "loopOfTheEnvironment", { { "QSG_RENDER_LOOP", "threaded" } }, true, always },
        { "emptyCountsAsSet",
            { { "QT_OPENGL_BUGLIST", "" }, { "QML_DISK_CACHE_PATH", "" }, { "QT_DISABLE_SHADER_DISK_CACHE", "" } }, false,
            {} },
        { "ownValuesKept",
            { { "QT_OPENGL_BUGLIST", "mine.json" }, { "QML_DISK_CACHE_PATH", "/tmp/q" },
                { "QT_DISABLE_SHADER_DISK_CACHE", "0" } },
            true, { withLoop[3] } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Stands in for getenv(): null means unset, while a variable set to nothing gives an empty
        // text. The pointer refers to the case's own string, which outlives the call.
        const auto lookup = [&c](const char *name) -> const char * {
            for (const auto &entry : c.environment) {
                if (entry.first == name)
                    return entry.second.c_str();
            }
            return nullptr;
        };
        // Copied into strings, so that the comparison goes by text and not by the address of a
        // literal.
        Values written;
        for (const OrvaneMain::EnvironmentValue &value : OrvaneMain::environmentValues(c.hwGfx, lookup))
            written.emplace_back(value.name, value.value);
        EXPECT_EQ(written, c.written);
    }
}
