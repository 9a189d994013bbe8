/*
 * Starts BedrockCrashChild with a temporary folder and a crash mode, waits for its end, then
 * checks the signal it died of and the dumps it left. The dumps are judged through the text
 * minidump_dump makes of them, so the crash handler and the tool are tested together. Both run
 * helpers keep to a deadline and put into `unmet` where a stuck process stood. The last tests turn
 * to the tool itself, with damaged dumps and its configured path.
 */
#include "BuildPaths.h"
#include "ProgramReport.h"
#include "SystemConfig.h"
#include "TempDir.h"
#include "TestWait.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace {

const QString BinDir = QStringLiteral(TEST_BIN_DIR);

// A failed spawn and a missed deadline both leave `finished` false; only the deadline fills
// `unmet`.
struct ChildEnd
{
    pid_t pid = -1;
    bool finished = false;
    int signal = 0; // signal that ended it, 0 when it exited
    int exitCode = -1;
    // Where a child that did not end stood before it was killed.
    std::string unmet;
};

// Runs the crash helper with the sanitizers' own fatal-signal handling off, so that what the
// child leaves is what our handler and the default action make of the signal.
ChildEnd runCrashChild(const QString &folder, const char *mode)
{
    const std::string program = (BinDir + "/BedrockCrashChild").toStdString();
    const std::string dir = folder.toStdString();
    std::vector<char *> argv { const_cast<char *>(program.c_str()), const_cast<char *>(dir.c_str()),
        const_cast<char *>(mode), nullptr };
    // An inherited ASAN_OPTIONS is dropped before ours is added, as with two entries of one name
    // it is unclear which the child would read. 13 is the length of the name with its equals sign.
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.emplace_back(
        "ASAN_OPTIONS=handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:"
        "detect_leaks=0");
    // Pointers are taken only once `env` is complete: a later emplace_back could move the strings
    // and leave them dangling.
    std::vector<char *> envp;
    for (std::string &e : env)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    ChildEnd end;
    if (posix_spawn(&end.pid, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return end;
    int status = 0;
    const QDeadlineTimer deadline(TestSupport::waitBound());
    while (!deadline.hasExpired()) {
        // WNOHANG makes waitpid return 0 while the child runs, so the loop can keep to the
        // deadline; the child's pid comes back once, when it is reaped.
        if (waitpid(end.pid, &status, WNOHANG) == end.pid) {
            end.finished = true;
            break;
        }
        QThread::msleep(10);
    }
    if (!end.finished) {
        // Not reaped yet, so the pid is still the child's.
        end.unmet = QStringLiteral("the crash child %1 (%2) did not end within %3 ms; its threads %4")
                        .arg(end.pid)
                        .arg(QLatin1String(mode))
                        .arg(TestSupport::waitBound())
                        .arg(TestSupport::threadStacks(end.pid, TestSupport::waitBound(30000)))
                        .toStdString();
        TestSupport::sendSignal(end.pid, SIGKILL);
        waitpid(end.pid, &status, 0);
        return end;
    }
    // Only one of the two applies: death by SIGSEGV gives signal 11 and exitCode -1, an exit with
    // code 3 gives signal 0 and exitCode 3.
    if (WIFSIGNALED(status))
        end.signal = WTERMSIG(status);
    if (WIFEXITED(status))
        end.exitCode = WEXITSTATUS(status);
    return end;
}

struct ToolRun
{
    bool finished = false;
    int exitCode = -1;
    QString out;
    QString err;
    // Where a tool that did not end normally stood.
    std::string unmet;
};

// Gathers the tool's whole output. A tool that crashed counts as not finished, the same as one
// that outran the deadline.
ToolRun runMinidumpDump(const QString &path)
{
    QProcess tool;
    TestSupport::ProgramReport report;
    report.start(tool, BinDir + "/minidump_dump", { path });
    ToolRun run;
    // Its output can be more than a pipe holds: read while it runs.
    QByteArray out;
    const QDeadlineTimer deadline(TestSupport::waitBound());
    while (report.running() && !deadline.hasExpired()) {
        // Returns early when output arrives; the 100 ms cap lets the loop look at the deadline
        // again while the tool is silent.
        tool.waitForReadyRead(100);
        out += tool.readAllStandardOutput();
    }
    run.finished = !report.running() && tool.exitStatus() == QProcess::NormalExit;
    if (!run.finished)
        run.unmet = report.unmet(QStringLiteral("the end of minidump_dump on %1").arg(path)).toStdString();
    run.exitCode = tool.exitCode();
    // Adds what came after the loop's last read, and decodes once at the end so a UTF-8 character
    // split between two reads stays whole.
    run.out = QString::fromUtf8(out + tool.readAllStandardOutput());
    run.err = QString::fromUtf8(report.errorOutput());
    return run;
}

QStringList dumpsIn(const QString &folder)
{
    QStringList paths;
    for (const QFileInfo &info : QDir(folder).entryInfoList({ "*.dmp" }, QDir::Files))
        paths << info.absoluteFilePath();
    return paths;
}

// The value after `key` on the first line of `text` at or after `from` that starts with it.
QString valueAfter(const QString &text, const QString &key, int from = 0)
{
    // For the key `signal`, a line `signal 11 (SIGSEGV)` yields `11`. The key is escaped and must
    // be followed by white space, so a longer key beginning with it does not match; without a
    // match the result is empty.
    const QRegularExpression line(
        "^\\s*" + QRegularExpression::escape(key) + "\\s+(\\S+)", QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = line.match(text, from);
    return m.hasMatch() ? m.captured(1) : QString();
}

struct CrashCase
{
    const char *mode;
    int signal;
    bool dumps;
};

class CrashCapture : public ::testing::TestWithParam<CrashCase>
{
};

} // namespace

TEST_P(CrashCapture, childDiesOfItsSignalLeavingADumpOnlyWhileCapturing)
{
    const CrashCase c = GetParam();
    TestSupport::TempDir dir;
    const ChildEnd end = runCrashChild(dir.path(), c.mode);
    ASSERT_TRUE(end.finished) << end.unmet;
    // Capturing must not swallow the crash: the child still has to die of the original signal.
    EXPECT_EQ(end.signal, c.signal);

    const QStringList dumps = dumpsIn(dir.path());
    ASSERT_EQ(dumps.size(), c.dumps ? 1 : 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), dumps.size()); // nothing else left behind
    if (!c.dumps)
        return;
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.dmp$")
                    .match(QFileInfo(dumps[0]).fileName())
                    .hasMatch())
        << dumps[0].toStdString();
    // The `struct` keyword is needed, as the function stat hides the type's name.
    struct stat st
    {
    };
    ASSERT_EQ(stat(QFile::encodeName(dumps[0]).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QFile file(dumps[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.read(4), QByteArray("MDMP"));

    const ToolRun run = runMinidumpDump(dumps[0]);
    ASSERT_TRUE(run.finished) << run.unmet;
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(valueAfter(run.out, "signal"), QString::number(c.signal));
}

// `segv` matches none of the names CrashChild.cpp compares, so it falls through to the null write
// with the handler in place. `disabled` makes the same write with capture off, `uninstalled` only
// after the handler's scope has ended. The mode also becomes part of the test name, so it may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, CrashCapture,
    ::testing::Values(CrashCase { "segv", SIGSEGV, true }, CrashCase { "abort", SIGABRT, true },
        CrashCase { "thread", SIGSEGV, true }, CrashCase { "overflow", SIGSEGV, true },
        CrashCase { "disabled", SIGSEGV, false }, CrashCase { "uninstalled", SIGSEGV, false }),
    [](const ::testing::TestParamInfo<CrashCase> &info) { return std::string(info.param.mode); });

TEST(CrashCapture, dumpOfNullDereferenceNamesSigsegvAndHoldsTheCrashingThread)
{
    TestSupport::TempDir dir;
    const ChildEnd end = runCrashChild(dir.path(), "segv");
    ASSERT_TRUE(end.finished) << end.unmet;
    const QStringList dumps = dumpsIn(dir.path());
    ASSERT_EQ(dumps.size(), 1);
    const ToolRun run = runMinidumpDump(dumps[0]);
    ASSERT_TRUE(run.finished) << run.unmet;
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString &out = run.out;
    const QString pid = QString::number(end.pid); // the child crashes on its main thread

    for (const char *stream : { "SystemInfo", "Exception", "ThreadList", "ModuleList" })
        EXPECT_TRUE(out.contains(
            QRegularExpression(QString("^%1$").arg(stream), QRegularExpression::MultilineOption)))
            << stream;
    EXPECT_TRUE(out.contains(
        QRegularExpression("^\\s*signal\\s+11 \\(SIGSEGV\\)$", QRegularExpression::MultilineOption)))
        << out.toStdString();
    EXPECT_EQ(valueAfter(out, "exception_address"), "0x0");
    EXPECT_EQ(valueAfter(out, "thread_id"), pid);
    EXPECT_EQ(valueAfter(out, "platform_id"), "0x8201");

    // The search above took the first thread_id of the whole text; starting from this offset reads
    // the thread list's own entry.
    const int threads = out.indexOf("ThreadList");
    ASSERT_GE(threads, 0);
    EXPECT_EQ(valueAfter(out, "thread_count", threads), "1");
    EXPECT_EQ(valueAfter(out, "thread_id", threads), pid);
    bool ok = false;
    const qulonglong stackStart = valueAfter(out, "stack_start", threads).toULongLong(&ok, 16);
    ASSERT_TRUE(ok);
    // Decimal, unlike the address above; text that is no number gives 0 and fails the next check.
    const qulonglong stackSize = valueAfter(out, "stack_size", threads).toULongLong();
    EXPECT_GT(stackSize, 0u);
#if defined(__x86_64__)
    const qulonglong rsp = valueAfter(out, "rsp", threads).toULongLong(&ok, 16);
    ASSERT_TRUE(ok);
    // The saved stack must cover the stack pointer; its end, start plus size, is already outside.
    EXPECT_GE(rsp, stackStart);
    EXPECT_LT(rsp, stackStart + stackSize);
    EXPECT_NE(valueAfter(out, "rip", threads), "0x0");
#endif

    const int modules = out.indexOf("ModuleList");
    ASSERT_GE(modules, 0);
    EXPECT_GT(valueAfter(out, "module_count", modules).toInt(), 2);
    EXPECT_TRUE(out.contains(
        QRegularExpression("name\\s+\\S*/BedrockCrashChild$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(out.contains(
        QRegularExpression("name\\s+\\S*/libBedrock\\.so$", QRegularExpression::MultilineOption)));
    EXPECT_TRUE(
        out.contains(QRegularExpression("build_id\\s+[0-9a-f]{16,}$", QRegularExpression::MultilineOption)));
}

TEST(CrashCapture, crashOnAnotherThreadIsReportedForThatThread)
{
    TestSupport::TempDir dir;
    const ChildEnd end = runCrashChild(dir.path(), "thread");
    ASSERT_TRUE(end.finished) << end.unmet;
    const QStringList dumps = dumpsIn(dir.path());
    ASSERT_EQ(dumps.size(), 1);
    const ToolRun run = runMinidumpDump(dumps[0]);
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The first thread_id in the text is taken as the crashing thread's. On Linux the main
    // thread's id equals the pid, so a different number means another thread.
    const QString crashing = valueAfter(run.out, "thread_id");
    EXPECT_NE(crashing, QString::number(end.pid));
    // The crashing thread must also come first in the thread list.
    EXPECT_EQ(valueAfter(run.out, "thread_id", run.out.indexOf("ThreadList")), crashing);
}

TEST(MinidumpDump, failsCleanlyOnAnEmptyOrCutFile)
{
    TestSupport::TempDir dir;
    const ChildEnd end = runCrashChild(dir.path(), "segv");
    ASSERT_TRUE(end.finished) << end.unmet;
    const QStringList dumps = dumpsIn(dir.path());
    ASSERT_EQ(dumps.size(), 1);
    QFile file(dumps[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray whole = file.readAll();
    // Makes sure the cuts below really shorten the dump: 20 and 40 bytes are both well under 200.
    ASSERT_GT(whole.size(), 200);

    // `last byte missing` holds only while the tool checks something that reaches the dump's final
    // byte. The 64 bytes of `x` are longer than the 32-byte header, so that case is about the
    // content, not the length.
    const struct
    {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        { "empty", QByteArray() },
        { "inside the header", whole.left(20) },
        { "inside the directory", whole.left(40) },
        { "inside the streams", whole.left(whole.size() / 2) },
        { "last byte missing", whole.left(whole.size() - 1) },
        { "not a minidump", QByteArray(64, 'x') },
    };
    for (const auto &c : cases) {
        const QString path = dir.write(QString("cut-%1.dmp").arg(c.name), c.bytes);
        const ToolRun run = runMinidumpDump(path);
        EXPECT_TRUE(run.finished) << c.name << run.unmet;
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_TRUE(run.err.startsWith("minidump_dump: ")) << c.name << ": " << run.err.toStdString();
    }
}

// Ties the place the tool is built in to the path SystemConfig hands out; if either moves alone,
// this fails.
TEST(MinidumpDump, isBuiltWhereTheConfigurationLooksForIt)
{
    EXPECT_TRUE(QFileInfo(SystemConfig::GetMinidumpDumpExePath()).isExecutable())
        << SystemConfig::GetMinidumpDumpExePath().toStdString();
}
