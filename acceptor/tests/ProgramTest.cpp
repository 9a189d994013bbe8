#include "ProgramProcesses.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

#include <csignal>

using TestSupport::TempDir;
using TestSupport::waitBound;

namespace {

// The real program as separate processes on one simulated watch folder.
class ProgramTest : public ProgramProcesses
{
protected:
    ~ProgramTest() override { killAll(); }

    QProcess &start(const QString &appData, QStringList extra = {})
    {
        if (!appData.isEmpty())
            extra << "--appData" << appData;
        extra << "--watches" << watches.path();
        return run(extra);
    }

    TempDir watches;
};

} // namespace

TEST_F(ProgramTest, aSecondStartWakesTheFirstAndEndsWithoutALog)
{
    TempDir first;
    TempDir second;
    start(first.path());
    ASSERT_TRUE(waitForLog(first.path(), "|Orvane setup complete")) << logOf(first.path()).toStdString();

    QElapsedTimer clock;
    clock.start();
    QProcess &later = start(second.path());
    ASSERT_TRUE(later.waitForFinished(waitBound()));
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0);
    // Its own bound is 5 s; process start under the sanitizers comes on top.
    EXPECT_LT(clock.elapsed(), waitBound(15000));
    EXPECT_FALSE(QFile::exists(second.path() + "/Log.txt"));

    EXPECT_TRUE(waitForLog(first.path(), "|AppController::onOpenClient|No connected devices => Open splash window"));
}

TEST_F(ProgramTest, allowMultipleStartsFullyAndAKilledOwnerIsReplaced)
{
    TempDir first;
    TempDir multiple;
    TempDir next;
    QProcess &owner = start(first.path());
    ASSERT_TRUE(waitForLog(first.path(), "|Orvane setup complete"));

    start(multiple.path(), { "--allowMultiple" });
    EXPECT_TRUE(waitForLog(multiple.path(), "|Orvane setup complete")) << logOf(multiple.path()).toStdString();

    ::kill(pid_t(owner.processId()), SIGKILL);
    ASSERT_TRUE(owner.waitForFinished(waitBound()));
    start(next.path());
    EXPECT_TRUE(waitForLog(next.path(), "|Orvane setup complete")) << logOf(next.path()).toStdString();
}

TEST_F(ProgramTest, startUpPutsItsFilesInTheUserDataFolder)
{
    TempDir data;
    start(data.path());
    ASSERT_TRUE(waitForLog(data.path(), "|Orvane setup complete"));
    EXPECT_TRUE(QFile::exists(data.path() + "/prefs.ini"));
    EXPECT_TRUE(QFile::exists(data.path() + "/crash-reports"));
    const QByteArray log = logOf(data.path());
    EXPECT_LT(log.indexOf("|Orvane started"), log.indexOf("|Local Time: "));
    EXPECT_LT(log.indexOf("|Local Time: "), log.indexOf("|AppController::showSplashScreen|Splash window created"));
}

TEST_F(ProgramTest, withoutAnAppDataFolderTheFilesLieInThePlatformsPerUserFolder)
{
    const QString folder = platformFolder();
    start(QString());
    ASSERT_TRUE(waitForLog(folder, "|Orvane setup complete")) << logOf(folder).toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/prefs.ini"));
    EXPECT_TRUE(QFile::exists(folder + "/crash-reports"));
}
