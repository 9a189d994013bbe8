#include "BuildPaths.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include <csignal>
#include <memory>

using TestSupport::waitBound;

namespace {

// Real processes, each test with a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test
{
protected:
    std::unique_ptr<QProcess> start(const QString &message = QString())
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Beyond the bound of finish(): a later start that waited its send bound out fails there.
        environment.insert("ORVANE_PROBE_SEND_MS", QString::number(2 * waitBound()));
        process->setProcessEnvironment(environment);
        process->start(QStringLiteral(TEST_BIN_DIR "/SingleInstanceProbe"), { message });
        EXPECT_TRUE(process->waitForStarted(waitBound()));
        return process;
    }

    static QByteArray readLine(QProcess &process)
    {
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && clock.elapsed() < waitBound())
            process.waitForReadyRead(100);
        return process.readLine().trimmed();
    }

    static QByteArray finish(QProcess &process, int boundMs)
    {
        EXPECT_TRUE(process.waitForFinished(boundMs));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return process.readAllStandardOutput();
    }

    TestSupport::TempDir runtime;
};

} // namespace

TEST_F(SingleInstanceTest, laterStartPassesItsMessageToTheFirstAndEnds)
{
    const auto first = start();
    ASSERT_EQ(readLine(*first), "first");

    const auto second = start();
    EXPECT_EQ(finish(*second, waitBound()), "running\nsent\n");
    EXPECT_EQ(readLine(*first), "message:");

    const auto third = start("quit");
    finish(*third, waitBound());
    EXPECT_EQ(readLine(*first), "message:quit");
    finish(*first, waitBound());
}

TEST_F(SingleInstanceTest, theLockOfAKilledOwnerIsTakenOver)
{
    const auto first = start();
    ASSERT_EQ(readLine(*first), "first");
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(waitBound()));

    const auto next = start();
    ASSERT_EQ(readLine(*next), "first");
    const auto later = start("quit");
    EXPECT_EQ(finish(*later, waitBound()), "running\nsent\n");
    EXPECT_EQ(readLine(*next), "message:quit");
    finish(*next, waitBound());
}

TEST_F(SingleInstanceTest, aFinishedOwnerLeavesNothingBehind)
{
    const auto first = start();
    ASSERT_EQ(readLine(*first), "first");
    finish(*start("quit"), waitBound());
    finish(*first, waitBound());

    const auto next = start();
    EXPECT_EQ(readLine(*next), "first");
    finish(*start("quit"), waitBound());
    finish(*next, waitBound());
}
