#include "TempDir.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using TestSupport::TempDir;
using TestSupport::waitBound;

namespace {

// The real program as separate processes, sharing one runtime folder per test.
class ProgramTest : public ::testing::Test
{
protected:
    ~ProgramTest() override
    {
        for (const auto &process : processes) {
            if (process->state() != QProcess::NotRunning) {
                ::kill(pid_t(process->processId()), SIGKILL);
                process->waitForFinished(waitBound());
            }
        }
    }

    QProcess &start(const QString &appData, QStringList extra = {}, const QString &dataHome = QString())
    {
        processes.push_back(std::make_unique<QProcess>());
        QProcess &process = *processes.back();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // The offscreen platform has no OpenGL.
        environment.insert("QT_QUICK_BACKEND", "software");
        if (!dataHome.isEmpty())
            environment.insert("XDG_DATA_HOME", dataHome);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!appData.isEmpty())
            extra << "--appData" << appData;
        extra << "--watches" << watches.path();
        process.start(QStringLiteral(TEST_BIN_DIR "/acceptor"), extra);
        EXPECT_TRUE(process.waitForStarted(waitBound()));
        return process;
    }

    static QByteArray logOf(const QString &appData)
    {
        QFile file(appData + "/Log.txt");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool waitForLog(const QString &appData, const QByteArray &text)
    {
        const QDeadlineTimer deadline(waitBound());
        while (!logOf(appData).contains(text)) {
            if (deadline.hasExpired())
                return false;
            QThread::msleep(50);
        }
        return true;
    }

    TempDir runtime;
    TempDir watches;
    std::vector<std::unique_ptr<QProcess>> processes;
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
    TempDir dataHome;
    const QString folder = dataHome.path() + "/Marlek/KivaloConnect";
    start(QString(), {}, dataHome.path());
    ASSERT_TRUE(waitForLog(folder, "|Orvane setup complete")) << logOf(folder).toStdString();
    EXPECT_TRUE(QFile::exists(folder + "/prefs.ini"));
    EXPECT_TRUE(QFile::exists(folder + "/crash-reports"));
}
