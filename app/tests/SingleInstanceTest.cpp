/*
 * Plays out the hand-over between a first instance and later ones with real probe processes. A
 * test starts probes with start(), reads the running one line by line with readLine() and lets the
 * others run out with finish(). All probes of a test share the fixture's runtime folder, so they
 * meet each other there. The first must have printed its line before another is started, or it
 * would be open which of them is the first.
 */
#include "BuildPaths.h"
#include "ProgramReport.h"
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

// A probe process and where it stands.
struct Probe
{
    QProcess process;
    TestSupport::ProgramReport report;
};

// Real processes, each test with a runtime folder of its own.
class SingleInstanceTest : public ::testing::Test
{
protected:
    std::unique_ptr<Probe> start(const QString &message = QString())
    {
        auto probe = std::make_unique<Probe>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        environment.insert("QT_QPA_PLATFORM", "offscreen");
        // Beyond the bound of finish(): a later start that waited its send bound out fails there.
        environment.insert("ORVANE_PROBE_SEND_MS", QString::number(2 * waitBound()));
        probe->process.setProcessEnvironment(environment);
        EXPECT_TRUE(probe->report.start(probe->process, QStringLiteral(TEST_BIN_DIR "/SingleInstanceProbe"), { message }));
        return probe;
    }

    static QByteArray readLine(Probe &probe)
    {
        QElapsedTimer clock;
        clock.start();
        // Waits in slices of 100 ms and stops at a full line, at the bound or when the probe has
        // ended, so a dead probe need not cost the whole bound. Without a line the result just
        // fails the caller's comparison.
        while (!probe.process.canReadLine() && clock.elapsed() < waitBound() && probe.report.running())
            probe.process.waitForReadyRead(100);
        return probe.process.readLine().trimmed();
    }

    static QByteArray finish(Probe &probe, int boundMs)
    {
        EXPECT_TRUE(probe.report.waitForEnd(boundMs)) << probe.report.unmet(QStringLiteral("its end")).toStdString();
        EXPECT_EQ(probe.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.process.exitCode(), 0) << probe.report.errorOutput().toStdString();
        // Gives only what readLine() has not taken before.
        return probe.process.readAllStandardOutput();
    }

    static std::string unmet(Probe &probe, const char *line)
    {
        return probe.report.unmet(QStringLiteral("its line \"%1\"").arg(QLatin1String(line))).toStdString();
    }

    TestSupport::TempDir runtime;
};

} // namespace

TEST_F(SingleInstanceTest, laterStartPassesItsMessageToTheFirstAndEnds)
{
    const auto first = start();
    ASSERT_EQ(readLine(*first), "first") << unmet(*first, "first");

    const auto second = start();
    EXPECT_EQ(finish(*second, waitBound()), "running\nsent\n");
    EXPECT_EQ(readLine(*first), "message:") << unmet(*first, "message:");

    const auto third = start("quit");
    finish(*third, waitBound());
    // The message "quit" also makes the first probe end, which the next step relies on.
    EXPECT_EQ(readLine(*first), "message:quit") << unmet(*first, "message:quit");
    finish(*first, waitBound());
}

TEST_F(SingleInstanceTest, theLockOfAKilledOwnerIsTakenOver)
{
    const auto first = start();
    ASSERT_EQ(readLine(*first), "first") << unmet(*first, "first");
    ASSERT_TRUE(first->report.signal(SIGKILL));
    // The next probe may start only once the killed one is gone, or it could still meet a living
    // owner.
    ASSERT_TRUE(first->report.waitForEnd(waitBound())) << first->report.unmet(QStringLiteral("its end")).toStdString();

    const auto next = start();
    ASSERT_EQ(readLine(*next), "first") << unmet(*next, "first");
    const auto later = start("quit");
    EXPECT_EQ(finish(*later, waitBound()), "running\nsent\n");
    EXPECT_EQ(readLine(*next), "message:quit") << unmet(*next, "message:quit");
    finish(*next, waitBound());
}

TEST_F(SingleInstanceTest, aFinishedOwnerLeavesNothingBehind)
{
    const auto first = start();
    ASSERT_EQ(readLine(*first), "first") << unmet(*first, "first");
    // The temporary probe lives to the end of the full expression, so finish() works on a living
    // object.
    finish(*start("quit"), waitBound());
    finish(*first, waitBound());

    const auto next = start();
    EXPECT_EQ(readLine(*next), "first") << unmet(*next, "first");
    finish(*start("quit"), waitBound());
    finish(*next, waitBound());
}
