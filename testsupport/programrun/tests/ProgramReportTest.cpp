#include "ProgramReport.h"

#include "TempDir.h"
#include "TestWait.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

using TestSupport::ProgramReport;
using TestSupport::waitBound;

namespace {

// A small shell program as the program under test, with a user-data folder of its own.
class ProgramReportTest : public ::testing::Test
{
protected:
    ~ProgramReportTest() override
    {
        if (report.signal(SIGKILL))
            report.waitForEnd(waitBound());
    }

    void start(const QString &script)
    {
        ASSERT_TRUE(report.start(process, QStringLiteral("sh"),
            { QStringLiteral("-c"), script, QStringLiteral("sh"), appData.path() }, appData.path()));
    }

    // Until `done` holds while the script runs.
    bool until(const std::function<bool()> &done)
    {
        const qint64 end = QDateTime::currentMSecsSinceEpoch() + waitBound();
        while (!done()) {
            if (QDateTime::currentMSecsSinceEpoch() > end || !report.running())
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    bool logged(const QByteArray &text)
    {
        return until([&] { return appData.read(QStringLiteral("Log.txt")).contains(text); });
    }

    QByteArray proc(const char *name) const
    {
        QFile file(QStringLiteral("/proc/%1/%2").arg(process.processId()).arg(QLatin1String(name)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The state letter of /proc/PID/stat, which follows the name in parentheses.
    char state() const
    {
        const QByteArray stat = proc("stat");
        const int end = stat.lastIndexOf(") ");
        return end < 0 || end + 2 >= stat.size() ? '\0' : stat.at(end + 2);
    }

    TestSupport::TempDir appData;
    QProcess process;
    ProgramReport report;
};

} // namespace

// Hung: still running, with what it wrote, its log since its start and each thread's stack
// (gdb's, or where gdb cannot attach the kernel's view of each thread).
TEST_F(ProgramReportTest, aProgramThatHangsIsToldWithItsOutputItsLogAndItsStacks)
{
    appData.write(QStringLiteral("Log.txt"), "a line of an earlier run\n");
    appData.write(QStringLiteral("crash-reports/kept.dmp"), "MDMP");
    start(QStringLiteral("for i in $(seq 1 100); do echo \"complaint $i\" >&2; done; echo started >> \"$1/Log.txt\"; "
                         "exec sleep 600"));
    ASSERT_TRUE(logged("started"));
    // Past the exec, and asleep in it: the stack is sleep's. Right after the exec it may still
    // be running for a while on a loaded machine.
    ASSERT_TRUE(until([&] { return proc("comm") == "sleep\n" && state() == 'S'; }));

    const QString text = report.unmet(QStringLiteral("\"setup complete\" in its log"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("waited in vain for \"setup complete\" in its log, "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("process %1 still runs (state S, sleeping)").arg(process.processId())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("the last 40 of its 100 lines:\n    complaint 61\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("complaint 60\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("since its start, its one line:\n    started\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("earlier run"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/crash-reports: kept.dmp (4 bytes)\n"))) << text.toStdString();
    const bool byGdb = text.contains(QStringLiteral("its threads (gdb, ")) && text.contains(QStringLiteral("\n    Thread 1 "))
        && text.contains(QStringLiteral("sleep"));
    const bool byProc = text.contains(QStringLiteral("its threads (from /proc; "))
        && text.contains(QStringLiteral("\"sleep\": state S, sleeping, kernel wait "));
    EXPECT_TRUE(byGdb || byProc) << text.toStdString();
}

// Stopped before its first line: nothing in its log, its state says why.
TEST_F(ProgramReportTest, aStoppedProgramIsToldAsStoppedWithAnEmptyLog)
{
    start(QStringLiteral("kill -STOP $$; echo never >> \"$1/Log.txt\""));
    ASSERT_TRUE(until([&] { return proc("stat").contains(") T "); }));
    const QString text = report.unmet(QStringLiteral("its first line"));
    EXPECT_TRUE(text.contains(QStringLiteral("still runs (state T, stopped by a signal)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/Log.txt: no such file\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("its standard error (")) && text.contains(QStringLiteral("): nothing\n")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("/crash-reports: none\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("its threads ("))) << text.toStdString();
}

struct EndCase
{
    const char *name;
    int signal;       // 0: the script ends by itself
    bool fromOutside; // sent by another process, not through the report
    const char *told;
};

class ProgramEnd : public ProgramReportTest, public ::testing::WithParamInterface<EndCase>
{ };

// How it ended, and by whose signal: one the test did not send is named as such.
TEST_P(ProgramEnd, isToldWithItsCodeOrItsSignalAndWhoSentIt)
{
    const EndCase &c = GetParam();
    start(c.signal ? QStringLiteral("echo up >> \"$1/Log.txt\"; exec sleep 600") : QStringLiteral("exit 3"));
    if (c.signal) {
        ASSERT_TRUE(logged("up"));
        if (c.fromOutside) {
            // As another program on the machine would: by the pid, from a process of its own.
            // The child is not reaped before the test waits for it, so the pid is still its own.
            QProcess killer;
            killer.start(QStringLiteral("kill"), { QStringLiteral("-%1").arg(c.signal), QString::number(process.processId()) });
            ASSERT_TRUE(killer.waitForFinished(waitBound()));
        } else {
            ASSERT_TRUE(report.signal(c.signal));
        }
    }
    ASSERT_TRUE(report.waitForEnd(waitBound()));
    const QString text = report.unmet(QStringLiteral("its end"));
    EXPECT_TRUE(text.contains(QStringLiteral("process %1 ").arg(report.pid()) + QLatin1String(c.told)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(" ms after its start\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("its threads"))) << text.toStdString();
    EXPECT_FALSE(report.signal(SIGKILL)) << "an ended program is not signalled";
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramEnd,
    ::testing::Values(EndCase { "exitCode", 0, false, "ended with exit code 3, " },
        EndCase { "killFromOutside", SIGKILL, true, "ended by signal 9 (SIGKILL), which this test did not send, " },
        EndCase { "terminateFromOutside", SIGTERM, true, "ended by signal 15 (SIGTERM), which this test did not send, " },
        EndCase { "killByTheTest", SIGKILL, false, "ended by signal 9 (SIGKILL), which this test sent " }),
    [](const ::testing::TestParamInfo<EndCase> &info) { return std::string(info.param.name); });

// The report's own capture of standard error is shown once, as a forwarded channel would show it.
TEST_F(ProgramReportTest, standardErrorIsKeptForTheReportAndShownOnce)
{
    start(QStringLiteral("echo 'said on stderr' >&2; exit 0"));
    ASSERT_TRUE(report.waitForEnd(waitBound()));
    EXPECT_EQ(report.errorOutput(), "said on stderr\n");
    ::testing::internal::CaptureStderr();
    report.echoErrorOutput();
    report.echoErrorOutput();
    const std::string shown = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(shown, "--- standard error of process " + std::to_string(report.pid()) + " (sh) ---\nsaid on stderr\n");
}
