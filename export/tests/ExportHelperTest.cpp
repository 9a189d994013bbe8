/*
 * Checks how export paths are built from a watch name, a start time and an activity type, and how
 * text from outside is kept from leaving the base folder. The fixture points the static home path
 * of ExportHelper at a temporary folder, so the path tests can create real folders and then look
 * at the disk. That home path is shared state: it has to be set before a path is asked for, and is
 * put back afterwards. The tests without the fixture cover functions that need no home folder:
 * export names, path components, error reports and temporary files.
 */
#include "ExportHelper.h"

#include "LogCapture.h"
#include "Preferences.h"
#include "ScopedTimeZone.h"
#include "TempDir.h"
#include "TestPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>
#include <gtest/gtest.h>

namespace {

class ExportHelperTest : public ::testing::Test
{
protected:
    // The member home is constructed before this body runs, so its path is already valid here
    // although it is declared further down.
    ExportHelperTest() { ExportHelper::setHomePath(home.path()); }
    // A null string brings back the user's own home. The body runs before home is destroyed, so
    // the helper no longer points at the temporary folder when that goes.
    ~ExportHelperTest() override { ExportHelper::setHomePath(QString()); }

    static PreferenceData named(const QString &watchName)
    {
        PreferenceData data;
        data.iWatchName = watchName;
        return data;
    }

    // Every path below the home folder, files and folders alike.
    QStringList everything() const
    {
        QStringList paths;
        // Hidden is needed for the .retry folder and other dot names to be listed; without it a
        // stray hidden file would go unnoticed.
        QDirIterator it(home.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext())
            paths.append(it.next());
        return paths;
    }

    TestSupport::TempDir home;
    QString base() const { return home.path() + "/Marlek Sports"; }
};

} // namespace

TEST_F(ExportHelperTest, baseFolderLiesInTheHomeFolderGivenElseTheUsersHome)
{
    EXPECT_EQ(ExportHelper::getBaseDir(), base());
    ExportHelper::setHomePath("/data/user");
    EXPECT_EQ(ExportHelper::getBaseDir(), "/data/user/Marlek Sports");
    ExportHelper::setHomePath(QString());
    EXPECT_EQ(ExportHelper::getHomePath(), QDir::homePath());
    EXPECT_EQ(ExportHelper::getBaseDir(), QDir::homePath() + "/Marlek Sports");
    // base() is worked out from the temporary folder and not from the helper's current home path,
    // so it still names the first folder asked for after the two changes above.
    EXPECT_FALSE(QFileInfo::exists(base())) << "naming the base folder makes nothing";
}

TEST_F(ExportHelperTest, watchFolderIsMadeWithEveryLevelOnceAndReturnedAgain)
{
    const QString folder = ExportHelper::getAndCreateWatchFolder("W", "2016-03-01");
    EXPECT_EQ(folder, base() + "/W/2016-03-01");
    EXPECT_TRUE(QFileInfo(folder).isDir());
    // The listing is taken after the first call, so the comparison shows that a repeated call adds
    // nothing, neither a second folder nor a file.
    const QStringList before = everything();
    EXPECT_EQ(ExportHelper::getAndCreateWatchFolder("W", "2016-03-01"), folder);
    EXPECT_EQ(everything(), before);
    // A null date leaves out the date level and gives the watch's own folder.
    EXPECT_EQ(ExportHelper::getAndCreateWatchFolder("W", QString()), base() + "/W");
    EXPECT_EQ(ExportHelper::getUnprocessedDir(named("W")), base() + "/W/Unprocessed");
    EXPECT_TRUE(QFileInfo(base() + "/W/Unprocessed").isDir());
}

TEST_F(ExportHelperTest, exportNameHasTheLocalDateFolderAndTwoDigitTimeFields)
{
    TestSupport::ScopedTimeZone utc("UTC0");
    const QString name = ExportHelper::getExportFileName(".mkbin", named("W"), "Running", 1456815909);
    // 1456815909 is 25509 seconds after midnight UTC of 1 March 2016, which is 7 h 5 min 9 s;
    // single digits are padded, giving 07-05-09.
    EXPECT_EQ(name, base() + "/W/2016-03-01/Running_07-05-09.mkbin");
    EXPECT_TRUE(QFileInfo(base() + "/W/2016-03-01").isDir());
    // Asking for a name creates the date folder but not the file, which is left to the caller to
    // write.
    EXPECT_FALSE(QFileInfo::exists(name));
}

// One instant has to give different folders in different zones. POSIX zone strings count hours
// west of Greenwich as positive, so JST-9 lies nine hours east.
TEST_F(ExportHelperTest, dateFolderFollowsTheLocalDayEastOfUtc)
{
    // 29 February 2016, 23:30 UTC is 1 March, 08:30 nine hours east.
    TestSupport::ScopedTimeZone east("JST-9");
    EXPECT_EQ(ExportHelper::getExportFileName(".fit", named("W"), "Ride", 1456788600),
        base() + "/W/2016-03-01/Ride_08-30-00.fit");
    TestSupport::ScopedTimeZone utc("UTC0");
    EXPECT_EQ(ExportHelper::getExportFileName(".fit", named("W"), "Ride", 1456788600),
        base() + "/W/2016-02-29/Ride_23-30-00.fit");
}

// The names of the exports of one type and start second, and which files belong to which.
TEST(ExportNames, numberedNamesKeepEachExportsFilesApart)
{
    // 0 and 1 both give the plain stem; a number is added only from 2 on, after a space and in
    // brackets.
    EXPECT_EQ(ExportHelper::numberedStem("Running_10-00-00", 0), "Running_10-00-00");
    EXPECT_EQ(ExportHelper::numberedStem("Running_10-00-00", 1), "Running_10-00-00");
    EXPECT_EQ(ExportHelper::numberedStem("Running_10-00-00", 2), "Running_10-00-00 (2)");
    EXPECT_EQ(ExportHelper::numberedStem("Running_10-00-00", 12), "Running_10-00-00 (12)");

    // A file belongs when its name is the stem, in either letter case, followed directly by a dot
    // or by _Map.url. For the stem Running_10-00-00, "Running_10-00-00 (2).mkbin" goes on with a
    // space and "Running_10-00-001.mkbin" with a digit, so neither belongs, though both start with
    // the stem. The bare stem with nothing after it does not belong either.
    const struct
    {
        const char *file;
        const char *stem;
        bool belongs;
    } cases[] = {
        { "Running_10-00-00.mkbin", "Running_10-00-00", true },
        { "Running_10-00-00.gpx", "Running_10-00-00", true },
        { "Running_10-00-00_Map.url", "Running_10-00-00", true },
        { "running_10-00-00.GPX", "Running_10-00-00", true },
        { "Running_10-00-00.", "Running_10-00-00", true },
        { "Running_10-00-00", "Running_10-00-00", false },
        { "Running_10-00-00 (2).mkbin", "Running_10-00-00", false },
        { "Running_10-00-00 (2)_Map.url", "Running_10-00-00", false },
        { "Running_10-00-00.mkbin", "Running_10-00-00 (2)", false },
        { "Running_10-00-00 (2).mkbin", "Running_10-00-00 (2)", true },
        { "Running_10-00-00 (2)_Map.url", "Running_10-00-00 (2)", true },
        { "Running_10-00-00 (12).mkbin", "Running_10-00-00 (1)", false },
        { "Running_10-00-001.mkbin", "Running_10-00-00", false },
        { "Running_10-00-0.mkbin", "Running_10-00-00", false },
        { "Cycling_10-00-00.mkbin", "Running_10-00-00", false },
    };
    for (const auto &entry : cases)
        EXPECT_EQ(ExportHelper::isOfStem(entry.file, entry.stem), entry.belongs) << entry.file << " of " << entry.stem;
}

TEST_F(ExportHelperTest, watchNameOfAnExportPathIsTheFirstComponentBelowTheBase)
{
    // The base folder itself has no watch name, with or without a closing slash. QString compares
    // null and empty as equal, so this accepts either.
    EXPECT_EQ(ExportHelper::getWatchNameFromExportName(base() + "/"), QString());
    EXPECT_EQ(ExportHelper::getWatchNameFromExportName(base()), QString());
    EXPECT_EQ(ExportHelper::getWatchNameFromExportName(base() + "/W"), "W");
    EXPECT_EQ(
        ExportHelper::getWatchNameFromExportName(base() + "/Run Watch/2016-03-01/x.mkbin"), "Run Watch");
}

TEST_F(ExportHelperTest, retryCopyKeepsTheDateFolderAndNameUnderDotRetry)
{
    const QString exported = base() + "/Run Watch/2016-03-01/Running_07-45-12.mkbin";
    const QString retry = ExportHelper::getRetryExportName(exported);
    // The .retry level goes in between the base and the watch name, and the rest of the path stays
    // as it was. The call also makes the folders, but not the copy.
    EXPECT_EQ(retry, base() + "/.retry/Run Watch/2016-03-01/Running_07-45-12.mkbin");
    EXPECT_TRUE(QFileInfo(base() + "/.retry/Run Watch/2016-03-01").isDir());
    // Preferences and device info are kept per watch, not per day: the file name and the date
    // folder are dropped from the retry path before the .dat name is added.
    EXPECT_EQ(ExportHelper::getRetryPreferencesName(retry), base() + "/.retry/Run Watch/preferences.dat");
    EXPECT_EQ(ExportHelper::getRetryDeviceInfoName(retry), base() + "/.retry/Run Watch/deviceinfo.dat");
    // With no slash there is nothing to drop, and the whole text is taken as the folder.
    EXPECT_EQ(ExportHelper::getRetryPreferencesName("plain"), "plain/preferences.dat");
    EXPECT_EQ(ExportHelper::getRetryDeviceInfoName("plain"), "plain/deviceinfo.dat");
    EXPECT_EQ(ExportHelper::getRetryPreferencesPathForWatch("/r", "W"), "/r/W/preferences.dat");
    EXPECT_EQ(ExportHelper::getRetryDeviceInfoPathForWatch("/r", "W"), "/r/W/deviceinfo.dat");
    EXPECT_EQ(ExportHelper::getRetryDir("W/2016-03-01"), base() + "/.retry/W/2016-03-01");
}

TEST(ExportHelper, outsideTextBecomesOnePlainPathComponent)
{
    // Separators and control characters each become an underscore, and a leading dot then gets one
    // in front. So "../../.config" first turns into ".._.._.config" and then into
    // "_.._.._.config". Dots elsewhere, inner spaces and letters outside ASCII stay.
    const struct
    {
        QString text;
        QString component;
    } cases[] = {
        { "Run Watch", "Run Watch" },
        { QString::fromUtf8("L\xc3\xa4ufer 2"), QString::fromUtf8("L\xc3\xa4ufer 2") },
        { "running", "running" },
        { "", "" },
        { ".", "_." },
        { "..", "_.." },
        { "../../.config", "_.._.._.config" },
        { ".hidden", "_.hidden" },
        { "a/b", "a_b" },
        { "a\\b", "a_b" },
        { QString("a") + QChar(0) + "b", "a_b" },
        { "tab\there\n", "tab_here_" },
        { QString("del") + QChar(0x7f) + QChar(0x85), "del__" },
        { "a.b.", "a.b." },
    };
    for (const auto &c : cases) {
        const QString component = ExportHelper::safePathComponent(c.text);
        EXPECT_EQ(component, c.component) << c.text.toStdString();
        // Cleaning a cleaned name must change nothing, or a name passed through twice would lead
        // to a different folder.
        EXPECT_EQ(ExportHelper::safePathComponent(component), component) << "applied twice";
        // A component counts as safe exactly when cleaning leaves it alone, except that empty
        // text, which also stays the same, is not safe.
        EXPECT_EQ(ExportHelper::isSafePathComponent(c.text), !c.text.isEmpty() && component == c.text)
            << c.text.toStdString();
    }
}

TEST_F(ExportHelperTest, watchNamesFromOutsideWriteNothingOutsideTheBase)
{
    TestSupport::LogCapture log;
    for (const QString &watchName :
        { QString("../../.config"), QString("."), QString(".."), QString("a/../..") }) {
        const QString exported
            = ExportHelper::getExportFileName(".mkbin", named(watchName), "../Running", 1456815909);
        EXPECT_TRUE(exported.startsWith(base() + "/_") || exported.startsWith(base() + "/a_"))
            << exported.toStdString();
        // The activity type is cleaned like the watch name: "../Running" becomes "_.._Running",
        // whose first ten characters are compared.
        EXPECT_EQ(QFileInfo(exported).fileName().left(10), "_.._Runnin") << exported.toStdString();
        EXPECT_TRUE(ExportHelper::getUnprocessedDir(named(watchName)).startsWith(base() + "/"));
    }
    // Here the parts are refused with an empty result instead of being rewritten as in the loop
    // above, so callers have to handle an empty folder.
    EXPECT_EQ(ExportHelper::getAndCreateWatchFolder("..", "x"), QString());
    EXPECT_EQ(ExportHelper::getAndCreateWatchFolder("W", "../../x"), QString());
    EXPECT_EQ(ExportHelper::getRetryDir("../../x"), QString());
    // The log has been captured since the start of the test, so this count takes in the loop above
    // as well as the refused calls.
    EXPECT_EQ(log.linesOf("ExportHelper::getAndCreateWatchFolder").size(), 3);

    for (const QString &path : everything())
        EXPECT_TRUE(path.startsWith(base() + "/") || path == base()) << path.toStdString();
    // The three refused paths would all have ended here: from base()/W, for instance, "../../x"
    // climbs past the base into the home folder.
    EXPECT_FALSE(QFileInfo::exists(home.filePath("x")));
}

TEST(ExportHelper, sslReportListsEachErrorsCodeAndText)
{
    QList<QSslError> errors { QSslError(QSslError::SslError(6)), QSslError(QSslError::SslError(11)) };
    // A colon precedes each error, not just the first, so an empty list leaves the bare heading.
    // Both texts go into one arg call, which does not search the inserted text for place markers.
    EXPECT_EQ(ExportHelper::getSslErrorReport(errors),
        QString("SSL errors:6 %1:11 %2").arg(errors[0].errorString(), errors[1].errorString()));
    QList<QSslError> none;
    EXPECT_EQ(ExportHelper::getSslErrorReport(none), "SSL errors");
}

TEST(ExportHelper, authenticationReportIsA401Or403)
{
    // The HTTP status decides, not the number after "Error", which differs between the two
    // accepted reports.
    EXPECT_TRUE(ExportHelper::isAuthenicationErrorReport("Error 204 (HTTP=401), denied"));
    EXPECT_TRUE(ExportHelper::isAuthenicationErrorReport("Error 201 (HTTP=403), forbidden"));
    EXPECT_FALSE(ExportHelper::isAuthenicationErrorReport("Error 203 (HTTP=404), not found"));
    EXPECT_FALSE(ExportHelper::isAuthenicationErrorReport("Error 299 (HTTP=500), failed"));
    EXPECT_EQ(ExportHelper::getErrorReport(static_cast<QNetworkReply *>(nullptr)), "Error REPLY object NULL");
}

TEST(ExportHelper, tempFilesAreNewEmptyAndNeverTheSame)
{
    QSet<QString> seen;
    for (int i = 0; i < 20; ++i) {
        const QString path = ExportHelper::tempFileName();
        ASSERT_FALSE(path.isEmpty());
        // Both sides go through absolutePath, so a difference in spelling such as a closing slash
        // does not matter.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(QDir::tempPath()).absolutePath());
        EXPECT_TRUE(QFileInfo(path).isFile());
        EXPECT_EQ(QFileInfo(path).size(), 0);
        EXPECT_FALSE(seen.contains(path));
        seen.insert(path);
    }
    // Removal waits until all twenty names are made: a file deleted inside the loop would free its
    // name for a later round.
    for (const QString &path : seen)
        QFile::remove(path);
}
